/*
 * Exercises the listing of shareable windows and monitors, the reading of ids the page sends, the
 * JPEG frame encoder and the commands that list and preview, all without a desktop. FuentesFalsas
 * answers with whatever windows, monitors and failures a test has set, and its grabar starts a
 * CapturaFalsa that plays the guion on its own thread. So a test fills in fuentes before it calls
 * a command, then reads origenes, opciones and detenidas to see what was asked for and what was
 * stopped. Encoded pictures are read back with leer_jpeg, which checks size, sampling and colour
 * from the bytes themselves.
 */
#include "app_prueba.h"
#include "medios/bgra_prueba.h"
#include "core/cripto.h"
#include "llamada_prueba.h"
#include "medios/compartir.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace vq;
using plataforma::Monitor;
using plataforma::OrigenCaptura;
using plataforma::Rectangulo;
using plataforma::VentanaSistema;
namespace fs = std::filesystem;

namespace {

// No process has this id (past the largest pid Linux hands out), so it stands for "the launcher" when the
// test process's own windows must pass.
constexpr std::uint32_t kPidAjeno = 0x7ffffff0;
// An owner other than the launcher whose program cannot be read: such a window is still listed,
// with an empty proceso.
constexpr std::uint32_t kPidInexistente = 0x7ffffff1;

// Windows carrying this id have a program that can really be looked up. In the command tests they
// also count as the launcher's own, since the commands run inside this process.
std::uint32_t pid_de_prueba() { return static_cast<std::uint32_t>(::getpid()); }

// A window that passes every condition of the list, so a test spoils just the field it is about. A
// pid of 0 stands for no known owner, and a missing title is kept apart from an empty one.
VentanaSistema ventana(plataforma::IdVentana id, std::optional<std::string> titulo, int ancho = 300, int alto = 200) {
  return {.id = id,
          .visible = true,
          .minimizada = false,
          .auxiliar = false,
          .pid = 0,
          .titulo = std::move(titulo),
          .marco = Rectangulo{10, 20, ancho, alto}};
}

// A capture on a thread of its own, as the desktop runs one: the receiver is made there, gets the frame the
// test set (if any) and lives until the capture is halted by it or stopped.
class CapturaFalsa : public plataforma::CapturaEnCurso {
public:
  // What the capture does once its receiver exists. A cuadro wins over cerrar; with neither, the
  // thread stays silent until it is stopped, like a window that draws nothing.
  struct Guion {
    std::optional<plataforma::Cuadro> cuadro;
    std::uint32_t relleno = 0; // bytes after each row, as a capture buffer's pitch adds
    bool cerrar = false;       // the window goes away before any frame
    std::size_t faltan = 0;    // bytes missing at the end of the buffer handed over
  };

  // Returns only once the thread has made the receiver, so whoever holds the capture knows crear
  // has already run.
  CapturaFalsa(plataforma::CrearReceptor crear, Guion guion, std::atomic<int>& detenidas) : detenidas_(detenidas) {
    std::promise<void> listo;
    auto hecho = listo.get_future();
    hilo_ = std::thread([this, crear = std::move(crear), guion = std::move(guion), &listo] {
      auto receptor = crear();
      listo.set_value();
      std::vector<std::uint8_t> buffer;
      if (guion.cuadro) {
        const auto& c = *guion.cuadro;
        // fila is the pixels of a row and paso the distance between rows: 640 pixels with a
        // relleno of 256 give 2560 and 2816. The gap stays 0xff, so a reader that takes fila for
        // the pitch picks up white.
        const std::size_t fila = std::size_t{c.ancho} * 4, paso = fila + guion.relleno;
        buffer.assign(paso * c.alto, 0xff);
        for (std::uint32_t y = 0; y < c.alto; ++y)
          std::copy_n(c.pixeles.data() + fila * y, fila, buffer.data() + paso * y);
        // The cut comes off the end, so it eats the last row's padding first and reaches pixels
        // only when faltan is larger than relleno.
        const auto entregados = std::span<const std::uint8_t>(buffer).first(buffer.size() - guion.faltan);
        receptor->al_cuadro({c.ancho, c.alto, static_cast<std::uint32_t>(paso), entregados, 0}, alto_);
      } else if (guion.cerrar) {
        // The stop flag is raised here as well, so the wait below ends at once whether or not the
        // receiver raised it.
        receptor->al_cerrar(alto_);
        alto_ = true;
      }
      // The receiver is destroyed on the thread that made it, and terminada_ turns true only after
      // that: whoever sees it true knows the receiver is gone. The condition is checked before
      // sleeping, so a halt raised during the frame needs no notification.
      std::unique_lock b(mutex_);
      cambio_.wait(b, [&] { return alto_.load(); });
      b.unlock();
      receptor.reset();
      terminada_ = true;
    });
    hecho.wait();
  }
  // A capture dropped without being stopped is stopped here, because destroying a std::thread that
  // is still joinable ends the process. After an explicit detener the thread is no longer
  // joinable, so the capture is not counted a second time.
  ~CapturaFalsa() override {
    if (hilo_.joinable()) (void)detener();
  }
  bool terminada() const override { return terminada_; }
  // The count goes up after the join, so a test that sees it knows the thread has finished and its
  // receiver has been destroyed.
  Hecho detener() override {
    parar();
    if (hilo_.joinable()) hilo_.join();
    ++detenidas_;
    return {};
  }
  // Raised under the mutex the thread waits with; otherwise the notification could fall between
  // its check of alto_ and its sleep, and the thread would never wake.
  void parar() override {
    std::lock_guard b(mutex_);
    alto_ = true;
    cambio_.notify_all();
  }

private:
  // Belongs to the FuentesFalsas that started the capture, which therefore has to outlive it.
  std::atomic<int>& detenidas_;
  std::atomic<bool> alto_{false};
  std::atomic<bool> terminada_{false};
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::thread hilo_;
};

// A desktop made of plain fields. Tests set them directly, between calls as well, and the next
// call answers with the new values.
class FuentesFalsas : public plataforma::Fuentes {
public:
  // Both lists are results rather than vectors so that a test can assign a failure in their place.
  Resultado<std::vector<VentanaSistema>> lista = std::vector<VentanaSistema>{};
  Resultado<std::vector<Monitor>> pantallas = std::vector<Monitor>{};
  CapturaFalsa::Guion guion;
  // When set, grabar refuses with this error before it looks at whether the source exists.
  std::optional<Error> rechazo;
  // One entry here and one in opciones for each call of grabar, refused calls included.
  std::vector<OrigenCaptura> origenes;
  std::vector<plataforma::OpcionesCaptura> opciones;
  // Captures stopped so far, whether by detener or by being dropped; refused ones never start and
  // are not counted.
  std::atomic<int> detenidas{0};

  Resultado<std::vector<VentanaSistema>> ventanas() override { return lista; }
  // An unknown id and a failed list give the same answer, so a window can be captured only while
  // lista holds it.
  Resultado<VentanaSistema> ventana(plataforma::IdVentana id) override {
    if (lista)
      for (const auto& v : *lista)
        if (v.id == id) return v;
    return fallo("BadWindow");
  }
  Resultado<std::vector<Monitor>> monitores() override { return pantallas; }
  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(const OrigenCaptura& origen,
                                                                plataforma::OpcionesCaptura o,
                                                                plataforma::CrearReceptor crear) override {
    // Noted before any refusal, which lets a test tell a source that was asked for and refused
    // from an id rejected before the capture was reached.
    origenes.push_back(origen);
    opciones.push_back(o);
    if (rechazo) return std::unexpected(*rechazo);
    // As the desktop refuses a source it does not have.
    if (origen.tipo == OrigenCaptura::Tipo::Monitor) {
      // The monitors' own failure comes first, since there is no count to compare with then.
      // Monitor numbers start at 1: with two monitors, 1 and 2 pass while 0 and 3 are refused.
      if (!pantallas) return std::unexpected(pantallas.error());
      if (origen.monitor == 0 || origen.monitor > pantallas->size())
        return fallo("no monitor " + std::to_string(origen.monitor) + " on this display");
    } else if (!ventana(origen.ventana)) {
      return fallo("BadWindow");
    }
    // The capture gets its own copy of the guion, so a test may set the next one without
    // disturbing a capture already running.
    return std::make_unique<CapturaFalsa>(std::move(crear), guion, detenidas);
  }
};

// One-pixel black and white squares: any resampling turns them gray.
std::vector<std::uint8_t> damero(std::uint32_t ancho, std::uint32_t alto) {
  // The fourth byte of each pixel stays 0 in black and white squares alike; only blue, green and
  // red change.
  std::vector<std::uint8_t> p(std::size_t{ancho} * alto * 4, 0);
  for (std::uint32_t y = 0; y < alto; ++y)
    for (std::uint32_t x = 0; x < ancho; ++x)
      if ((x + y) % 2) std::fill_n(p.data() + (std::size_t{y} * ancho + x) * 4, 3, 0xff);
  return p;
}

// What leer_jpeg found. Bytes that do not decode leave gris empty, and a missing frame header
// leaves base false and the sampling factors 0, so the expectations fail without a separate error.
struct Jpeg {
  int ancho = 0, alto = 0;
  bool base = false;              // a baseline frame (SOF0)
  int luma_h = 0, luma_v = 0;     // the first component's sampling factors
  std::vector<std::uint8_t> gris; // decoded, one byte a pixel
  std::array<int, 3> centro{};    // the middle pixel's blue, green and red
};

// Reads the frame header by hand, so the sampling is the file's own and not the decoder's reading of it.
Jpeg leer_jpeg(std::string_view bytes) {
  Jpeg j;
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  tjhandle h = tjInitDecompress();
  int sub = 0, color = 0;
  // Decoded twice from the same bytes: once to gray for luma and contrast, once to colour for the
  // middle pixel alone. In a 320x180 picture that pixel is row 90, column 160, at byte (90 * 320 +
  // 160) * 3 = 86880.
  if (tjDecompressHeader3(h, d, bytes.size(), &j.ancho, &j.alto, &sub, &color) == 0) {
    j.gris.resize(static_cast<std::size_t>(j.ancho) * j.alto);
    if (tjDecompress2(h, d, bytes.size(), j.gris.data(), j.ancho, 0, j.alto, TJPF_GRAY, 0) != 0) j.gris.clear();
    std::vector<std::uint8_t> bgr(j.gris.size() * 3);
    if (tjDecompress2(h, d, bytes.size(), bgr.data(), j.ancho, 0, j.alto, TJPF_BGR, 0) == 0) {
      const auto* p = bgr.data() + (static_cast<std::size_t>(j.alto / 2) * j.ancho + j.ancho / 2) * 3;
      j.centro = {p[0], p[1], p[2]};
    }
  }
  tjDestroy(h);
  // Starts past the two-byte start marker and goes from segment to segment. A segment's length
  // counts its own two bytes but not the two of the marker, hence the 2 + largo: a length of 16 at
  // offset 2 leads to offset 20. The walk stops at the first frame header, 0xc0 for baseline or
  // 0xc2 for progressive, before the compressed data, where this stepping no longer holds.
  for (std::size_t i = 2; i + 9 < bytes.size();) {
    if (d[i] != 0xff) break;
    const unsigned marca = d[i + 1];
    const std::size_t largo = (std::size_t{d[i + 2]} << 8) | d[i + 3];
    if (marca == 0xc0 || marca == 0xc2) {
      j.base = marca == 0xc0;
      // One byte holds both factors, the horizontal in the high half: 0x22 means luma is sampled
      // twice as densely as chroma each way, when chroma's own factors are 1, and 0x11 means
      // equally.
      j.luma_h = d[i + 11] >> 4;
      j.luma_v = d[i + 11] & 0x0f;
      break;
    }
    i += 2 + largo;
  }
  return j;
}

// How far neighbouring pixels differ on average: about 255 for a surviving checker, near 0 once blurred.
double contraste(const Jpeg& j) {
  double suma = 0;
  std::size_t n = 0;
  for (int y = 0; y < j.alto; ++y)
    for (int x = 0; x + 1 < j.ancho; ++x, ++n)
      suma += std::abs(int{j.gris[static_cast<std::size_t>(y) * j.ancho + x]} -
                       int{j.gris[static_cast<std::size_t>(y) * j.ancho + x + 1]});
  // Only horizontal neighbours count, so a picture one pixel wide has no pairs and gives 0 instead
  // of dividing by zero.
  return n ? suma / static_cast<double>(n) : 0;
}

// The running test binary, the one program whose path and owner the tests can know for sure. Its
// folder stands in for a game's.
fs::path programa_de_prueba() { return *plataforma::ruta_proceso(pid_de_prueba()); }

} // namespace

// ---- the list ----------------------------------------------------------------------------------------------

TEST(ListarFuentes, OffersOnlyWindowsAUserWorksInThatAreNotOurs) {
  struct Caso {
    const char* que;
    VentanaSistema v;
    bool listada;
  };
  // Takes the window by value and returns the changed copy, so each row of the table below starts
  // from a fresh one.
  auto con = [](VentanaSistema v, auto cambio) {
    cambio(v);
    return v;
  };
  // Each row that must be left out differs from a listable window in a single respect, so a
  // failure points at one condition. The sizes sit on both sides of the limits: 120x80 is still
  // listed, while 119 wide or 79 high is not. The blank title includes U+3000, a space outside
  // ASCII.
  const Caso casos[] = {
      {"plain", ventana(1, "Editor"), true},
      {"blank title", ventana(2, " \t\u3000 "), false},
      {"empty title", ventana(3, ""), false},
      {"no title", ventana(4, std::nullopt), false},
      {"spaces kept", ventana(5, "  hola  "), true},
      {"119 wide", ventana(6, "Angosta", 119, 200), false},
      {"79 high", ventana(7, "Baja", 300, 79), false},
      {"exactly 120x80", ventana(8, "Justa", 120, 80), true},
      {"no frame", con(ventana(9, "Sin marco"), [](auto& v) { v.marco.reset(); }), false},
      {"not visible", con(ventana(10, "Oculta"), [](auto& v) { v.visible = false; }), false},
      {"minimised", con(ventana(11, "Minimizada"), [](auto& v) { v.minimizada = true; }), false},
      {"auxiliary", con(ventana(12, "Menú"), [](auto& v) { v.auxiliar = true; }), false},
      {"own pid", con(ventana(13, "Velquora"), [](auto& v) { v.pid = 4242; }), false},
      {"other pid", con(ventana(14, "Otra"), [](auto& v) { v.pid = kPidInexistente; }), true},
  };
  FuentesFalsas fuentes;
  fuentes.lista = std::vector<VentanaSistema>{};
  for (const auto& c : casos) fuentes.lista->push_back(c.v);
  CarpetasJuegos carpetas;
  // 4242 plays the launcher here, which is why the row with that pid must vanish although nothing
  // else about it is wrong.
  auto lista = listar_fuentes(fuentes, carpetas, 4242);
  ASSERT_TRUE(lista.has_value()) << lista.error().texto;
  std::vector<std::string> ids;
  for (const auto& f : *lista) ids.push_back(f.id);
  std::vector<std::string> esperados;
  for (const auto& c : casos)
    if (c.listada) esperados.push_back(std::to_string(c.v.id));
  // Compares the order too: ids 1, 5, 8 and 14, as the desktop gave them. The loop after it
  // repeats the check row by row only to name the row that went wrong.
  EXPECT_EQ(ids, esperados);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(std::ranges::count(ids, std::to_string(c.v.id)), c.listada ? 1 : 0);
  }
  // The second entry is window 5, whose title must keep its outer spaces: blanks decide whether a
  // window is listed but are not trimmed away.
  const auto& espacios = (*lista)[1];
  EXPECT_EQ(espacios.titulo, "  hola  ");
  EXPECT_EQ(espacios.tipo, "ventana");
  EXPECT_EQ(espacios.ancho, 300u);
  EXPECT_EQ(espacios.alto, 200u);
  // A window without an owner gives no program, and an owner whose program cannot be read gives none either.
  EXPECT_EQ((*lista)[0].proceso, "");
  // With no monitors set, the last entry is window 14, the one owned by kPidInexistente.
  EXPECT_EQ(lista->back().proceso, "");
  EXPECT_FALSE(lista->back().juego);
}

TEST(ListarFuentes, WindowsInStackOrderThenMonitorsByPosition) {
  FuentesFalsas fuentes;
  // The ids are neither ascending nor descending, so a list sorted by id or by title would not
  // match.
  fuentes.lista = std::vector<VentanaSistema>{ventana(30, "Abajo"), ventana(10, "Medio"), ventana(20, "Arriba")};
  // A monitor is titled by its number, and its model name travels in proceso; the second one has
  // no name and leaves that field empty.
  fuentes.pantallas = std::vector<Monitor>{{1, "DELL U2720Q", {0, 0, 2560, 1440}}, {2, "", {2560, 0, 1920, 1080}}};
  CarpetasJuegos carpetas;
  auto lista = listar_fuentes(fuentes, carpetas, kPidAjeno);
  ASSERT_TRUE(lista.has_value()) << lista.error().texto;
  std::vector<Json> vistos;
  for (const auto& f : *lista) vistos.push_back(fuente_a_json(f));
  const std::vector<Json> esperados = {
      {{"tipo", "ventana"},
       {"id", "30"},
       {"titulo", "Abajo"},
       {"proceso", ""},
       {"juego", false},
       {"ancho", 300},
       {"alto", 200}},
      {{"tipo", "ventana"},
       {"id", "10"},
       {"titulo", "Medio"},
       {"proceso", ""},
       {"juego", false},
       {"ancho", 300},
       {"alto", 200}},
      {{"tipo", "ventana"},
       {"id", "20"},
       {"titulo", "Arriba"},
       {"proceso", ""},
       {"juego", false},
       {"ancho", 300},
       {"alto", 200}},
      {{"tipo", "monitor"},
       {"id", "1"},
       {"titulo", "Monitor 1"},
       {"proceso", "DELL U2720Q"},
       {"juego", false},
       {"ancho", 2560},
       {"alto", 1440}},
      {{"tipo", "monitor"},
       {"id", "2"},
       {"titulo", "Monitor 2"},
       {"proceso", ""},
       {"juego", false},
       {"ancho", 1920},
       {"alto", 1080}},
  };
  ASSERT_EQ(vistos.size(), esperados.size());
  // Compared as text: the page reads the keys in this order.
  for (std::size_t i = 0; i < vistos.size(); ++i) EXPECT_EQ(vistos[i].dump(), esperados[i].dump());
}

TEST(ListarFuentes, GameWindowsAreTheOnesWhoseProgramLiesInARunningGamesFolder) {
  const auto programa = programa_de_prueba();
  prueba::CarpetaTemporal otra;
  // The last case drops two letters from the program's folder. For a program in /x/build the
  // game's folder would be /x/bui, which begins the same text but is not a folder above it, so
  // paths have to be compared part by part and not as strings.
  struct Caso {
    const char* que;
    std::map<std::string, fs::path> juegos;
    bool juego;
  } casos[] = {
      {"no game runs", {}, false},
      {"the program's folder", {{"g1", programa.parent_path()}}, true},
      {"a folder above it", {{"g1", otra.ruta()}, {"g2", programa.parent_path().parent_path()}}, true},
      {"another folder", {{"g1", otra.ruta()}}, false},
      {"a name the folder's only starts",
       {{"g1", programa.parent_path().string().substr(0, programa.parent_path().string().size() - 2)}},
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    FuentesFalsas fuentes;
    // The window belongs to this very process so that its program can be found; kPidAjeno is then
    // passed as the launcher's pid, or the window would be left out as the launcher's own.
    auto propia = ventana(7, "Juego");
    propia.pid = pid_de_prueba();
    fuentes.lista = std::vector<VentanaSistema>{propia};
    CarpetasJuegos carpetas;
    for (const auto& [id, carpeta] : c.juegos) carpetas.insertar(id, carpeta);
    auto lista = listar_fuentes(fuentes, carpetas, kPidAjeno);
    ASSERT_TRUE(lista.has_value()) << lista.error().texto;
    ASSERT_EQ(lista->size(), 1u);
    EXPECT_EQ((*lista)[0].proceso, programa.filename().string());
    EXPECT_EQ((*lista)[0].juego, c.juego);
  }
}

TEST(ListarFuentes, EitherEnumerationFailingFailsTheWholeList) {
  FuentesFalsas fuentes;
  fuentes.lista = std::vector<VentanaSistema>{ventana(1, "Uno")};
  fuentes.pantallas = fallo("Sin monitores: RandR no responde");
  CarpetasJuegos carpetas;
  EXPECT_EQ(listar_fuentes(fuentes, carpetas, kPidAjeno).error().texto, "Sin monitores: RandR no responde");
  fuentes.pantallas = std::vector<Monitor>{};
  fuentes.lista = fallo("No se pudo listar las ventanas");
  EXPECT_EQ(listar_fuentes(fuentes, carpetas, kPidAjeno).error().texto, "No se pudo listar las ventanas");
  // Finding nothing to share is a success with an empty list, unlike either failure above.
  fuentes.lista = std::vector<VentanaSistema>{};
  auto vacia = listar_fuentes(fuentes, carpetas, kPidAjeno);
  ASSERT_TRUE(vacia.has_value());
  EXPECT_TRUE(vacia->empty());
}

// ---- ids from the page -------------------------------------------------------------------------------------

TEST(IdsDeFuente, MonitorNumbersAreUnsignedDecimalWithAnOptionalPlus) {
  // The range is that of an unsigned 64-bit number: 2^64 - 1 is read and one more is refused
  // instead of wrapping around to 0. Leading zeros do not change the base, so 007 is 7.
  const struct {
    const char* id;
    std::optional<std::uint64_t> n;
  } casos[] = {
      {"1", 1},
      {"+2", 2},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1x", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"-5", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"0x1", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : casos) {
    auto r = leer_monitor(c.id);
    // 999 is no case's expected number, so an id refused by mistake shows up as an ordinary
    // mismatch that names the id.
    if (c.n) EXPECT_EQ(r.value_or(999), *c.n) << '"' << c.id << '"';
    else EXPECT_EQ(r.error().texto, "Monitor inválido") << '"' << c.id << '"';
  }
}

TEST(IdsDeFuente, WindowIdsAreSignedDecimal) {
  // The limit is that of a signed 64-bit number: 2^63 - 1 passes and 2^63 does not, though monitor
  // ids go further. A negative id is read and converted to IdVentana; it names no window, so it
  // fails later, at the capture, and not here.
  const struct {
    const char* id;
    std::optional<plataforma::IdVentana> n;
  } casos[] = {
      {"4194305", 4194305},
      {"+12", 12},
      {"-5", static_cast<plataforma::IdVentana>(-5)},
      {"-0", 0},
      {"9223372036854775807", 9223372036854775807ull},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"1x", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : casos) {
    auto r = leer_ventana(c.id);
    if (c.n) EXPECT_EQ(r.value_or(999), *c.n) << '"' << c.id << '"';
    else EXPECT_EQ(r.error().texto, "Ventana inválida") << '"' << c.id << '"';
  }
}

// ---- the frame encoder ---------------------------------------------------------------------------------------

TEST(CodificarCuadro, BoundedSizeNeverEnlargedWithEvenSides) {
  // The picture fits a 16:9 box alto_max high, so the width can be what limits it: 3440x1440 at
  // 1080 is brought to 1920 wide, and 1440 * 1920 / 3440 = 803.7 gives 804. A tall 1080x1920 is
  // limited by height and gets 607.5, so 608. A frame that already fits only loses its odd row or
  // column, as 1279x719 does, and no side falls below 2.
  const struct {
    std::uint32_t ancho, alto, alto_max, sale_ancho, sale_alto;
  } casos[] = {
      {1920, 1080, 180, 320, 180},
      {1366, 768, 180, 320, 180},
      {800, 600, 180, 240, 180},
      {640, 480, 180, 240, 180},
      {2560, 1440, 1080, 1920, 1080},
      {3440, 1440, 1080, 1920, 804},
      {1080, 1920, 1080, 608, 1080},
      {1280, 720, 1080, 1280, 720},
      {1279, 719, 1080, 1278, 718},
      {1, 1, 1080, 2, 2},
      {3, 5, 1080, 2, 4},
      {1920, 1080, 720, 1280, 720},
      {1920, 1080, 360, 640, 360},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.ancho << "x" << c.alto << " to " << c.alto_max);
    // Blue, green and red all differ, so exchanged channels show in the middle pixel. Their luma
    // is 0.299 * 220 + 0.587 * 160 + 0.114 * 40 = 164.3, inside the 4 allowed around 165.
    auto pixeles = prueba::liso(c.ancho, c.alto, 40, 160, 220, 0);
    auto jpeg = codificar_cuadro(pixeles, c.ancho, c.alto, c.alto_max, 80);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().texto;
    // Exactly one picture, nothing after its end: the frames before it were larger.
    EXPECT_TRUE(jpeg->starts_with("\xff\xd8") && jpeg->ends_with("\xff\xd9"));
    auto j = leer_jpeg(*jpeg);
    EXPECT_EQ(j.ancho, static_cast<int>(c.sale_ancho));
    EXPECT_EQ(j.alto, static_cast<int>(c.sale_alto));
    ASSERT_FALSE(j.gris.empty());
    // The colour's luma, 0.299 R + 0.587 G + 0.114 B; a frame scaled as garbage would not keep it.
    EXPECT_NEAR(j.gris[j.gris.size() / 2], 165, 4);
    // Below one 16-pixel block the encoder's halved chroma strays further from any colour.
    if (c.sale_ancho >= 16 && c.sale_alto >= 16) {
      EXPECT_NEAR(j.centro[0], 40, 6);
      EXPECT_NEAR(j.centro[1], 160, 6);
      EXPECT_NEAR(j.centro[2], 220, 6);
    }
  }
}

TEST(CodificarCuadro, AFrameThatKeepsItsSizeIsEncodedFromItsOwnPixels) {
  // At the same quality a one-pixel checker keeps its contrast unless it was resampled on the way.
  const struct {
    // With a limit of 1080 only 2560x1440 has to shrink. 1282x722 is kept although neither side is
    // a multiple of 16, so the incomplete blocks at its edges must not lead to a resize.
    std::uint32_t ancho, alto;
    bool intacto;
  } casos[] = {{1280, 720, true}, {640, 360, true}, {1282, 722, true}, {2560, 1440, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.ancho << "x" << c.alto);
    auto jpeg = codificar_cuadro(damero(c.ancho, c.alto), c.ancho, c.alto, 1080, 95);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().texto;
    const auto j = leer_jpeg(*jpeg);
    if (c.intacto) EXPECT_GT(contraste(j), 200);
    else EXPECT_LT(contraste(j), 40);
  }
}

TEST(CodificarCuadro, BaselineWithChromaHalvedBelowQuality90) {
  // Sampling changes exactly between 89 and 90. Each quality runs at both heights because 180
  // resizes the 640x360 frame to 320x180 and 1080 keeps it, and the two have to agree.
  const struct {
    std::uint8_t calidad;
    int luma;
  } casos[] = {{1, 2}, {70, 2}, {80, 2}, {89, 2}, {90, 1}, {100, 1}};
  for (const auto& c : casos) {
    for (std::uint32_t alto_max : {180u, 1080u}) {
      SCOPED_TRACE(testing::Message() << "q" << int{c.calidad} << " alto " << alto_max);
      auto jpeg = codificar_cuadro(prueba::liso(640, 360, 1, 2, 3, 0), 640, 360, alto_max, c.calidad);
      ASSERT_TRUE(jpeg.has_value()) << jpeg.error().texto;
      const auto j = leer_jpeg(*jpeg);
      EXPECT_TRUE(j.base);
      EXPECT_EQ(j.luma_h, c.luma);
      EXPECT_EQ(j.luma_v, c.luma);
    }
  }
}

TEST(CodificarCuadro, BytesThatDoNotFillTheFrameAreRefused) {
  // Extra bytes at the end are accepted, a missing one is not, on the kept and on the resized path
  // alike. A side of 0 needs no bytes at all, so 64 would cover it and it has to be refused for
  // itself. In 32 bits the last size times 4 would wrap to 4, which 64 bytes would cover as well.
  const struct {
    std::uint32_t ancho, alto, alto_max;
    std::size_t bytes;
    bool bien;
  } casos[] = {
      {1280, 720, 1080, 1280 * 720 * 4 - 1, false},  // kept size: encoded as it is
      {1920, 1080, 180, 1920 * 1080 * 4 - 4, false}, // resized
      {1280, 720, 1080, 1280 * 720 * 4 + 9, true},
      {1920, 1080, 180, 1920 * 1080 * 4 + 9, true},
      {0, 720, 180, 64, false},
      {720, 0, 180, 64, false},
      {4294967295u, 4294967295u, 180, 64, false}, // the product does not wrap around into a fit
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.ancho << "x" << c.alto << " with " << c.bytes);
    std::vector<std::uint8_t> pixeles(c.bytes, 90);
    auto jpeg = codificar_cuadro(pixeles, c.ancho, c.alto, c.alto_max, 80);
    if (c.bien) EXPECT_TRUE(jpeg.has_value());
    else EXPECT_EQ(jpeg.error().texto, "Cuadro inválido");
  }
}

TEST(CodificarCuadro, TwoThreadsAlternatingSizesGetTheSameBytesAsOne) {
  // Each thread keeps its encoder and resizer between frames; a size change must not reuse a stale one.
  const struct {
    // Neighbours in this list differ in source size, output size or quality, so every step makes a
    // thread change its setup.
    std::uint32_t ancho, alto, alto_max;
    std::uint8_t calidad;
  } cuadros[] = {{1920, 1080, 720, 80},
                 {1280, 720, 720, 80},
                 {800, 600, 180, 70},
                 {1920, 1080, 1080, 90},
                 {1366, 768, 720, 78}};
  std::vector<std::vector<std::uint8_t>> pixeles;
  std::vector<std::string> esperados;
  for (const auto& c : cuadros) {
    pixeles.push_back(damero(c.ancho, c.alto));
    // The reference bytes come from this thread alone, before the others start; afterwards both
    // vectors are only read, so the threads share them without a lock.
    esperados.push_back(codificar_cuadro(pixeles.back(), c.ancho, c.alto, c.alto_max, c.calidad).value());
  }
  std::atomic<int> distintos{0};
  auto trabajar = [&](std::size_t desde) {
    // Three rounds of the five frames, 15 for each thread. Starting at 0 and at 2 keeps the two
    // out of step, so they tend to work on different sizes at the same time.
    for (std::size_t i = 0; i < 3 * std::size(cuadros); ++i) {
      const auto k = (desde + i) % std::size(cuadros);
      const auto& c = cuadros[k];
      // Mismatches are counted and judged after both joins, and a failed encoding counts as one
      // too.
      if (codificar_cuadro(pixeles[k], c.ancho, c.alto, c.alto_max, c.calidad) != esperados[k]) ++distintos;
    }
  };
  std::thread a(trabajar, 0), b(trabajar, 2);
  a.join();
  b.join();
  EXPECT_EQ(distintos, 0);
}

// ---- the commands --------------------------------------------------------------------------------------------

class ComandosCompartir : public testing::Test {
protected:
  ComandosCompartir() {
    // The commands find the game folders in the app's state, so a test adds them through this
    // pointer and the next call sees them.
    carpetas = &ap.app.estados().registrar<CarpetasJuegos>();
    registrar_fuentes_compartir(tabla, fuentes);
  }
  Respuesta vista(const std::string& tipo, const std::string& id) {
    return prueba::llamar_comando(tabla, ap.app, "pantalla_vista", Json{{"tipo", tipo}, {"id", id}});
  }

  // The order matters: ap is built from carpeta's path, and members are destroyed in reverse, so
  // the commands in tabla go before the fuentes they were registered with, and the app before its
  // folder.
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  CarpetasJuegos* carpetas = nullptr;
  FuentesFalsas fuentes;
  TablaComandos tabla;
};

TEST_F(ComandosCompartir, TheListLeavesOutTheLaunchersOwnWindowsEvenInAGameFolder) {
  const auto programa = programa_de_prueba();
  auto propia = ventana(5, "Velquora");
  propia.pid = pid_de_prueba();
  auto otra = ventana(6, "Terminal");
  otra.pid = kPidInexistente;
  fuentes.lista = std::vector<VentanaSistema>{propia, otra};
  fuentes.pantallas = std::vector<Monitor>{{1, "", {0, 0, 1600, 1000}}};
  // Makes the launcher's own program count as a game's, so its window stays out because of its pid
  // even when the folder would mark it as a game.
  carpetas->insertar("g", programa.parent_path());
  const auto lista = prueba::json_de(prueba::llamar_comando(tabla, ap.app, "pantalla_fuentes"));
  ASSERT_TRUE(lista.is_array()) << lista.dump();
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].dump(), R"({"tipo":"ventana","id":"6","titulo":"Terminal","proceso":"","juego":false,)"
                             R"("ancho":300,"alto":200})");
  EXPECT_EQ(lista[1]["titulo"], "Monitor 1");

  fuentes.lista = fallo("Sin pantalla");
  EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, ap.app, "pantalla_fuentes")), "Sin pantalla");
}

TEST_F(ComandosCompartir, APreviewIsOneFrameAsBase64JpegAndTheCaptureIsStopped) {
  // Left half red, right half green, rows padded with white: a frame read at the wrong pitch shows it.
  plataforma::Cuadro cuadro{640, 480, prueba::liso(640, 480, 0, 0, 255, 0)};
  // Paints the right half green over the red. The edge at column 320 lands at 120 once the 640x480
  // frame is brought to 240x180, so columns 40 and 200 read below lie well inside each half.
  for (std::uint32_t y = 0; y < 480; ++y)
    for (std::uint32_t x = 320; x < 640; ++x) {
      auto* p = cuadro.pixeles.data() + (std::size_t{y} * 640 + x) * 4;
      p[1] = 255;
      p[2] = 0;
    }
  // Rows are 2560 bytes of pixels and 256 of padding. Read as if they were packed, each row would
  // slip 64 pixels further than the one before, which is why rows near the top, middle and bottom
  // are all checked.
  fuentes.guion = {.cuadro = cuadro, .relleno = 256, .cerrar = false, .faltan = 0};
  auto v = ventana(0x2a00007, "Juego");
  v.pid = kPidInexistente;
  fuentes.lista = std::vector<VentanaSistema>{v};
  fuentes.pantallas = std::vector<Monitor>{{1, "", {0, 0, 1920, 1080}}, {2, "", {1920, 0, 640, 480}}};

  // 44040199 is 0x2a00007 in decimal, and the plus sign before the 2 is one the monitor ids allow.
  for (auto [tipo, id] : {std::pair{"ventana", "44040199"}, std::pair{"monitor", "+2"}}) {
    SCOPED_TRACE(tipo);
    const auto texto = prueba::json_de(vista(tipo, id));
    ASSERT_TRUE(texto.is_string()) << texto.dump();
    const auto jpeg = base64_estricto(texto.get<std::string>(), false);
    ASSERT_TRUE(jpeg.has_value());
    const auto j = leer_jpeg(*jpeg);
    EXPECT_EQ(j.ancho, 240);
    EXPECT_EQ(j.alto, 180);
    EXPECT_EQ(j.luma_h, 2);
    ASSERT_EQ(j.gris.size(), 240u * 180u);
    // Red's and green's luma, in the top and bottom rows alike.
    for (int y : {2, 90, 177}) {
      EXPECT_NEAR(j.gris[static_cast<std::size_t>(y) * 240 + 40], 76, 8) << y;
      EXPECT_NEAR(j.gris[static_cast<std::size_t>(y) * 240 + 200], 150, 8) << y;
    }
  }
  ASSERT_EQ(fuentes.origenes.size(), 2u);
  EXPECT_EQ(fuentes.origenes[0].tipo, OrigenCaptura::Tipo::Ventana);
  EXPECT_EQ(fuentes.origenes[0].ventana, 0x2a00007u);
  EXPECT_EQ(fuentes.origenes[1].tipo, OrigenCaptura::Tipo::Monitor);
  EXPECT_EQ(fuentes.origenes[1].monitor, 2u);
  for (const auto& o : fuentes.opciones) EXPECT_TRUE(o.cursor);
  // One stop for each preview, already counted when the answer arrives: a preview leaves no
  // capture running behind it.
  EXPECT_EQ(fuentes.detenidas, 2);
}

TEST_F(ComandosCompartir, NoFrameIsSinVistaPreviaAfterTheCaptureStopped) {
  fuentes.pantallas = std::vector<Monitor>{{1, "", {0, 0, 1920, 1080}}};
  // In the short frame each row is 64 * 4 + 8 = 264 bytes, 16896 in all. The last row's pixels end
  // at byte 16888, and taking 9 away leaves 16887, one too few; taking only the 8 of padding would
  // leave every pixel in place.
  const struct {
    const char* que;
    CapturaFalsa::Guion guion;
  } casos[] = {
      {"the window went away", {.cuadro = std::nullopt, .relleno = 0, .cerrar = true, .faltan = 0}},
      {"a frame shorter than its rows",
       {.cuadro = plataforma::Cuadro{64, 64, prueba::liso(64, 64, 1, 2, 3, 0)},
        .relleno = 8,
        .cerrar = false,
        .faltan = 9}},
      // Last: it waits out the whole limit.
      {"nothing drawn", {.cuadro = std::nullopt, .relleno = 0, .cerrar = false, .faltan = 0}},
  };
  int detenidas = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    fuentes.guion = c.guion;
    EXPECT_EQ(prueba::error_de(vista("monitor", "1")), "Sin vista previa");
    // The capture is stopped on the failing paths too, including the one where no frame ever came.
    EXPECT_EQ(fuentes.detenidas, ++detenidas);
  }
  // A source that draws again afterwards previews as before.
  fuentes.guion = {.cuadro = plataforma::Cuadro{64, 64, prueba::liso(64, 64, 1, 2, 3, 0)},
                   .relleno = 0,
                   .cerrar = false,
                   .faltan = 0};
  EXPECT_TRUE(prueba::json_de(vista("monitor", "1")).is_string());
  EXPECT_EQ(fuentes.detenidas, ++detenidas);
}

TEST_F(ComandosCompartir, IdsTheSourcesDoNotHaveFailWithTheCapturesOwnText) {
  auto propia = ventana(5, "Velquora");
  propia.pid = pid_de_prueba();
  fuentes.lista = std::vector<VentanaSistema>{propia, ventana(6, "Otra")};
  fuentes.pantallas = std::vector<Monitor>{{1, "", {0, 0, 1920, 1080}}, {2, "", {1920, 0, 1920, 1080}}};
  // capturada separates the two kinds of refusal: text that is not a number never reaches the
  // capture, while a well-formed id of something absent does and brings back the capture's words.
  // 4294967297 is 2^32 + 1, which cut to 32 bits would be monitor 1, so it is refused beforehand
  // with the same wording. The type juego takes the window's path.
  const struct {
    const char* tipo;
    const char* id;
    const char* texto;
    bool capturada; // the capture was asked for the source
  } casos[] = {
      {"monitor", "", "Monitor inválido", false},
      {"monitor", "1x", "Monitor inválido", false},
      {"monitor", "+", "Monitor inválido", false},
      {"monitor", "18446744073709551616", "Monitor inválido", false},
      {"monitor", "0", "no monitor 0 on this display", true},
      {"monitor", "3", "no monitor 3 on this display", true},
      // Past 32 bits it must not wrap around to monitor 1.
      {"monitor", "4294967297", "no monitor 4294967297 on this display", false},
      {"ventana", "abc", "Ventana inválida", false},
      {"ventana", "", "Ventana inválida", false},
      {"ventana", "-5", "BadWindow", true},
      {"ventana", "7", "BadWindow", true},
      {"juego", "7", "BadWindow", true},
  };
  for (const auto& c : casos) {
    const auto antes = fuentes.origenes.size();
    EXPECT_EQ(prueba::error_de(vista(c.tipo, c.id)), c.texto) << c.tipo << " \"" << c.id << '"';
    EXPECT_EQ(fuentes.origenes.size(), antes + (c.capturada ? 1 : 0)) << c.tipo << " \"" << c.id << '"';
  }

  // These failures come from the desktop for ids that are otherwise good, and their text must
  // reach the page unchanged.
  fuentes.pantallas = fallo("RandR no responde");
  EXPECT_EQ(prueba::error_de(vista("monitor", "1")), "RandR no responde");
  fuentes.rechazo = Error{Clase::General, "La ventana no se puede capturar"};
  EXPECT_EQ(prueba::error_de(vista("ventana", "6")), "La ventana no se puede capturar");
  // Every capture in this test was refused before it started, so there was nothing to stop.
  EXPECT_EQ(fuentes.detenidas, 0);
}

// Leaving out the launcher's windows is a rule of the list alone: a preview asked for by id goes
// straight to the capture, which has the window.
TEST_F(ComandosCompartir, TheLaunchersOwnWindowPreviewsThoughNotListed) {
  auto propia = ventana(5, "Velquora");
  propia.pid = pid_de_prueba();
  fuentes.lista = std::vector<VentanaSistema>{propia};
  fuentes.guion.cuadro = plataforma::Cuadro{64, 64, prueba::liso(64, 64, 1, 2, 3, 0)};
  const auto lista = prueba::json_de(prueba::llamar_comando(tabla, ap.app, "pantalla_fuentes"));
  ASSERT_TRUE(lista.is_array()) << lista.dump();
  EXPECT_TRUE(lista.empty()) << lista.dump();
  EXPECT_TRUE(prueba::json_de(vista("ventana", "5")).is_string());
  ASSERT_EQ(fuentes.origenes.size(), 1u);
  EXPECT_EQ(fuentes.origenes[0].ventana, 5u);
}
