#include "platform/atajos.h"

#include "servidor_x_prueba.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vq::plataforma {
namespace {

using namespace std::chrono_literals;

TEST(Atajos, SoloAceptaCombinacionesDeModificadoresYUnaTeclaConocida) {
  auto atajos = atajos_x11(":no-hay-servidor");
  struct Caso {
    const char* texto;
    const char* error; // empty: accepted
  };
  const Caso casos[] = {
      {"Shift+F7", ""},
      {"F12", ""},
      {"F24", ""},
      {"Control+Alt+K", ""},
      {"Control+Alt+Shift+Super+1", ""},
      {"Alt+Tab", ""},
      {"Shift+Backquote", ""},
      {"Control+PageDown", ""},
      {"Alt+ScrollLock", ""},
      {"shift+f7", ""},
      {"", "falta la tecla"},
      {"Shift+", "falta la tecla"},
      {"Shift", "falta la tecla"},
      {"K", "tiene que ser F1 a F24"},
      {"7", "tiene que ser F1 a F24"},
      {"Tab", "tiene que ser F1 a F24"},
      {"F0", "«F0» no es una tecla"},
      {"F25", "«F25» no es una tecla"},
      {"F07", "«F07» no es una tecla"},
      {"Shift+Enter", "«Enter» no es una tecla"},
      {"Shift+Shift+F7", "«Shift» está dos veces"},
      {"Hyper+F7", "«Hyper» no es Control"},
      {"F7+Shift", "«F7» no es Control"},
      {"+F7", "«» no es Control"},
  };
  for (const auto& c : casos) {
    auto r = atajos->comprobar(c.texto);
    if (*c.error == '\0') {
      EXPECT_TRUE(r) << c.texto << ": " << (r ? "" : r.error().texto);
    } else {
      ASSERT_FALSE(r) << c.texto;
      EXPECT_NE(r.error().texto.find(c.error), std::string::npos) << c.texto << ": " << r.error().texto;
      // An unreadable text is refused before the desktop is asked, so it never reads as "taken".
      EXPECT_EQ(r.error().clase, Clase::General) << c.texto;
      auto registrado = atajos->registrar("overlay", c.texto, [] {});
      ASSERT_FALSE(registrado);
      EXPECT_EQ(registrado.error().clase, Clase::General) << c.texto;
    }
  }
}

TEST(Atajos, SinServidorXRegistrarFallaComoAusente) {
  auto atajos = atajos_x11(":no-hay-servidor");
  auto r = atajos->registrar("overlay", "Shift+F7", [] {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::Ausente);
  EXPECT_TRUE(atajos->quitar("overlay"));
}

// Counts presses and waits for a given count.
class Contador {
public:
  std::function<void()> funcion() {
    return [this] {
      std::lock_guard b(mutex_);
      ++n_;
      cambio_.notify_all();
    };
  }
  bool llega_a(int n) {
    std::unique_lock b(mutex_);
    return cambio_.wait_for(b, 5s, [&] { return n_ >= n; });
  }
  int valor() {
    std::lock_guard b(mutex_);
    return n_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  int n_ = 0;
};

// Another X client, to hold keys the way another program would.
class OtroCliente {
public:
  explicit OtroCliente(const std::string& pantalla) : x_(xcb_connect(pantalla.c_str(), nullptr)) {
    raiz_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
  }
  ~OtroCliente() { xcb_disconnect(x_); }
  xcb_keycode_t codigo(xcb_keysym_t simbolo) {
    const auto* s = xcb_get_setup(x_);
    auto* r = xcb_get_keyboard_mapping_reply(x_,
                                             xcb_get_keyboard_mapping(x_, s->min_keycode,
                                                                      s->max_keycode - s->min_keycode + 1),
                                             nullptr);
    const auto* simbolos = xcb_get_keyboard_mapping_keysyms(r);
    xcb_keycode_t encontrado = 0;
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r) && !encontrado; ++i)
      if (simbolos[i] == simbolo) encontrado = static_cast<xcb_keycode_t>(s->min_keycode + i / r->keysyms_per_keycode);
    std::free(r);
    return encontrado;
  }
  // The whole keyboard, as a game in exclusive full screen takes it; true when the server let it.
  bool tomar_teclado() {
    auto* r = xcb_grab_keyboard_reply(x_,
                                      xcb_grab_keyboard(x_, 0, raiz_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC),
                                      nullptr);
    const bool hecho = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return hecho;
  }
  void soltar_teclado() {
    xcb_ungrab_keyboard(x_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); // a round trip: carried out
  }
  // A window over the whole screen, marked full screen and in front, as a borderless full-screen game.
  xcb_window_t ventana_completa() {
    const auto* s = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    auto id = xcb_generate_id(x_);
    const std::uint32_t sin_gestor = 1;
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, id, raiz_, 0, 0, s->width_in_pixels, s->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_OVERRIDE_REDIRECT, &sin_gestor);
    const auto completa = atomo("_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, id, atomo("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &completa);
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, raiz_, atomo("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
    xcb_map_window(x_, id);
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    return id;
  }
  // True when the server let this client take the key.
  bool tomar(xcb_keysym_t simbolo, std::uint16_t modificadores) {
    auto* e = xcb_request_check(x_, xcb_grab_key_checked(x_, 1, raiz_, modificadores, codigo(simbolo),
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return e == nullptr;
  }

private:
  xcb_atom_t atomo(const char* nombre) {
    auto* r = xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, static_cast<std::uint16_t>(std::strlen(nombre)), nombre),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }

  xcb_connection_t* x_;
  xcb_window_t raiz_;
};

class AtajosX : public ::testing::Test {
protected:
  void SetUp() override {
    if (!x_.listo()) GTEST_FAIL() << "Xvfb did not start";
    atajos_ = atajos_x11(x_.pantalla());
  }
  prueba::ServidorX x_;
  std::unique_ptr<Atajos> atajos_;
};

TEST_F(AtajosX, UnaPulsacionLlegaUnaVezConBloqMayusYBloqNumEnCualquierEstado) {
  Contador pulsado;
  ASSERT_TRUE(atajos_->registrar("overlay", "Shift+F7", pulsado.funcion()));
  // Lock states in turn: none, Caps Lock, Caps Lock + Num Lock, Num Lock.
  const char* conmutar[] = {nullptr, "Caps_Lock", "Num_Lock", "Caps_Lock"};
  int esperado = 0;
  for (const char* tecla : conmutar) {
    if (tecla) {
      ASSERT_TRUE(x_.xdotool({"key", tecla}));
    }
    ASSERT_TRUE(x_.xdotool({"key", "shift+F7"}));
    EXPECT_TRUE(pulsado.llega_a(++esperado)) << (tecla ? tecla : "no lock");
  }
  // Other combinations of the same key are not the shortcut; the last press is, and events arrive in order.
  ASSERT_TRUE(x_.xdotool({"key", "ctrl+shift+F7", "F7", "shift+F8", "shift+F7"}));
  ASSERT_TRUE(pulsado.llega_a(esperado + 1));
  EXPECT_EQ(pulsado.valor(), esperado + 1);
}

TEST_F(AtajosX, UnaTeclaSostenidaCuentaUnaSolaVez) {
  Contador pulsado;
  ASSERT_TRUE(atajos_->registrar("overlay", "Shift+F7", pulsado.funcion()));
  // The server repeats a held key after its delay (660 ms by default) at 25 per second.
  ASSERT_TRUE(x_.xdotool({"keydown", "shift+F7", "sleep", "1.5", "keyup", "F7", "keyup", "shift"}));
  ASSERT_TRUE(x_.xdotool({"key", "shift+F7"}));
  ASSERT_TRUE(pulsado.llega_a(2));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pulsado.valor(), 2);
}

TEST_F(AtajosX, UnaCombinacionQueTieneOtroProgramaSeRechazaComoTomada) {
  {
    OtroCliente otro(x_.pantalla());
    ASSERT_TRUE(otro.tomar(XK_F8, XCB_MOD_MASK_SHIFT));
    auto r = atajos_->registrar("overlay", "Shift+F8", [] {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().clase, Clase::Espera);
    EXPECT_EQ(r.error().texto, "otro programa ya tiene tomada esa combinación");
    // Only the variants this service took before the refusal were released: the other program keeps its key.
    EXPECT_FALSE(OtroCliente(x_.pantalla()).tomar(XK_F8, XCB_MOD_MASK_SHIFT));
  }
  // Once that program lets go, the combination can be had.
  EXPECT_TRUE(atajos_->registrar("overlay", "Shift+F8", [] {}));
}

TEST_F(AtajosX, QuitarSueltaTodasLasVariantesDeBloqueo) {
  ASSERT_TRUE(atajos_->registrar("overlay", "Shift+F7", [] {}));
  OtroCliente otro(x_.pantalla());
  EXPECT_FALSE(otro.tomar(XK_F7, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
  ASSERT_TRUE(atajos_->quitar("overlay"));
  const int extras[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
  for (int extra : extras)
    EXPECT_TRUE(otro.tomar(XK_F7, static_cast<std::uint16_t>(XCB_MOD_MASK_SHIFT | extra))) << extra;
}

TEST_F(AtajosX, CadaNombreTieneSuAtajoYNoComparteCombinacion) {
  Contador overlay, captura;
  ASSERT_TRUE(atajos_->registrar("overlay", "Shift+F7", overlay.funcion()));
  auto repetido = atajos_->registrar("captura", "Shift+F7", captura.funcion());
  ASSERT_FALSE(repetido);
  EXPECT_EQ(repetido.error().clase, Clase::Espera);
  EXPECT_EQ(repetido.error().texto, "el launcher ya lo usa para overlay");
  ASSERT_TRUE(atajos_->registrar("captura", "F12", captura.funcion()));

  // A name registered again lets its old combination go.
  ASSERT_TRUE(atajos_->registrar("overlay", "Shift+F9", overlay.funcion()));
  EXPECT_TRUE(OtroCliente(x_.pantalla()).tomar(XK_F7, XCB_MOD_MASK_SHIFT));

  ASSERT_TRUE(x_.xdotool({"key", "F12", "shift+F9", "F12"}));
  EXPECT_TRUE(captura.llega_a(2));
  EXPECT_TRUE(overlay.llega_a(1));
  EXPECT_EQ(overlay.valor(), 1);
}

// Only a program that holds the whole keyboard is one nothing of ours can be worked over: not a window in
// full screen (borderless full screen carries the same state), and not a press of our own shortcut, which
// holds the keyboard until its key goes up and must still get its release.
TEST_F(AtajosX, ElTecladoEsAjenoSoloMientrasOtroProgramaLoTiene) {
  Contador pulsado;
  ASSERT_TRUE(atajos_->registrar("overlay", "Shift+F7", pulsado.funcion()));
  OtroCliente juego(x_.pantalla());
  struct Paso {
    const char* nombre;
    std::function<void()> hacer;
    bool ajeno;
  };
  const Paso pasos[] = {
      {"nothing held", [] {}, false},
      {"a game in full screen in front", [&] { juego.ventana_completa(); }, false},
      {"the game takes the keyboard", [&] { ASSERT_TRUE(juego.tomar_teclado()); }, true},
      {"and lets it go", [&] { juego.soltar_teclado(); }, false},
      {"our shortcut's key held down",
       [&] {
         ASSERT_TRUE(x_.xdotool({"keydown", "shift+F7"}));
         ASSERT_TRUE(pulsado.llega_a(1));
       },
       false},
  };
  for (const auto& p : pasos) {
    p.hacer();
    EXPECT_EQ(atajos_->teclado_ajeno(), p.ajeno) << p.nombre;
  }
  // The held press kept its release: the next press is a press, not a repeat.
  ASSERT_TRUE(x_.xdotool({"keyup", "F7", "keyup", "shift"}));
  ASSERT_TRUE(x_.xdotool({"key", "shift+F7"}));
  EXPECT_TRUE(pulsado.llega_a(2));
  EXPECT_FALSE(atajos_->teclado_ajeno());
}

TEST(Atajos, SinServidorXElTecladoNoEsAjeno) { EXPECT_FALSE(atajos_x11(":no-hay-servidor")->teclado_ajeno()); }

} // namespace
} // namespace vq::plataforma
