// The desktop's windows and monitors as a screen share sees them, and the capture of either, on a private
// X server.
#include "core/ritmo.h"
#include "medios/x_prueba.h"
#include "platform/fuentes.h"

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace vq;
using namespace std::chrono_literals;
using plataforma::OrigenCaptura;

namespace {

// The test's client, with what only these tests set.
class Cliente : public prueba::ClienteX {
public:
  using ClienteX::ClienteX;
  void texto(xcb_window_t v, const std::string& propiedad, xcb_atom_t tipo, std::string_view bytes) {
    xcb_change_property(conexion(), XCB_PROP_MODE_REPLACE, v, atomo(propiedad), tipo, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    sincronizar();
  }
  void atomos(xcb_window_t v, const std::string& propiedad, const std::vector<std::string>& nombres) {
    std::vector<std::uint32_t> valores;
    for (const auto& n : nombres) valores.push_back(atomo(n));
    poner(v, propiedad, XCB_ATOM_ATOM, valores);
  }
  void encima(xcb_window_t v) {
    const std::uint32_t modo = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conexion(), v, XCB_CONFIG_WINDOW_STACK_MODE, &modo);
    sincronizar();
  }
  // Fills the window with a colour, as a program's drawing would.
  void pintar(xcb_window_t v, std::uint32_t color) {
    xcb_change_window_attributes(conexion(), v, XCB_CW_BACK_PIXEL, &color);
    xcb_clear_area(conexion(), 0, v, 0, 0, 0, 0);
    sincronizar();
  }
  void puntero_a(int x, int y) {
    xcb_warp_pointer(conexion(), XCB_NONE, raiz(), 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sincronizar();
  }
  // The EDID of the server's first output; Xvfb has none of its own.
  void edid(std::span<const std::uint8_t> bytes) {
    auto* x = conexion();
    std::free(xcb_randr_query_version_reply(x, xcb_randr_query_version(x, 1, 5), nullptr));
    auto* r =
        xcb_randr_get_screen_resources_current_reply(x, xcb_randr_get_screen_resources_current(x, raiz()), nullptr);
    const auto salida = xcb_randr_get_screen_resources_current_outputs(r)[0];
    std::free(r);
    xcb_randr_change_output_property(x, salida, atomo("EDID"), XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                     static_cast<std::uint32_t>(bytes.size()), bytes.data());
    sincronizar();
  }
};

// What a capture handed its receiver.
struct RegistroFuentes {
  std::mutex mutex;
  std::condition_variable cambio;
  struct Visto {
    std::uint32_t ancho, alto;
    std::int64_t tiempo;
    std::vector<std::uint8_t> pixeles; // packed BGRA
  };
  std::vector<Visto> cuadros;
  int cierres = 0;
  bool destruido = false;

  template <class F> bool esperar(F listo, std::chrono::milliseconds limite = 10s) {
    std::unique_lock b(mutex);
    return cambio.wait_for(b, limite, [&] { return listo(); });
  }
  std::size_t cuantos() {
    std::lock_guard b(mutex);
    return cuadros.size();
  }
  Visto ultimo() {
    std::lock_guard b(mutex);
    return cuadros.back();
  }
};

class Receptor : public plataforma::ReceptorCuadros {
public:
  explicit Receptor(RegistroFuentes& r) : r_(r) {}
  ~Receptor() override {
    std::lock_guard b(r_.mutex);
    r_.destruido = true;
    r_.cambio.notify_all();
  }
  void al_cuadro(const plataforma::CuadroGrabado& c, std::atomic<bool>&) override {
    RegistroFuentes::Visto v{c.ancho, c.alto, c.tiempo, {}};
    for (std::uint32_t y = 0; y < c.alto; ++y) {
      const auto* fila = c.pixeles.data() + std::size_t(y) * c.paso;
      v.pixeles.insert(v.pixeles.end(), fila, fila + std::size_t(c.ancho) * 4);
    }
    std::lock_guard b(r_.mutex);
    r_.cuadros.push_back(std::move(v));
    r_.cambio.notify_all();
  }
  void al_cerrar(std::atomic<bool>& alto) override {
    std::lock_guard b(r_.mutex);
    ++r_.cierres;
    alto = true;
    r_.cambio.notify_all();
  }

private:
  RegistroFuentes& r_;
};

// The BGR of a frame's pixel as the 0xRRGGBB a window's background is given in.
std::uint32_t color_en(const RegistroFuentes::Visto& c, int x, int y) {
  const auto* p = c.pixeles.data() + (std::size_t(y) * c.ancho + std::size_t(x)) * 4;
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Whether every pixel of the square of side 2·r around (x, y) has the colour.
bool liso(const RegistroFuentes::Visto& c, int x, int y, int r, std::uint32_t color) {
  for (int j = y - r; j < y + r; ++j)
    for (int i = x - r; i < x + r; ++i)
      if (color_en(c, i, j) != color) return false;
  return true;
}

class FuentesX : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(x.listo()) << "Xvfb did not start"; }

  // Two monitors side by side on the 2560x1024 screen, the left one on the server's output.
  void dos_monitores() {
    ASSERT_TRUE(x.programa({"xrandr", "--setmonitor", "IZQ", "1280/338x1024/270+0+0", "screen"}));
    ASSERT_TRUE(x.programa({"xrandr", "--setmonitor", "DER", "1280/338x1024/270+1280+0", "none"}));
  }

  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(const OrigenCaptura& origen,
                                                                plataforma::OpcionesCaptura opciones = {}) {
    return fuentes->grabar(origen, opciones, [this] {
      creados++;
      return std::make_unique<Receptor>(r);
    });
  }

  static OrigenCaptura monitor(std::uint32_t n) { return {OrigenCaptura::Tipo::Monitor, 0, n}; }
  static OrigenCaptura ventana(std::uint64_t id) { return {OrigenCaptura::Tipo::Ventana, id, 0}; }

  prueba::ServidorX x;
  std::unique_ptr<plataforma::Fuentes> fuentes = plataforma::fuentes_de_pantalla(x.pantalla());
  Cliente c{x.pantalla()};
  RegistroFuentes r;
  int creados = 0;
};

struct Esperado {
  bool visible = true, minimizada = false, auxiliar = false;
  std::optional<std::string> titulo = std::nullopt;
  std::optional<plataforma::Rectangulo> marco = std::nullopt;
};

void comparar(const plataforma::VentanaSistema& v, const Esperado& e, std::uint32_t pid) {
  EXPECT_EQ(v.visible, e.visible);
  EXPECT_EQ(v.minimizada, e.minimizada);
  EXPECT_EQ(v.auxiliar, e.auxiliar);
  EXPECT_EQ(v.pid, pid);
  EXPECT_EQ(v.titulo, e.titulo);
  EXPECT_EQ(v.marco, e.marco);
}

// Each kind of window a desktop holds, as the list and the single question describe it.
TEST_F(FuentesX, WindowsAreDescribedAsTheWindowSystemHasThem) {
  using R = plataforma::Rectangulo;
  const auto utf8 = c.atomo("UTF8_STRING");
  const auto propio = static_cast<std::uint32_t>(::getpid());
  struct Caso {
    const char* nombre;
    std::function<xcb_window_t()> hacer;
    Esperado esperado;
    std::uint32_t pid = 0;
  };
  auto con_nombre = [&](std::string_view titulo, Cliente::Nueva n = {}) {
    auto v = c.ventana(n);
    c.texto(v, "_NET_WM_NAME", utf8, titulo);
    return v;
  };
  const std::vector<Caso> casos = {
      {"titled",
       [&] { return con_nombre("Juego", {.x = 10, .y = 20}); },
       {.titulo = "Juego", .marco = R{10, 20, 300, 200}}},
      {"untitled", [&] { return c.ventana({.x = 40}); }, {.marco = R{40, 0, 300, 200}}},
      {"spaces only", [&] { return con_nombre("   "); }, {.titulo = "   ", .marco = R{0, 0, 300, 200}}},
      {"spaces around", [&] { return con_nombre("  hola  "); }, {.titulo = "  hola  ", .marco = R{0, 0, 300, 200}}},
      {"not UTF-8", [&] { return con_nombre("\xff\xfe"); }, {.marco = R{0, 0, 300, 200}}},
      {"legacy name in Latin-1",
       [&] {
         auto v = c.ventana({});
         c.texto(v, "WM_NAME", XCB_ATOM_STRING, "Caf\xe9");
         return v;
       },
       {.titulo = "Caf\xc3\xa9", .marco = R{0, 0, 300, 200}}},
      {"UTF-8 name before the legacy one",
       [&] {
         auto v = con_nombre("Nuevo");
         c.texto(v, "WM_NAME", XCB_ATOM_STRING, "Viejo");
         return v;
       },
       {.titulo = "Nuevo", .marco = R{0, 0, 300, 200}}},
      {"119 wide",
       [&] { return con_nombre("Angosta", {.ancho = 119, .alto = 80}); },
       {.titulo = "Angosta", .marco = R{0, 0, 119, 80}}},
      {"with a border", [&] { return c.ventana({.x = 5, .y = 6, .borde = 3}); }, {.marco = R{5, 6, 306, 206}}},
      {"override-redirect",
       [&] { return c.ventana({.sin_gestor = true}); },
       {.auxiliar = true, .marco = R{0, 0, 300, 200}}},
      {"utility",
       [&] {
         auto v = c.ventana({});
         c.atomos(v, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
         return v;
       },
       {.auxiliar = true, .marco = R{0, 0, 300, 200}}},
      {"an unknown type, then a notification",
       [&] {
         auto v = c.ventana({});
         c.atomos(v, "_NET_WM_WINDOW_TYPE", {"_PRUEBA_TIPO", "_NET_WM_WINDOW_TYPE_NOTIFICATION"});
         return v;
       },
       {.auxiliar = true, .marco = R{0, 0, 300, 200}}},
      {"normal, with a utility fallback",
       [&] {
         auto v = c.ventana({});
         c.atomos(v, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY"});
         return v;
       },
       {.marco = R{0, 0, 300, 200}}},
      {"dialog of another window",
       [&] {
         auto v = c.ventana({});
         c.poner(v, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {c.raiz()});
         c.atomos(v, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
         return v;
       },
       {.marco = R{0, 0, 300, 200}}},
      {"iconified",
       [&] {
         auto v = c.ventana({});
         c.poner(v, "WM_STATE", c.atomo("WM_STATE"), {3, 0});
         return v;
       },
       {.minimizada = true, .marco = R{0, 0, 300, 200}}},
      {"hidden by the window manager",
       [&] {
         auto v = c.ventana({.mapear = false});
         c.atomos(v, "_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"});
         return v;
       },
       {.visible = false, .minimizada = true, .marco = R{0, 0, 300, 200}}},
      {"our own",
       [&] {
         auto v = c.ventana({});
         c.poner(v, "_NET_WM_PID", XCB_ATOM_CARDINAL, {propio});
         return v;
       },
       {.marco = R{0, 0, 300, 200}},
       propio},
  };
  std::vector<xcb_window_t> ids;
  for (const auto& caso : casos) ids.push_back(caso.hacer());
  // Another program's window announces its own process.
  auto [otra, otra_id] = prueba::ventana_de_prueba(x, 320, 240, "tapa");
  ASSERT_NE(otra_id, 0u);

  auto lista = fuentes->ventanas();
  ASSERT_TRUE(lista) << lista.error().texto;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].nombre);
    auto v = std::find_if(lista->begin(), lista->end(), [&](const auto& v) { return v.id == ids[i]; });
    ASSERT_NE(v, lista->end());
    comparar(*v, casos[i].esperado, casos[i].pid);
    auto sola = fuentes->ventana(ids[i]);
    ASSERT_TRUE(sola) << sola.error().texto;
    comparar(*sola, casos[i].esperado, casos[i].pid);
  }
  auto de_otro = fuentes->ventana(otra_id);
  ASSERT_TRUE(de_otro);
  EXPECT_EQ(de_otro->pid, static_cast<std::uint32_t>(otra->pid()));
  EXPECT_NE(de_otro->pid, propio);

  for (const std::uint64_t nada : {std::uint64_t{0x3fffff1}, std::uint64_t{0}, std::uint64_t{1} << 40}) {
    auto v = fuentes->ventana(nada);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().texto, "BadWindow");
  }
  c.destruir(ids[0]);
  auto despues = fuentes->ventanas();
  ASSERT_TRUE(despues);
  EXPECT_EQ(std::count_if(despues->begin(), despues->end(), [&](const auto& v) { return v.id == ids[0]; }), 0)
      << "a closed window is no longer listed";
}

// Bottom of the stack first: the server's own order without a window manager (a frame standing for the
// program's window inside it), the manager's list while one runs, and the server's again once it has gone.
TEST_F(FuentesX, WindowsComeTopOfTheStackFirst) {
  auto orden = [&](const std::vector<xcb_window_t>& de) {
    auto lista = fuentes->ventanas();
    EXPECT_TRUE(lista);
    std::vector<xcb_window_t> vistas;
    for (const auto& v : lista.value_or(std::vector<plataforma::VentanaSistema>{}))
      if (std::find(de.begin(), de.end(), v.id) != de.end()) vistas.push_back(static_cast<xcb_window_t>(v.id));
    return vistas;
  };
  const auto a = c.ventana({}), b = c.ventana({});
  // A frame at (500, 40) with the program's window inside, marked as managed.
  const auto marco = c.ventana({.x = 500, .y = 40, .ancho = 320, .alto = 260});
  const auto cliente = c.ventana({.x = 10, .y = 30, .padre = marco});
  c.poner(cliente, "WM_STATE", c.atomo("WM_STATE"), {1, 0});
  EXPECT_EQ(orden({a, b, marco, cliente}), (std::vector{cliente, b, a}));
  auto dentro = fuentes->ventana(cliente);
  ASSERT_TRUE(dentro);
  EXPECT_EQ(dentro->marco, (plataforma::Rectangulo{500, 40, 320, 260})) << "the frame's rectangle";

  c.encima(a);
  EXPECT_EQ(orden({a, b, cliente}), (std::vector{a, cliente, b}));

  // A window manager's check window names itself; its list decides the order.
  const auto gestor = c.ventana({.mapear = false});
  c.poner(gestor, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {gestor});
  c.poner(c.raiz(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {gestor});
  c.poner(c.raiz(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {cliente, a, b});
  EXPECT_EQ(orden({a, b, cliente}), (std::vector{b, a, cliente}));
  // Gone, it leaves its list behind: no longer believed.
  c.destruir(gestor);
  EXPECT_EQ(orden({a, b, cliente}), (std::vector{a, cliente, b}));
}

std::array<std::uint8_t, 128> edid_con_nombre(std::string_view texto) {
  std::array<std::uint8_t, 128> e{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  if (!texto.empty()) {
    auto* d = e.data() + 72; // the second descriptor
    d[3] = 0xfc;
    std::memcpy(d + 5, texto.data(), std::min<std::size_t>(texto.size(), 13));
  }
  return e;
}

// Monitors in the server's order numbered from 1, named from their display's EDID.
TEST_F(FuentesX, MonitorsAreNumberedInTheServersOrderAndNamedFromTheirEdid) {
  auto una = fuentes->monitores();
  ASSERT_TRUE(una) << una.error().texto;
  ASSERT_EQ(una->size(), 1u);
  EXPECT_EQ(una->front().numero, 1u);
  EXPECT_EQ(una->front().area, (plataforma::Rectangulo{0, 0, 2560, 1024}));
  EXPECT_EQ(una->front().nombre, "") << "Xvfb's output has no EDID";

  dos_monitores();
  auto dos = fuentes->monitores();
  ASSERT_TRUE(dos) << dos.error().texto;
  ASSERT_EQ(dos->size(), 2u);
  EXPECT_EQ((*dos)[0].numero, 1u);
  EXPECT_EQ((*dos)[0].area, (plataforma::Rectangulo{0, 0, 1280, 1024}));
  EXPECT_EQ((*dos)[1].numero, 2u);
  EXPECT_EQ((*dos)[1].area, (plataforma::Rectangulo{1280, 0, 1280, 1024}));
  EXPECT_EQ((*dos)[0].nombre, "");
  EXPECT_EQ((*dos)[1].nombre, "");

  struct Caso {
    std::string edid_texto;
    std::string nombre;
  };
  for (const auto& [texto, nombre] : {Caso{"DELL U2415\n  ", "DELL U2415"}, Caso{"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},
                                      Caso{"", ""}, Caso{"  Centrado \n ", "Centrado"}, Caso{"Mal\xff\n", ""}}) {
    SCOPED_TRACE(texto);
    c.edid(edid_con_nombre(texto));
    auto m = fuentes->monitores();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ((*m)[0].nombre, nombre) << "the monitor on the server's output";
    EXPECT_EQ((*m)[1].nombre, "") << "a monitor without an output";
  }
  auto corto = edid_con_nombre("Corto");
  c.edid(std::span(corto).first(100));
  EXPECT_EQ(fuentes->monitores()->at(0).nombre, "") << "a cut EDID";
}

// Without RandR the whole screen is the one monitor, and it can be captured.
TEST(FuentesSinRandr, TheWholeScreenIsTheOneMonitor) {
  prueba::ServidorX x({"-extension", "RANDR"});
  ASSERT_TRUE(x.listo());
  auto fuentes = plataforma::fuentes_de_pantalla(x.pantalla());
  auto m = fuentes->monitores();
  ASSERT_TRUE(m) << m.error().texto;
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ(m->front().numero, 1u);
  EXPECT_EQ(m->front().area, (plataforma::Rectangulo{0, 0, 2560, 1024}));
  RegistroFuentes r;
  auto captura =
      fuentes->grabar({OrigenCaptura::Tipo::Monitor, 0, 1}, {}, [&] { return std::make_unique<Receptor>(r); });
  ASSERT_TRUE(captura) << captura.error().texto;
  ASSERT_TRUE(r.esperar([&] { return !r.cuadros.empty(); }));
  EXPECT_EQ(r.ultimo().ancho, 2560u);
}

// A display that cannot be reached fails every call as absent.
TEST(FuentesSinPantalla, EveryCallFailsAsAbsent) {
  auto fuentes = plataforma::fuentes_de_pantalla(":9999");
  EXPECT_EQ(fuentes->ventanas().error().clase, Clase::Ausente);
  EXPECT_EQ(fuentes->ventana(5).error().clase, Clase::Ausente);
  EXPECT_EQ(fuentes->monitores().error().clase, Clase::Ausente);
  auto captura = fuentes->grabar({OrigenCaptura::Tipo::Monitor, 0, 1}, {}, [] { return nullptr; });
  ASSERT_FALSE(captura);
  EXPECT_EQ(captura.error().clase, Clase::Ausente);
}

constexpr std::uint32_t kAzul = 0x2050c0, kVerde = 0x30a040, kRojo = 0xc03020;

// A monitor's capture: its first frame at once, of its size, with its pixels where they lie on it; then a
// frame after drawing on it, none for drawing on another monitor.
TEST_F(FuentesX, AMonitorGivesItsOwnPixelsAndFollowsDrawingOnIt) {
  dos_monitores();
  c.puntero_a(5, 1000);
  const auto en_der = c.ventana({.x = 1280 + 100, .y = 50, .ancho = 200, .alto = 150, .fondo = kAzul});
  const auto en_izq = c.ventana({.x = 600, .y = 600, .ancho = 100, .alto = 100, .fondo = kRojo});
  for (const std::uint32_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    RegistroFuentes propio;
    auto captura = fuentes->grabar(monitor(n), {}, [&] { return std::make_unique<Receptor>(propio); });
    ASSERT_TRUE(captura) << captura.error().texto;
    ASSERT_TRUE(propio.esperar([&] { return !propio.cuadros.empty(); })) << "a still screen sends its first frame";
    const auto primero = propio.ultimo();
    EXPECT_EQ(primero.ancho, 1280u);
    EXPECT_EQ(primero.alto, 1024u);
    EXPECT_EQ(liso(primero, 100 + 100, 50 + 75, 20, kAzul), n == 2) << "the window in the right monitor";
    EXPECT_EQ(liso(primero, 600 + 50, 600 + 50, 20, kRojo), n == 1) << "the window in the left monitor";
  }

  auto captura = grabar(monitor(2));
  ASSERT_TRUE(captura) << captura.error().texto;
  ASSERT_TRUE(r.esperar([&] { return !r.cuadros.empty(); }));
  for (const auto color : {kVerde, kRojo, kVerde}) c.pintar(en_izq, color);
  // Only a frame that comes proves a fault here; a correct capture sends none whatever the wait.
  EXPECT_FALSE(r.esperar([&] { return r.cuadros.size() > 1; }, 300ms)) << "drawing on the other monitor gave a frame";
  c.pintar(en_der, kVerde);
  ASSERT_TRUE(r.esperar([&] { return liso(r.cuadros.back(), 200, 125, 20, kVerde); }));
  EXPECT_EQ(r.cuantos(), 2u);
  EXPECT_EQ(r.cierres, 0);
}

// Stopping without waiting ends a still screen's capture without another frame; a new capture starts as
// the first did, and a stop said twice is harmless.
TEST_F(FuentesX, AStopEndsTheCaptureWithoutAFrame) {
  dos_monitores();
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    SCOPED_TRACE(vuelta);
    {
      std::lock_guard b(r.mutex);
      r.cuadros.clear();
      r.destruido = false;
    }
    auto captura = grabar(monitor(2));
    ASSERT_TRUE(captura) << captura.error().texto;
    ASSERT_TRUE(r.esperar([&] { return !r.cuadros.empty(); }));
    EXPECT_FALSE((*captura)->terminada());
    (*captura)->parar();
    // A still screen sends no frame: a stop that waited for one would never end.
    ASSERT_TRUE(r.esperar([&] { return r.destruido; })) << "the stop waited for a frame";
    (*captura)->parar();
    EXPECT_TRUE((*captura)->detener());
    EXPECT_TRUE((*captura)->terminada());
    EXPECT_EQ(r.cuantos(), 1u);
    EXPECT_EQ(r.cierres, 0);
  }
  EXPECT_EQ(creados, 2);
}

// A monitor taken away ends its capture as a closed window does, announced once; a change of the screen that
// leaves the area on a monitor does not.
TEST_F(FuentesX, AMonitorThatGoesEndsItsCapture) {
  dos_monitores();
  const auto en_der = c.ventana({.x = 1280 + 100, .y = 50, .ancho = 200, .alto = 150, .fondo = kAzul});
  auto captura = grabar(monitor(2));
  ASSERT_TRUE(captura) << captura.error().texto;
  ASSERT_TRUE(r.esperar([&] { return !r.cuadros.empty(); }));
  ASSERT_TRUE(x.programa({"xrandr", "--setmonitor", "OTRO", "100/26x100/26+0+0", "none"}));
  c.pintar(en_der, kVerde);
  ASSERT_TRUE(r.esperar([&] { return liso(r.cuadros.back(), 200, 125, 20, kVerde); }))
      << "the capture ended while its monitor was still there";
  ASSERT_TRUE(x.programa({"xrandr", "--delmonitor", "DER"}));
  ASSERT_TRUE(r.esperar([&] { return r.cierres > 0 && r.destruido; }));
  EXPECT_TRUE((*captura)->detener());
  EXPECT_TRUE((*captura)->terminada());
  EXPECT_EQ(r.cierres, 1);
}

// A monitor or window that is not there fails with the window system's words, and builds no receiver.
TEST_F(FuentesX, ASourceThatIsNotThereFailsWithoutAReceiver) {
  dos_monitores();
  struct Caso {
    OrigenCaptura origen;
    std::string texto;
  };
  for (const auto& [origen, texto] :
       {Caso{monitor(0), "no monitor 0 on this display"}, Caso{monitor(3), "no monitor 3 on this display"},
        Caso{ventana(0x3fffff1), "BadWindow"}, Caso{ventana(0), "BadWindow"}}) {
    SCOPED_TRACE(texto);
    auto captura = grabar(origen);
    ASSERT_FALSE(captura);
    EXPECT_EQ(captura.error().texto, texto);
  }
  EXPECT_EQ(creados, 0);
}

// The pointer is drawn where it is when asked and it is over the source, and a frame follows its move; it
// is never drawn when not asked, nor when it is elsewhere.
TEST_F(FuentesX, ThePointerIsDrawnOverTheSourceWhenAsked) {
  dos_monitores();
  const auto en_der = c.ventana({.x = 1280 + 100, .y = 50, .ancho = 400, .alto = 300, .fondo = kAzul});
  struct Caso {
    const char* nombre;
    OrigenCaptura origen;
    bool cursor;
    int px, py; // where the pointer is, on the screen
    int fx, fy; // where that is in the frame
    bool dibujado;
  };
  const Caso casos[] = {
      {"monitor, asked", monitor(2), true, 1280 + 200, 150, 200, 150, true},
      {"monitor, not asked", monitor(2), false, 1280 + 200, 150, 200, 150, false},
      {"monitor, pointer on the other", monitor(2), true, 300, 300, 200, 150, false},
      {"window, asked", ventana(en_der), true, 1280 + 200, 150, 100, 100, true},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    c.puntero_a(k.px, k.py);
    RegistroFuentes propio;
    auto captura = fuentes->grabar(k.origen, {.cursor = k.cursor}, [&] { return std::make_unique<Receptor>(propio); });
    ASSERT_TRUE(captura) << captura.error().texto;
    ASSERT_TRUE(propio.esperar([&] { return !propio.cuadros.empty(); }));
    const auto cuadro = propio.ultimo();
    EXPECT_EQ(!liso(cuadro, k.fx, k.fy, 16, kAzul), k.dibujado);
    if (!k.dibujado) continue;
    // Moved within the source, the pointer brings a frame that shows it there and no longer where it was.
    c.puntero_a(k.px + 100, k.py + 80);
    ASSERT_TRUE(propio.esperar([&] {
      const auto& u = propio.cuadros.back();
      return !liso(u, k.fx + 100, k.fy + 80, 16, kAzul) && liso(u, k.fx, k.fy, 16, kAzul);
    }));
  }
}

// The most frames stamped within any one second.
std::size_t mas_en_un_segundo(const std::vector<RegistroFuentes::Visto>& v, std::size_t desde = 0) {
  std::size_t mas = 0;
  for (std::size_t i = desde, j = desde; i < v.size(); ++i) {
    while (v[i].tiempo - v[j].tiempo >= 10'000'000) ++j;
    mas = std::max(mas, i - j + 1);
  }
  return mas;
}

// A source drawing at 120 Hz is read no faster than asked: at most rate + 1 frames in any second and never two
// within half an interval, so a frame above the rate costs no read; a faster rate set while the capture runs
// raises the count.
TEST_F(FuentesX, ReadsKeepTheIntervalOnAverageAndFollowItsChanges) {
  dos_monitores();
  auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", "120"});
  ASSERT_NE(id, 0u);
  for (const auto& origen : {ventana(id), monitor(1)}) {
    for (const std::int64_t fps : {5, 30}) {
      SCOPED_TRACE((origen.tipo == OrigenCaptura::Tipo::Ventana ? "window at " : "monitor at ") + std::to_string(fps));
      auto intervalo = std::make_shared<std::atomic<std::int64_t>>(1'000'000 / fps);
      RegistroFuentes propio;
      auto captura =
          fuentes->grabar(origen, {.intervalo_vivo = intervalo}, [&] { return std::make_unique<Receptor>(propio); });
      ASSERT_TRUE(captura) << captura.error().texto;
      // Two seconds of frames. Stamped as each read starts, a little after the pace let it: 1 ms of slack.
      ASSERT_TRUE(propio.esperar([&] { return propio.cuadros.size() >= std::size_t(2 * fps + 1); }, 60s));
      std::size_t antes = 0;
      {
        std::lock_guard b(propio.mutex);
        const auto& v = propio.cuadros;
        EXPECT_LE(mas_en_un_segundo(v), std::size_t(fps + 1));
        for (std::size_t i = 1; i < v.size(); ++i)
          EXPECT_GE(v[i].tiempo - v[i - 1].tiempo, 1'000'000 / fps * 10 / 2 - 10'000) << "frame " << i;
        // A share paces the stamps again by the same rule: it must let every frame read through.
        std::int64_t proximo = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
          EXPECT_GE(v[i].tiempo, proximo) << "frame " << i << " would be dropped by a receiver pacing its stamp";
          proximo = proximo_cuadro(proximo, v[i].tiempo, 1'000'000 / fps * 10);
        }
        antes = v.size();
      }
      // Raised from the slowest rate only: a sanitised build reads a whole monitor at well under 60 a second, and
      // more than 6 in a second already shows the new interval followed.
      if (fps == 5) {
        intervalo->store(1'000'000 / 60);
        EXPECT_TRUE(
            propio.esperar([&] { return mas_en_un_segundo(propio.cuadros, antes) > std::size_t(fps + 1); }, 60s))
            << "the faster rate never showed";
      }
      ASSERT_TRUE((*captura)->detener());
      std::lock_guard b(propio.mutex);
      EXPECT_LE(mas_en_un_segundo(propio.cuadros, antes), 61u);
    }
  }
}

// A receiver that draws on the source while it still holds a frame, as a game drawing while the capture is
// busy with its last picture: the `n`th frame calls `dibujar(n)`.
class ReceptorQueDibuja : public Receptor {
public:
  ReceptorQueDibuja(RegistroFuentes& r, std::function<void(std::size_t)> dibujar)
      : Receptor(r), r_(r), dibujar_(dibujar) {}
  void al_cuadro(const plataforma::CuadroGrabado& c, std::atomic<bool>& alto) override {
    Receptor::al_cuadro(c, alto);
    dibujar_(r_.cuantos());
  }

private:
  RegistroFuentes& r_;
  std::function<void(std::size_t)> dibujar_;
};

// A draw that lands after a frame was read, while its receiver still holds it, is read at the next interval:
// once, never lost, and with nothing else drawn no frame follows it. Read as a share reads, with the pointer
// over the source and the colour alone.
TEST_F(FuentesX, ADrawWhileAFrameIsHandledIsReadAtTheNextIntervalOnce) {
  dos_monitores();
  const auto en_der = c.ventana({.x = 1280 + 100, .y = 50, .ancho = 400, .alto = 300, .fondo = kAzul});
  struct Caso {
    const char* nombre;
    OrigenCaptura origen;
    int x, y; // the painted window's middle in the frame
  };
  const std::array<std::uint32_t, 6> colores = {kVerde, kRojo, kAzul, kRojo, kVerde, kAzul};
  for (const auto& k : {Caso{"window", ventana(en_der), 200, 150}, Caso{"monitor", monitor(2), 300, 200}}) {
    SCOPED_TRACE(k.nombre);
    c.pintar(en_der, kAzul);
    c.puntero_a(1280 + 110, 60);
    RegistroFuentes propio;
    auto intervalo = std::make_shared<std::atomic<std::int64_t>>(1'000'000 / 30);
    auto captura = fuentes->grabar(k.origen, {.cursor = true, .solo_color = true, .intervalo_vivo = intervalo}, [&] {
      return std::make_unique<ReceptorQueDibuja>(propio, [&](std::size_t n) {
        if (n <= colores.size()) c.pintar(en_der, colores[n - 1]);
      });
    });
    ASSERT_TRUE(captura) << captura.error().texto;
    ASSERT_TRUE(propio.esperar([&] { return propio.cuadros.size() > colores.size(); }))
        << "a draw made while a frame was handled was lost";
    // Only a frame that comes proves a fault here; a correct capture sends none whatever the wait.
    EXPECT_FALSE(propio.esperar([&] { return propio.cuadros.size() > colores.size() + 1; }, 300ms))
        << "a frame came with nothing drawn";
    ASSERT_TRUE((*captura)->detener());
    std::lock_guard b(propio.mutex);
    ASSERT_EQ(propio.cuadros.size(), colores.size() + 1);
    std::int64_t proximo = 0;
    for (std::size_t i = 0; i < propio.cuadros.size(); ++i) {
      const auto& v = propio.cuadros[i];
      EXPECT_TRUE(liso(v, k.x, k.y, 20, i == 0 ? kAzul : colores[i - 1])) << "frame " << i;
      EXPECT_GE(v.tiempo, proximo) << "frame " << i << " came sooner than its interval";
      proximo = proximo_cuadro(proximo, v.tiempo, intervalo->load() * 10);
    }
  }
}

} // namespace
