#include "platform/pantallas.h"
#include "platform/ventanas.h"

#include "servidor_x_prueba.h"

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vq::plataforma {
namespace {

// The test's client, with what a window manager would set. Its windows are placed exactly where asked.
class Cliente : public prueba::ClienteX {
public:
  using ClienteX::ClienteX;
  xcb_window_t ventana(int x, int y, int ancho, int alto, xcb_window_t padre = XCB_NONE) {
    return ClienteX::ventana({.x = x, .y = y, .ancho = ancho, .alto = alto, .sin_gestor = true, .padre = padre});
  }
  void activa(xcb_window_t v) { poner(raiz(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {v}); }
  void quitar(xcb_window_t v, const std::string& propiedad) {
    xcb_delete_property(conexion(), v ? v : raiz(), atomo(propiedad));
    sincronizar();
  }
  void enfocar(xcb_window_t v) {
    xcb_set_input_focus(conexion(), XCB_INPUT_FOCUS_NONE, v, XCB_CURRENT_TIME);
    sincronizar();
  }
  // What a window manager marks on each program window it manages (state 1: shown).
  void gestionada(xcb_window_t v) { poner(v, "WM_STATE", atomo("WM_STATE"), {1, 0}); }
  // How many rectangles take input; -1 when it cannot be read.
  int rectangulos_de_entrada(xcb_window_t v) {
    auto* r = xcb_shape_get_rectangles_reply(conexion(), xcb_shape_get_rectangles(conexion(), v, XCB_SHAPE_SK_INPUT),
                                             nullptr);
    if (!r) return -1;
    int n = static_cast<int>(r->rectangles_len);
    std::free(r);
    return n;
  }
  xcb_window_t foco() {
    auto* r = xcb_get_input_focus_reply(conexion(), xcb_get_input_focus(conexion()), nullptr);
    auto f = r->focus;
    std::free(r);
    return f;
  }
};

class PantallasX : public ::testing::Test {
protected:
  void SetUp() override {
    if (!x_.listo()) GTEST_FAIL() << "Xvfb did not start";
    // Two monitors side by side on one 2560x1024 screen.
    ASSERT_TRUE(x_.programa({"xrandr", "--setmonitor", "IZQ", "1280/338x1024/270+0+0", "screen"}));
    ASSERT_TRUE(x_.programa({"xrandr", "--setmonitor", "DER", "1280/338x1024/270+1280+0", "none"}));
    pantallas_ = pantallas_x11(x_.pantalla());
  }
  prueba::ServidorX x_;
  std::unique_ptr<Pantallas> pantallas_;
};

TEST_F(PantallasX, ElMonitorDeUnaVentanaEsElQueMasLaContiene) {
  Cliente c(x_.pantalla());
  const Rectangulo izq{0, 0, 1280, 1024}, der{1280, 0, 1280, 1024};
  struct Caso {
    int x, y, ancho, alto;
    Rectangulo monitor;
  };
  const Caso casos[] = {
      {1400, 100, 600, 400, der}, // inside the right one
      {100, 100, 600, 400, izq},  // inside the left one
      {1000, 0, 600, 400, der},   // across both, more on the right
      {900, 0, 600, 400, izq},    // across both, more on the left
  };
  for (const auto& k : casos) {
    auto v = c.ventana(k.x, k.y, k.ancho, k.alto);
    EXPECT_EQ(pantallas_->monitor_de(v), k.monitor) << k.x;
    c.destruir(v);
  }
  EXPECT_EQ(pantallas_->monitor_de(0), std::nullopt);
  EXPECT_EQ(pantallas_->monitor_de(0x7fffff), std::nullopt) << "a window that does not exist";
}

TEST_F(PantallasX, AtravesableVaciaLaFormaDeEntradaYLaDevuelve) {
  Cliente c(x_.pantalla());
  auto v = c.ventana(0, 0, 300, 200);
  ASSERT_EQ(c.rectangulos_de_entrada(v), 1);
  ASSERT_TRUE(pantallas_->atravesable(v, true));
  EXPECT_EQ(c.rectangulos_de_entrada(v), 0);
  ASSERT_TRUE(pantallas_->atravesable(v, false));
  EXPECT_EQ(c.rectangulos_de_entrada(v), 1);
  EXPECT_FALSE(pantallas_->atravesable(0x7fffff, true));

  // Inside a window manager's frame, the frame lets the clicks through too, and takes them back.
  auto marco = c.ventana(400, 0, 300, 220);
  auto dentro = c.ventana(0, 20, 300, 200, marco);
  ASSERT_TRUE(pantallas_->atravesable(dentro, true));
  EXPECT_EQ(c.rectangulos_de_entrada(dentro), 0);
  EXPECT_EQ(c.rectangulos_de_entrada(marco), 0);
  ASSERT_TRUE(pantallas_->atravesable(dentro, false));
  EXPECT_EQ(c.rectangulos_de_entrada(marco), 1);
}

TEST_F(PantallasX, ActivarSoloDaElFocoAUnaVentanaQueExiste) {
  Cliente c(x_.pantalla());
  auto juego = c.ventana(1400, 100, 600, 400);
  auto otra = c.ventana(100, 100, 600, 400);
  // Without a window manager the focus is set directly.
  ASSERT_TRUE(pantallas_->activar(juego));
  EXPECT_EQ(c.foco(), juego);
  EXPECT_EQ(pantallas_->activa(), juego);
  ASSERT_TRUE(pantallas_->activar(otra));
  c.destruir(juego);
  EXPECT_FALSE(pantallas_->activar(juego));
  EXPECT_EQ(c.foco(), otra);
}

// The overlay (monitor, focus to give back) and the capture (its process, its picture) both need the
// program's own top-level window: both services answer the same, whatever holds the focus.
TEST_F(PantallasX, LaVentanaDeAdelanteEsLaDelProgramaParaAmbosServicios) {
  Cliente c(x_.pantalla());
  auto ventanas = ventanas_de_pantalla(x_.pantalla());
  auto juego = c.ventana(1400, 100, 600, 400);
  auto hija = c.ventana(10, 10, 100, 100, juego);
  auto nieta = c.ventana(5, 5, 20, 20, hija);
  auto otra = c.ventana(100, 100, 600, 400);
  // A window manager's frame around a program's window, which it marks as managed.
  auto marco = c.ventana(200, 600, 400, 300);
  auto cliente = c.ventana(0, 20, 400, 280, marco);
  c.gestionada(cliente);
  auto control = c.ventana(10, 10, 50, 50, cliente);

  struct Caso {
    const char* nombre;
    xcb_window_t activa; // _NET_ACTIVE_WINDOW on the root; XCB_NONE: absent
    bool activa_nula;    // present but naming none
    xcb_window_t foco;
    xcb_window_t esperada;
  };
  const Caso casos[] = {
      {"the focused top-level window", XCB_NONE, false, juego, juego},
      {"a child window with the focus stands for its program's window", XCB_NONE, false, hija, juego},
      {"a grandchild too", XCB_NONE, false, nieta, juego},
      {"inside a frame, the program's window and not the frame", XCB_NONE, false, control, cliente},
      {"the framed program window itself", XCB_NONE, false, cliente, cliente},
      {"the focus on the root is no window", XCB_NONE, false, c.raiz(), 0},
      {"no focus at all", XCB_NONE, false, XCB_NONE, 0},
      {"the focus following the pointer is no window", XCB_NONE, false, XCB_INPUT_FOCUS_POINTER_ROOT, 0},
      {"the window manager's word over the focus", otra, false, hija, otra},
      {"a window manager that names none leaves the focus", XCB_NONE, true, nieta, juego},
  };
  for (const auto& k : casos) {
    if (k.activa != XCB_NONE) c.activa(k.activa);
    else if (k.activa_nula) c.activa(XCB_NONE);
    else c.quitar(0, "_NET_ACTIVE_WINDOW");
    c.enfocar(k.foco);
    EXPECT_EQ(pantallas_->activa(), k.esperada) << k.nombre;
    EXPECT_EQ(ventanas->ventana_adelante(), k.esperada) << k.nombre;
  }
}

TEST(PantallasSinServidor, TodoFallaOContestaNada) {
  auto p = pantallas_x11(":no-hay-servidor");
  EXPECT_EQ(p->activa(), 0u);
  EXPECT_EQ(p->monitor_de(5), std::nullopt);
  auto r = p->activar(5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::Ausente);
}

} // namespace
} // namespace vq::plataforma
