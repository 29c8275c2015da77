/*
 * Checks the road of a screenshot: picking the game's window, reading its picture, encoding it as
 * JPEG and leaving the files and record on disk. The encoder tests feed made-up pixels to
 * codificar_jpeg and read the result back through decodificar_jpeg. Window picking and the overlay
 * run against VentanasPantalla, a scripted window system. The PantallaX tests use an X server and
 * real windows, and measure the captured picture against a known pattern with
 * diferencia_con_patron. Tests that save captures point VELQUORA_CAPTURAS_DIR at a temporary
 * folder before they run a command, and unset it afterwards.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "medios/bgra_prueba.h"
#include "llamada_prueba.h"
#include "medios/jpeg.h"
#include "medios/pantalla.h"
#include "overlay/falsos_overlay.h"
#include "overlay/juegos_overlay.h"
#include "tabla.h"
#include "x_prueba.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cmath>
#include <map>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// A decoded picture: three bytes per pixel in blue, green, red order, rows packed without padding.
// An empty bgr is how a failed decode shows; the sizes may be filled in even then.
struct Decodificada {
  int ancho = 0, alto = 0;
  std::vector<std::uint8_t> bgr;
};

Decodificada decodificar_jpeg(std::string_view jpeg) {
  Decodificada d;
  tjhandle h = tjInitDecompress();
  int sub = 0, color = 0;
  auto* datos = reinterpret_cast<const unsigned char*>(jpeg.data());
  // The header comes first because the buffer is sized from it: 480 × 270 needs 480 × 270 × 3 =
  // 388800 bytes.
  if (tjDecompressHeader3(h, datos, jpeg.size(), &d.ancho, &d.alto, &sub, &color) == 0) {
    d.bgr.resize(static_cast<std::size_t>(d.ancho) * d.alto * 3);
    // The 0 after the width is the pitch and tells TurboJPEG that rows are packed, which the
    // indexing in diferencia_con_patron relies on. On failure the partly filled buffer is dropped,
    // so that callers don't compare rubbish.
    if (tjDecompress2(h, datos, jpeg.size(), d.bgr.data(), d.ancho, 0, d.alto, TJPF_BGR, 0) != 0) d.bgr.clear();
  }
  tjDestroy(h);
  return d;
}

// The height follows the width's reduction and is rounded: 333 × 480 / 1000 = 159.84 gives 160,
// while 2 × 480 / 4000 = 0.24 is raised to 1, because a picture needs at least one row. A picture
// no wider than the limit is not enlarged, and with `limitar` false the limit of 480 has no
// effect.
TEST(CodificarJpeg, ThumbnailSizesAndFrameChecks) {
  struct Caso {
    std::uint32_t ancho, alto;
    bool limitar;
    std::uint32_t ancho_max;
    std::uint32_t sale_ancho, sale_alto;
  } casos[] = {
      {1920, 1080, true, 480, 480, 270}, {1000, 333, true, 480, 480, 160},     {480, 300, true, 480, 480, 300},
      {200, 100, true, 480, 200, 100},   {1920, 1080, false, 480, 1920, 1080}, {4000, 2, true, 480, 480, 1},
  };
  for (const auto& c : casos) {
    auto pixeles = prueba::liso(c.ancho, c.alto, 10, 200, 30, 7);
    auto r = codificar_jpeg(pixeles, c.ancho, c.alto, c.limitar, c.ancho_max, 82);
    ASSERT_TRUE(r.has_value()) << r.error().texto;
    EXPECT_EQ(r->ancho, c.sale_ancho);
    EXPECT_EQ(r->alto, c.sale_alto);
    auto d = decodificar_jpeg(r->bytes);
    EXPECT_EQ(d.ancho, static_cast<int>(c.sale_ancho));
    EXPECT_EQ(d.alto, static_cast<int>(c.sale_alto));
    ASSERT_FALSE(d.bgr.empty());
    // JPEG is lossy even on a flat colour, hence the margin of 3. Blue is 10 and red is 30, so
    // swapped channels would miss by 20 and be noticed.
    EXPECT_NEAR(d.bgr[0], 10, 3);
    EXPECT_NEAR(d.bgr[1], 200, 3);
    EXPECT_NEAR(d.bgr[2], 30, 3);
  }
  auto p = prueba::liso(4, 4, 0, 0, 0, 7);
  // A buffer one byte too short must be refused, or the encoder would read past its end. Extra
  // bytes do no harm: the same buffer with one byte added is accepted below.
  EXPECT_EQ(codificar_jpeg(std::span(p).first(p.size() - 1), 4, 4, false, 0, 90).error().texto, "Cuadro inválido");
  p.push_back(1);
  EXPECT_TRUE(codificar_jpeg(p, 4, 4, false, 0, 90).has_value());
  // In 32-bit arithmetic this width × height × 4 wraps round to 4, which the small buffer would
  // satisfy. The size check has to notice the overflow and refuse.
  EXPECT_EQ(codificar_jpeg(p, 0xFFFFFFFFu, 0xFFFFFFFFu, false, 0, 90).error().texto, "Cuadro inválido");
}

// Each thumbnail pixel is the mean of its block of the full picture.
TEST(CodificarJpeg, ReductionAveragesBlocks) {
  // 960 × 16: left half black, right half white, reduced to 480 × 8: two pixels become one.
  std::vector<std::uint8_t> p(960 * 16 * 4);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 960; ++x) {
      // Even columns are 0 and odd ones 200, so a 2 × 2 block averages (0 + 200 + 0 + 200) / 4 =
      // 100. A reduction that merely picked one pixel per block would give 0 or 200.
      std::uint8_t v = (x % 2 == 0) ? 0 : 200;
      std::fill_n(&p[(y * 960 + x) * 4], 3, v);
    }
  auto r = codificar_jpeg(p, 960, 16, true, 480, 100);
  ASSERT_TRUE(r.has_value());
  auto d = decodificar_jpeg(r->bytes);
  ASSERT_EQ(d.ancho, 480);
  // A step of 97 leaves remainder 1 when divided by 3, so successive samples move through blue,
  // green and red instead of staying on one channel.
  for (std::size_t i = 0; i < d.bgr.size(); i += 97) EXPECT_NEAR(d.bgr[i], 100, 3) << i;
}

// A window system scripted by its fields: which window is in front, which process owns a window,
// which ones are hidden and what a capture returns. Tests read `capturadas` afterwards to learn
// which windows were asked for.
struct VentanasPantalla : plataforma::Ventanas {
  plataforma::IdVentana adelante = 0;
  std::map<plataforma::IdVentana, std::uint32_t> procesos;
  std::set<plataforma::IdVentana> ocultas;
  std::optional<plataforma::Cuadro> cuadro; // what every window draws; none: nothing at all
  std::vector<plataforma::IdVentana> capturadas;
  plataforma::IdVentana ventana_adelante() override { return adelante; }
  // A window is visible unless listed as hidden, and that includes id 0. The "no window" case
  // therefore passes only if buscar_ventana_juego turns down 0 by itself.
  bool visible(plataforma::IdVentana v) override { return !ocultas.contains(v); }
  // An unlisted window belongs to process 0, which stands for an unknown owner. Asking contains
  // first keeps operator[] from adding an entry for it.
  std::uint32_t proceso_de(plataforma::IdVentana v) override { return procesos.contains(v) ? procesos[v] : 0; }
  Resultado<plataforma::Cuadro> capturar(plataforma::IdVentana v, std::chrono::milliseconds) override {
    // Noted before the outcome is decided, so that a failed capture is recorded too.
    capturadas.push_back(v);
    if (!cuadro) return fallo(Clase::Espera, "nada");
    return *cuadro;
  }
  void preparar() override {}
  void soltar() override {}
  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(plataforma::IdVentana,
                                                                plataforma::CrearReceptor) override {
    return fallo("no recording here");
  }
};

TEST(BuscarVentanaJuego, OnlyTheWindowOfARunningGamesProgramCounts) {
  prueba::CarpetaTemporal t;
  fs::create_directories(t / "juegos" / "foo");
  fs::create_directories(t / "juegos" / "foobar");
  // The link leads to the same folder under another name. The program's path is given by its real
  // location, so a folder registered through the link matches only once the link is resolved.
  fs::create_directory_symlink(t / "juegos" / "foo", t / "enlace");
  const std::string sin_ventana = "No encontramos la ventana del juego: ponelo adelante y probá de nuevo.";
  const std::string no_es = "La ventana de adelante no es la de un juego abierto desde Velquora.";
  // One situation per row. `programa` is the path reported for the process, and `carpetas` are the
  // running games' folders by id. "The launcher" has a program path inside the game's folder, so
  // it can be refused only by its process id. The sibling row needs whole path components to be
  // compared: "juegos/foobar" starts with the text "juegos/foo" but lies outside that folder.
  struct Caso {
    const char* nombre;
    plataforma::IdVentana adelante;
    bool oculta;
    std::uint32_t pid;
    std::optional<fs::path> programa;
    std::map<std::string, fs::path> carpetas;
    std::string resultado; // the game id, or the error text
  } casos[] = {
      {"no window", 0, false, 50, t / "juegos/foo/juego", {{"foo", t / "juegos/foo"}}, sin_ventana},
      {"minimised", 9, true, 50, t / "juegos/foo/juego", {{"foo", t / "juegos/foo"}}, sin_ventana},
      {"no process", 9, false, 0, t / "juegos/foo/juego", {{"foo", t / "juegos/foo"}}, no_es},
      {"the launcher",
       9,
       false,
       static_cast<std::uint32_t>(::getpid()),
       t / "juegos/foo/juego",
       {{"foo", t / "juegos/foo"}},
       no_es},
      {"program unreadable", 9, false, 50, std::nullopt, {{"foo", t / "juegos/foo"}}, no_es},
      {"no game runs", 9, false, 50, t / "juegos/foo/juego", {}, no_es},
      {"a sibling folder with the same start",
       9,
       false,
       50,
       t / "juegos/foobar/juego",
       {{"foo", t / "juegos/foo"}},
       no_es},
      {"in a subfolder", 9, false, 50, t / "juegos/foo/bin/juego", {{"foo", t / "juegos/foo"}}, "foo"},
      {"folder with a trailing slash",
       9,
       false,
       50,
       t / "juegos/foo/juego",
       {{"foo", (t / "juegos/foo").string() + "/"}},
       "foo"},
      {"folder reached through a link", 9, false, 50, t / "juegos/foo/juego", {{"foo", t / "enlace"}}, "foo"},
      {"the other of two games",
       9,
       false,
       50,
       t / "juegos/foobar/juego",
       {{"foo", t / "juegos/foo"}, {"bar", t / "juegos/foobar"}},
       "bar"},
  };
  for (const auto& c : casos) {
    VentanasPantalla v;
    v.adelante = c.adelante;
    if (c.oculta) v.ocultas.insert(c.adelante);
    // Window 9 gets the row's process even where the front window is 0; that row must fail before
    // the owner matters.
    v.procesos[9] = c.pid;
    CarpetasJuegos carpetas;
    for (const auto& [id, carpeta] : c.carpetas) carpetas.insertar(id, carpeta);
    // The 0 says that no overlay is open, so the window in front is the one judged. The callback
    // replaces the system's lookup from process to program path, and nullopt means that the path
    // could not be read.
    auto r = buscar_ventana_juego(carpetas, v, 0,
                                  [&](std::uint32_t pid) { return pid == c.pid ? c.programa : std::nullopt; });
    // The id on success and the message on failure share one string, so a single comparison covers
    // both outcomes.
    EXPECT_EQ(r ? r->juego : r.error().texto, c.resultado) << c.nombre;
    if (r) {
      EXPECT_EQ(r->ventana, 9u) << c.nombre;
    }
  }

  // The open overlay is in front (a window of the launcher): the game is the window it opened over.
  struct ConOverlay {
    // `bajo_overlay` is the window the overlay was opened over, or 0 when it is closed. A
    // minimised game under an open overlay must give the "no window" message; falling back to the
    // window in front would give the "not a game" one.
    const char* nombre;
    plataforma::IdVentana bajo_overlay;
    bool juego_minimizado;
    std::string resultado;
  } con_overlay[] = {
      {"open over the game", 9, false, "foo"},
      {"open over a game since minimised", 9, true, sin_ventana},
      {"closed: the window in front counts", 0, false, no_es},
  };
  for (const auto& c : con_overlay) {
    VentanasPantalla v;
    // Window 20 belongs to this very process, as the launcher's overlay does, so it can't be taken
    // for a game.
    v.adelante = 20;
    v.procesos = {{9, 50}, {20, static_cast<std::uint32_t>(::getpid())}};
    if (c.juego_minimizado) v.ocultas.insert(9);
    CarpetasJuegos carpetas;
    carpetas.insertar("foo", t / "juegos/foo");
    auto r = buscar_ventana_juego(carpetas, v, c.bajo_overlay, [&](std::uint32_t pid) -> std::optional<fs::path> {
      if (pid == 50) return t / "juegos/foo/juego";
      return std::nullopt;
    });
    EXPECT_EQ(r ? r->juego : r.error().texto, c.resultado) << c.nombre;
    if (r) {
      EXPECT_EQ(r->ventana, 9u) << c.nombre;
    }
  }
}

// The whole road: the page reports the game to the overlay, the overlay's shortcut opens it over the game,
// and a screenshot taken from the open overlay (itself now in front) is of the game.
TEST(CapturaConOverlay, TakesTheGameTheOpenOverlayCovers) {
  prueba::CarpetaTemporal carpeta;
  ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta.ruta() / "caps").c_str(), 1);
  prueba::AppPrueba ap{carpeta.ruta()};
  // A real child process is needed because its program path is read from the system. The 30
  // seconds only have to outlast the test.
  prueba::ProgramaHijo juego({"sleep", "30"});
  ASSERT_GT(juego.pid(), 0);
  auto programa = plataforma::ruta_proceso(static_cast<std::uint32_t>(juego.pid()));
  ASSERT_TRUE(programa);
  auto& carpetas = ap.app.estados().registrar<CarpetasJuegos>();
  // The folder holding the `sleep` program plays the game's folder, which makes the child count as
  // a running game.
  carpetas.insertar("juego-x", programa->parent_path());
  prueba::PantallasFalsas pantallas;
  prueba::AtajosFalsos atajos;
  auto ventana = std::make_shared<prueba::VentanaFalsa>();
  auto& o = ap.app.estados().registrar<Overlay>(ventana, pantallas, atajos, [](auto, auto) {});
  iniciar_estado_capturas(ap.app, vista_del_overlay(ap.app));
  VentanasPantalla ventanas;
  constexpr plataforma::IdVentana kJuego = 9, kOverlay = 900;
  ventanas.procesos = {{kJuego, static_cast<std::uint32_t>(juego.pid())},
                       {kOverlay, static_cast<std::uint32_t>(::getpid())}};
  // A picture of 4 × 2 pixels with 4 bytes each, 32 bytes in all: enough for the encoder to accept
  // it.
  ventanas.cuadro = plataforma::Cuadro{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0x80)};
  TablaComandos tabla;
  registrar_pantalla(tabla, ventanas);
  registrar_juegos_overlay(tabla);
  registrar_ventana_overlay(tabla);

  ASSERT_EQ(prueba::json_de(prueba::llamar_comando(tabla, ap.app, "overlay_juego_iniciado",
                                                   {{"gameId", "juego-x"}, {"titulo", "X"}})),
            nullptr);
  // The order matters here. The game is the active window when the shortcut is pressed, which is
  // how the overlay learns what it covers; only afterwards does the overlay's own window move to
  // the front.
  pantallas.activa_ = kJuego;
  atajos.pulsar("overlay");
  ASSERT_TRUE(o.abierto);
  ventanas.adelante = kOverlay;
  auto item = prueba::json_de(prueba::llamar_comando(tabla, ap.app, "captura_pantalla"));
  EXPECT_EQ(item["juego"], "juego-x") << item;
  // Exactly one capture, and of window 9. Had the window in front been used, the list would hold
  // 900.
  EXPECT_EQ(ventanas.capturadas, std::vector<plataforma::IdVentana>{kJuego});

  // Closed, the window in front counts again: the launcher's own is no game.
  ASSERT_EQ(prueba::json_de(prueba::llamar_comando(tabla, ap.app, "overlay_cerrar")), nullptr);
  ventanas.adelante = kOverlay;
  EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, ap.app, "captura_pantalla")),
            "La ventana de adelante no es la de un juego abierto desde Velquora.");
  ::unsetenv("VELQUORA_CAPTURAS_DIR");
}

// Mean and largest difference between the decoded JPEG and the pattern the test window draws.
std::pair<double, int> diferencia_con_patron(const Decodificada& d) {
  // Expects d.bgr to hold the whole picture of ancho × alto. If the header could not be read the
  // sizes are 0, the loops don't run and the mean becomes 0 / 0, a NaN, which fails the callers'
  // "less than 2.0" check.
  long total = 0;
  int peor = 0;
  for (int y = 0; y < d.alto; ++y)
    for (int x = 0; x < d.ancho; ++x) {
      std::uint8_t esperado[3];
      prueba::pixel_de_prueba(x, y, esperado);
      for (int c = 0; c < 3; ++c) {
        int dif = std::abs(int(d.bgr[(std::size_t(y) * d.ancho + x) * 3 + c]) - int(esperado[c]));
        total += dif;
        peor = std::max(peor, dif);
      }
    }
  // Averaged over channel values, not pixels: a 640 × 400 picture has 768000 of them, so a mean
  // below 2.0 means a total difference below 1536000.
  return {double(total) / (double(d.ancho) * d.alto * 3), peor};
}

// Gives each test its own X server, window access, application and command table. Members are
// destroyed in reverse order, so `ventanas` goes before the server `x` it talks to; `ap` has to
// follow `carpeta`, whose path it is built from.
class PantallaX : public ::testing::Test {
protected:
  void SetUp() override {
    // When this fails, GoogleTest skips the test body but still runs TearDown, so the variable is
    // unset in either case.
    ASSERT_TRUE(x.listo()) << "Xvfb did not start";
    ventanas = plataforma::ventanas_de_pantalla(x.pantalla());
    ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta.ruta() / "caps").c_str(), 1);
    carpetas = &ap.app.estados().registrar<CarpetasJuegos>();
    registrar_pantalla(tabla, *ventanas);
  }
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }

  prueba::ServidorX x;
  std::unique_ptr<plataforma::Ventanas> ventanas;
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  // Owned by the application's state registry; this pointer is only a shortcut for the tests.
  CarpetasJuegos* carpetas = nullptr;
  TablaComandos tabla;
};

// The screenshot is of the game's own window, also where another window covers it: covered after an
// earlier picture, or already covered when its first picture is taken; and also where it reaches past
// the screen's edge.
TEST_F(PantallaX, TheWindowsPictureMatchesWhatItDrewEvenWhenCovered) {
  auto [juego, id] = prueba::ventana_de_prueba(x, 640, 400, "patron");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(ventanas->ventana_adelante(), id);
  EXPECT_EQ(ventanas->proceso_de(id), static_cast<std::uint32_t>(juego->pid()));
  EXPECT_TRUE(ventanas->visible(id));
  // Captures a window, sends the picture through JPEG at quality 90 and compares it with the
  // pattern. The mean catches a wrong or shifted picture, and the limit of 24 catches a small
  // damaged area that the mean would hide. An ASSERT in here leaves only the lambda, so the later
  // situations are still tried.
  auto comparar = [&](std::uint32_t ventana, const char* cuando) {
    auto cuadro = ventanas->capturar(ventana, std::chrono::seconds(5));
    ASSERT_TRUE(cuadro.has_value()) << cuadro.error().texto;
    ASSERT_EQ(cuadro->ancho, 640u);
    ASSERT_EQ(cuadro->alto, 400u);
    auto jpeg = codificar_jpeg(cuadro->pixeles, cuadro->ancho, cuadro->alto, false, 0, 90);
    ASSERT_TRUE(jpeg.has_value());
    auto [media, peor] = diferencia_con_patron(decodificar_jpeg(jpeg->bytes));
    EXPECT_LT(media, 2.0) << cuando;
    EXPECT_LE(peor, 24) << cuando;
    // Left off-screen, a game would lose page flipping and pay a copy for every frame.
    EXPECT_FALSE(prueba::fuera_de_pantalla(x, ventana)) << cuando;
  };
  // Called before the first capture, so that the first comparison goes through buffers prepared in
  // advance.
  ventanas->preparar();
  comparar(id, "alone, into the buffer made ready beforehand");
  auto tapa = prueba::ventana_de_prueba(x, 500, 300, "tapa");
  ASSERT_NE(tapa.second, 0u);
  comparar(id, "covered after an earlier picture");
  // A second window is needed because the first has already been captured. This one is covered
  // before anything has read it.
  auto [otro, otro_id] = prueba::ventana_de_prueba(x, 640, 400, "patron");
  auto otra_tapa = prueba::ventana_de_prueba(x, 500, 300, "tapa");
  comparar(otro_id, "covered before its first picture");
  auto [tercero, tercero_id] = prueba::ventana_de_prueba(x, 640, 400, "patron");
  prueba::mover(x, tercero_id, -300, -200);
  // The full 640 × 400 is still expected, including the part the screen does not show.
  comparar(tercero_id, "partly off the screen before its first picture");
  ventanas->soltar();
  // A capture after soltar has to work without another call to preparar.
  comparar(id, "after the capture side let go of its memory");
}

// A compositor holds every window off-screen already: its picture is read, also covered, and the window
// stays as the compositor keeps it.
TEST_F(PantallaX, AWindowAnotherProgramHoldsOffScreenIsReadAndLeftSo) {
  auto [juego, id] = prueba::ventana_de_prueba(x, 640, 400, "patron");
  ASSERT_NE(id, 0u);
  // A second connection to the same server plays the compositor, so its hold on the window is
  // separate from the one the capture side may take.
  auto* compositor = xcb_connect(x.pantalla().c_str(), nullptr);
  std::free(xcb_composite_query_version_reply(compositor, xcb_composite_query_version(compositor, 0, 4), nullptr));
  // The checked request is waited for, so the server has handled the redirection before the
  // capture, which uses another connection. XCB replies and errors are allocated with malloc and
  // freed by the caller; a null error means success.
  std::free(xcb_request_check(compositor,
                              xcb_composite_redirect_window_checked(compositor, id, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  auto tapa = prueba::ventana_de_prueba(x, 500, 300, "tapa");
  ASSERT_TRUE(prueba::fuera_de_pantalla(x, id));
  auto cuadro = ventanas->capturar(id, std::chrono::seconds(5));
  ASSERT_TRUE(cuadro.has_value()) << cuadro.error().texto;
  auto jpeg = codificar_jpeg(cuadro->pixeles, cuadro->ancho, cuadro->alto, false, 0, 90);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_LT(diferencia_con_patron(decodificar_jpeg(jpeg->bytes)).first, 2.0);
  EXPECT_TRUE(prueba::fuera_de_pantalla(x, id)) << "the compositor's hold is not ours to undo";
  // The server drops a client's redirections when its connection ends. If the window is then back
  // on screen, the capture left no hold of its own behind.
  xcb_disconnect(compositor);
  EXPECT_FALSE(prueba::fuera_de_pantalla(x, id));
}

TEST_F(PantallaX, AScreenshotWritesThreeFilesAndItsRecordAndAnnouncesIt) {
  auto [juego, id] = prueba::ventana_de_prueba(x, 1000, 333, "patron");
  ASSERT_NE(id, 0u);
  // The window is in front but its folder isn't registered yet, so the command must fail and send
  // no event.
  auto respuesta = prueba::llamar_comando(tabla, ap.app, "captura_pantalla");
  EXPECT_EQ(prueba::error_de(respuesta), "La ventana de adelante no es la de un juego abierto desde Velquora.");
  EXPECT_TRUE(ap.anfitrion.eventos.empty());

  // Registering the folder of the test program turns the same window into a game's window.
  carpetas->insertar("juego-x", prueba::programa_prueba("ventana_prueba").parent_path());
  respuesta = prueba::llamar_comando(tabla, ap.app, "captura_pantalla");
  auto item = prueba::json_de(respuesta);
  ASSERT_TRUE(item.contains("id")) << item;
  auto carpeta_juego = carpeta.ruta() / "caps" / "juego-x";
  std::set<std::string> archivos;
  for (auto& e : fs::directory_iterator(carpeta_juego)) archivos.insert(e.path().filename().string());
  const std::string cid = item["id"];
  EXPECT_EQ(archivos, (std::set<std::string>{cid + ".jpg", cid + "-mini.jpg", cid + ".json"}));
  EXPECT_EQ(item["tipo"], "captura");
  EXPECT_EQ(item["ancho"], 1000);
  EXPECT_EQ(item["alto"], 333);
  EXPECT_EQ(item["bytes"], fs::file_size(carpeta_juego / (cid + ".jpg")));
  EXPECT_EQ(item["miniaturaBytes"], fs::file_size(carpeta_juego / (cid + "-mini.jpg")));
  EXPECT_TRUE(item["duracionMs"].is_null());
  // std::stoull stops at the dash, leaving the id's leading number of milliseconds. The record's
  // time may be equal or later, not earlier.
  EXPECT_GE(item["creado"].get<std::uint64_t>(), std::stoull(cid));
  auto mini = decodificar_jpeg(prueba::leer(carpeta_juego / (cid + "-mini.jpg")));
  EXPECT_EQ(mini.ancho, 480);
  EXPECT_EQ(mini.alto, 160);
  auto leido = buscar_captura(ap.app, "juego-x", cid);
  ASSERT_TRUE(leido.has_value());
  // The record read back from disk must equal the command's answer, so the page and the library
  // see the same data.
  EXPECT_EQ(item_a_json(*leido), item);
  // One event in total: the refused attempt sent none and the successful one sent one.
  ASSERT_EQ(ap.anfitrion.eventos.size(), 1u);
  EXPECT_EQ(ap.anfitrion.eventos[0].carga, (Json{{"datos", item}, {"tipo", "captura"}}));

  // Two at once never share files.
  auto otra = prueba::json_de(prueba::llamar_comando(tabla, ap.app, "captura_pantalla"));
  EXPECT_NE(otra["id"], item["id"]);
}

} // namespace
