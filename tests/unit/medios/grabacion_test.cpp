#include "app_prueba.h"
#include "archivos_prueba.h"
#include "core/carpetas_juegos.h"
#include "espera_prueba.h"
#include "fallos_sistema.h"
#include "llamada_prueba.h"
#include "medios/atajo.h"
#include "medios/grabacion.h"
#include "medios/marca.h"
#include "medios/sesion.h"
#include "overlay/falsos_overlay.h"
#include "platform/procesos.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <linux/fs.h>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

namespace {

constexpr const char* kSinBuffer = "Activá \"Guardar los últimos 30 s\" en Ajustes → Capturas";
constexpr const char* kNadaGrabado = "Todavía no hay nada grabado";
constexpr const char* kBufferCortado = "La grabación de los últimos 30 s se cortó: ya no se puede guardar";
constexpr const char* kSinVentana = "No encontramos la ventana del juego: ponelo adelante y probá de nuevo.";

using prueba::esperar;

// A gate a thread waits at until the test opens it.
struct Compuerta {
  std::mutex mutex;
  std::condition_variable cambio;
  bool llegado = false;
  bool abierta = false;
  void pasar() {
    std::unique_lock b(mutex);
    llegado = true;
    cambio.notify_all();
    cambio.wait(b, [&] { return abierta; });
  }
  void esperar_llegada() {
    std::unique_lock b(mutex);
    cambio.wait(b, [&] { return llegado; });
  }
  void abrir() {
    std::lock_guard b(mutex);
    abierta = true;
    cambio.notify_all();
  }
};

// One running capture as the test steers it: frames flow while `con_cuadros`, and `cerrada` closes its window.
// `forzada`: it was halted from outside before its recorder had finished.
struct EstadoCaptura {
  std::atomic<bool> alto{false};
  std::atomic<bool> fin{false};
  std::atomic<bool> con_cuadros{true};
  std::atomic<bool> cerrada{false};
  std::atomic<bool> forzada{false};
};

// Feeds synthetic 8×8 frames to the receiver on a thread of its own, as the window system's capture does:
// an idle call every 100 ms while no frame comes, and a last call once halted.
class CapturaDeSesion : public plataforma::CapturaEnCurso {
public:
  CapturaDeSesion(std::shared_ptr<EstadoCaptura> e, plataforma::CrearReceptor crear) : e_(std::move(e)) {
    std::promise<void> listo;
    auto construido = listo.get_future();
    hilo_ = std::thread([e = e_, crear = std::move(crear), listo = std::move(listo)]() mutable {
      auto receptor = crear();
      listo.set_value();
      std::vector<std::uint8_t> pixeles(8 * 8 * 4, 0x40);
      auto llamado = steady_clock::now();
      bool cerrada = false, dibujado = false;
      while (!e->alto) {
        if (e->cerrada) {
          receptor->al_cerrar(e->alto);
          cerrada = true;
          break;
        }
        const auto t = steady_clock::now().time_since_epoch().count() / 100;
        if (e->con_cuadros) {
          llamado = steady_clock::now();
          dibujado = true;
          receptor->al_cuadro({8, 8, 32, pixeles, t}, e->alto);
        } else if (steady_clock::now() - llamado >= 100ms) {
          llamado = steady_clock::now();
          // As the capture does: the last picture, stamped now, once one was drawn.
          const plataforma::CuadroGrabado quieto{8, 8, 32, pixeles, t};
          receptor->al_reposo(dibujado ? &quieto : nullptr, e->alto);
        }
        std::this_thread::sleep_for(2ms);
      }
      if (!cerrada) receptor->al_detenida();
      receptor.reset();
      e->fin = true;
    });
    construido.wait();
  }
  ~CapturaDeSesion() override { (void)detener(); }
  bool terminada() const override { return e_->fin; }
  void parar() override { detener_desde_fuera(); }
  Hecho detener() override {
    detener_desde_fuera();
    if (hilo_.joinable()) hilo_.join();
    return {};
  }

private:
  void detener_desde_fuera() {
    if (!e_->alto.exchange(true)) e_->forzada = true;
  }
  std::shared_ptr<EstadoCaptura> e_;
  std::thread hilo_;
};

// The game's window in front, owned by a real process (so its program can be found) of the test's own.
struct VentanasFalsas : plataforma::Ventanas {
  std::atomic<plataforma::IdVentana> adelante{0};
  std::uint32_t pid = 0;
  std::function<void()> antes_de_grabar;
  // The window system's refusal of every capture, when given.
  std::optional<std::string> negar_grabar;
  std::mutex mutex;
  std::vector<std::shared_ptr<EstadoCaptura>> capturas;

  plataforma::IdVentana ventana_adelante() override { return adelante; }
  bool visible(plataforma::IdVentana v) override { return v != 0; }
  std::uint32_t proceso_de(plataforma::IdVentana) override { return pid; }
  Resultado<plataforma::Cuadro> capturar(plataforma::IdVentana, std::chrono::milliseconds) override {
    return fallo("no pictures here");
  }
  void preparar() override {}
  void soltar() override {}
  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(plataforma::IdVentana,
                                                                plataforma::CrearReceptor crear) override {
    std::function<void()> antes;
    {
      std::lock_guard b(mutex);
      antes = antes_de_grabar;
    }
    if (antes) antes();
    if (negar_grabar) return fallo(*negar_grabar);
    auto e = std::make_shared<EstadoCaptura>();
    {
      std::lock_guard b(mutex);
      capturas.push_back(e);
    }
    return std::unique_ptr<plataforma::CapturaEnCurso>(std::make_unique<CapturaDeSesion>(e, std::move(crear)));
  }
  void al_grabar(std::function<void()> f) {
    std::lock_guard b(mutex);
    antes_de_grabar = std::move(f);
  }
  std::size_t cuantas() {
    std::lock_guard b(mutex);
    return capturas.size();
  }
  std::shared_ptr<EstadoCaptura> ultima() {
    std::lock_guard b(mutex);
    return capturas.back();
  }
  std::shared_ptr<EstadoCaptura> captura(std::size_t i) {
    std::lock_guard b(mutex);
    return capturas.at(i);
  }
};

class CodificadorMudo : public Codificador {
public:
  Hecho enviar_cuadro(const CuadroGrabado&) override { return {}; }
  Hecho enviar_audio(std::span<const std::uint8_t>) override { return {}; }
  Hecho finalizar() override { return {}; }
  std::uint64_t descartados() const override { return 0; }
};

struct AcabadoFalso : AcabadoClips {
  std::atomic<int> clips{0};
  std::atomic<int> guardados{0};
  void clip(Grabador& g, Tramo tramo) override {
    std::error_code ec;
    fs::remove(tramo.ruta, ec);
    ++clips;
    g.ajustes().emitir("clip", Json::object());
  }
  void ultimos_30s(Grabador& g, const ColaTramos&) override {
    ++guardados;
    g.ajustes().emitir("clip", Json::object());
  }
};

class Grabaciones : public ::testing::Test {
protected:
  void SetUp() override {
    auto programa = plataforma::ruta_proceso(static_cast<std::uint32_t>(juego.pid()));
    ASSERT_TRUE(programa);
    ventanas.pid = static_cast<std::uint32_t>(juego.pid());
    ventanas.adelante = 77;
    ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta.ruta() / "caps").c_str(), 1);
    ap.app.estados().registrar<CarpetasJuegos>().insertar("juego-a", programa->parent_path());
    iniciar_estado_capturas(ap.app,
                            VistaOverlay{[this] { return juegos > 0; }, [] { return plataforma::IdVentana{0}; }});
    c = ap.app.estado<Capturas>();
    c->espera_buffer = 20ms;
    MediosGrabador m;
    m.crear_codificador = [](std::uint32_t, std::uint32_t, const fs::path& ruta,
                             bool) -> Resultado<std::unique_ptr<Codificador>> {
      std::ofstream(ruta) << "mp4";
      return std::make_unique<CodificadorMudo>();
    };
    m.iniciar_audio = [this](std::uint32_t pid) -> Resultado<std::unique_ptr<FuenteAudio>> {
      pid_audio = pid;
      return fallo("no sound server");
    };
    // The recorder's clock runs ahead of the slot's by `adelanto`.
    m.reloj = [adelanto = adelanto] { return steady_clock::now() + adelanto->load(); };
    m.acabado = acabado;
    ap.app.estados().registrar<MediosGrabador>(std::move(m));
    ap.app.estados().adoptar<plataforma::Atajos>(std::shared_ptr<plataforma::Atajos>(&atajos, [](auto*) {}));
    atajos.ilegibles.insert("Nada+Q");
    registrar_grabacion(tabla, ventanas);
    registrar_atajo_capturas(tabla, ventanas);
    registrar_estado_capturas(tabla);
  }
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }

  std::string llamar(const std::string& nombre, Json args = Json::object()) {
    auto r = prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
    return std::holds_alternative<Error>(r) ? std::get<Error>(r).texto : volcar(std::get<Json>(r));
  }
  std::string alternar() { return llamar("clip_alternar"); }
  std::string configurar(const std::string& atajo, bool buffer) {
    return llamar("capturas_configurar", {{"atajo", atajo}, {"buffer", buffer}});
  }
  Json estado() { return prueba::json_de(prueba::llamar_comando(tabla, ap.app, "capturas_estado")); }
  // The overlay's part of a game start and end the page reports.
  void iniciar_juego() {
    ++juegos;
    capturas_juego_iniciado(ap.app, ventanas);
  }
  void cerrar_juego() { capturas_juego_cerrado(ap.app, --juegos == 0, ventanas); }

  std::vector<Json> eventos(const std::string& tipo) {
    std::lock_guard b(ap.anfitrion.mutex);
    std::vector<Json> v;
    for (const auto& e : ap.anfitrion.eventos)
      if (e.nombre == "capturas" && e.carga["tipo"] == tipo) v.push_back(e.carga);
    return v;
  }
  std::size_t cuantos(const std::string& tipo) { return eventos(tipo).size(); }
  std::shared_ptr<ControlGrabacion> control_del(bool es_buffer) {
    std::lock_guard b(es_buffer ? c->mutex_buffer : c->mutex_clip);
    auto& g = es_buffer ? c->grabacion_buffer : c->grabacion_clip;
    return g ? g->control : nullptr;
  }
  fs::path buffer() const { return carpeta.ruta() / "caps" / "_buffer"; }

  prueba::Hijo juego{{"sleep", "60"}};
  VentanasFalsas ventanas; // outlives the app's pools and timers, which may still use it
  std::shared_ptr<std::atomic<steady_clock::duration>> adelanto =
      std::make_shared<std::atomic<steady_clock::duration>>(steady_clock::duration::zero());
  std::shared_ptr<AcabadoFalso> acabado = std::make_shared<AcabadoFalso>();
  std::atomic<std::uint32_t> pid_audio{0};
  std::atomic<int> juegos{0};
  prueba::AtajosFalsos atajos;
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  Capturas* c = nullptr;
  TablaComandos tabla;
};

TEST_F(Grabaciones, AClipToggledTwiceStartsThenStopsAndIsSaved) {
  EXPECT_EQ(alternar(), "true");
  ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == 1; }));
  ASSERT_EQ(cuantos("clip-iniciado"), 1u);
  EXPECT_EQ(volcar(eventos("clip-iniciado")[0]), R"({"datos":{"maxSegundos":60.0},"tipo":"clip-iniciado"})");
  EXPECT_EQ(estado()["clip"]["juego"], "juego-a");
  EXPECT_EQ(pid_audio, ventanas.pid) << "the sound of the window's own process: its parent is the launcher";

  EXPECT_EQ(alternar(), "false");
  EXPECT_TRUE(ventanas.ultima()->fin) << "the answer comes once the capture has ended";
  EXPECT_EQ(acabado->clips, 1);
  EXPECT_EQ(cuantos("clip-terminado"), 1u);
  EXPECT_TRUE(estado()["clip"].is_null());
  EXPECT_EQ(cuantos("clip-iniciado"), 1u) << "a stop sends no event of its own";
}

// What the launcher does as it quits: the clip is saved, the buffer's segments go, both slots are empty and
// both captures have ended when it returns.
TEST_F(Grabaciones, QuittingStopsBothRecordingsAndWaitsForThem) {
  iniciar_juego();
  ASSERT_EQ(configurar("F12", true), "null");
  ASSERT_EQ(alternar(), "true");
  ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == 1 && fs::exists(buffer()); }));
  ASSERT_EQ(ventanas.cuantas(), 2u);

  detener_grabaciones(ap.app);
  EXPECT_EQ(acabado->clips, 1);
  EXPECT_EQ(cuantos("clip-terminado"), 1u);
  EXPECT_FALSE(fs::exists(buffer()));
  EXPECT_TRUE(estado()["clip"].is_null());
  EXPECT_TRUE(estado()["buffer"].is_null());
  for (std::size_t i = 0; i < ventanas.cuantas(); ++i) EXPECT_TRUE(ventanas.captura(i)->fin) << i;
}

// The recorder counts its 60 s from its first frame, a little after the slot's start: the slot is freed all
// the same, and the next toggle starts a new clip instead of stopping a finished one.
TEST_F(Grabaciones, AClipThatReachedItsLimitFreesItsSlot) {
  ASSERT_EQ(alternar(), "true");
  ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == 1; }));
  adelanto->store(60s);
  ASSERT_TRUE(esperar([&] { return cuantos("clip-terminado") == 1; }));
  EXPECT_TRUE(esperar([&] { return estado()["clip"].is_null(); })) << "the slot's own age is far below 60 s";
  EXPECT_EQ(acabado->clips, 1);
  EXPECT_EQ(alternar(), "true");
  EXPECT_EQ(cuantos("clip-iniciado"), 2u);
  EXPECT_EQ(alternar(), "false");
}

TEST_F(Grabaciones, AClipWhoseWindowClosedStaysUntilToggled) {
  ASSERT_EQ(alternar(), "true");
  ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == 1; }));
  ventanas.ultima()->cerrada = true;
  ASSERT_TRUE(esperar([&] { return cuantos("clip-terminado") == 1 && ventanas.ultima()->fin; }));
  std::this_thread::sleep_for(200ms); // the clean-up had its turn
  EXPECT_EQ(estado()["clip"]["juego"], "juego-a");
  EXPECT_EQ(acabado->clips, 1) << "what was recorded is saved";
  EXPECT_EQ(alternar(), "false");
  EXPECT_TRUE(estado()["clip"].is_null());
  EXPECT_EQ(alternar(), "true");
  EXPECT_EQ(ventanas.cuantas(), 2u);
}

TEST_F(Grabaciones, AClipStoppedAndStartedAgainAtOnceKeepsTheNewOne) {
  ASSERT_EQ(alternar(), "true");
  ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == 1; }));
  auto primero = control_del(false);
  EXPECT_EQ(alternar(), "false");
  EXPECT_EQ(alternar(), "true");
  std::this_thread::sleep_for(200ms); // the first clip's clean-up had its turn
  auto segundo = control_del(false);
  ASSERT_NE(segundo, nullptr);
  EXPECT_NE(segundo, primero);
  EXPECT_FALSE(segundo->detener);
  EXPECT_TRUE(esperar([&] { return cuantos("clip-grabando") == 2; }));
}

// What the clean-up after a clip's end decides, for the clip that ended and what its slot holds by then.
TEST_F(Grabaciones, TheCleanUpAfterAClipFreesOnlyThatClipOnceItWasStoppedOrFull) {
  struct Caso {
    const char* nombre;
    bool mismo;           // the slot still holds the clip that ended
    bool detener, limite; // its flags
    std::chrono::milliseconds edad;
    bool liberado;
  } casos[] = {
      {"stopped", true, true, false, 5s, true},
      {"at its limit by the recorder's clock", true, false, true, 59'990ms, true},
      {"60 s old by the slot's clock", true, false, false, 60s, true},
      {"its window closed", true, false, false, 5s, false},
      {"a newer clip, even an old one", false, false, false, 61s, false},
  };
  for (const auto& caso : casos) {
    auto terminado = std::make_shared<ControlGrabacion>();
    terminado->detener = caso.detener;
    terminado->al_limite = caso.limite;
    terminado->terminado = true;
    {
      std::lock_guard b(c->mutex_clip);
      c->grabacion_clip = Grabacion{"juego-a", steady_clock::now() - caso.edad,
                                    caso.mismo ? terminado : std::make_shared<ControlGrabacion>(), nullptr};
    }
    limpiar_clip(ap.app, terminado);
    EXPECT_EQ(control_del(false) == nullptr, caso.liberado) << caso.nombre;
  }
  limpiar_clip(ap.app, std::weak_ptr<ControlGrabacion>()); // a clip long gone
  {
    std::lock_guard b(c->mutex_clip);
    c->grabacion_clip.reset();
  }
  limpiar_clip(ap.app, std::make_shared<ControlGrabacion>());
  EXPECT_EQ(control_del(false), nullptr) << "an empty slot stays empty";
}

TEST_F(Grabaciones, ASaveOfTheLastSecondsIsRaisedOnlyWhenSomethingWillBeSaved) {
  EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, ap.app, "buffer_guardar")), kSinBuffer);
  const auto inicio = steady_clock::now();
  struct Caso {
    const char* nombre;
    std::chrono::milliseconds edad;
    bool terminado;
    const char* error; // none: null, and the request raised
  } casos[] = {
      {"1.9 s", 1900ms, false, kNadaGrabado},
      {"2.0 s", 2000ms, false, nullptr},
      {"its window closed", 30s, true, kBufferCortado},
  };
  for (const auto& caso : casos) {
    auto control = std::make_shared<ControlGrabacion>();
    control->terminado = caso.terminado;
    {
      std::lock_guard b(c->mutex_buffer);
      c->grabacion_buffer = Grabacion{"juego-a", inicio, control, nullptr};
    }
    auto r = buffer_guardar(*c, inicio + caso.edad);
    EXPECT_EQ(r ? std::string() : r.error().texto, caso.error ? caso.error : "") << caso.nombre;
    EXPECT_EQ(control->guardar.load(), caso.error == nullptr) << caso.nombre;
  }
}

// A buffer whose window closed answers a save with an error, and the next start replaces it.
TEST_F(Grabaciones, ABufferWhoseWindowClosedIsNotSavedAndIsReplacedAtTheNextStart) {
  juegos = 1;
  ASSERT_EQ(configurar("F12", true), "null");
  ASSERT_EQ(cuantos("buffer"), 1u);
  ASSERT_TRUE(esperar([&] { return fs::exists(buffer() / "tramo-00000.mp4"); }));
  ventanas.ultima()->cerrada = true;
  ASSERT_TRUE(esperar([&] { return ventanas.ultima()->fin.load(); }));
  EXPECT_TRUE(fs::exists(buffer() / "tramo-00000.mp4")) << "a closed window leaves the segments";
  auto r = buffer_guardar(*c, steady_clock::now() + 10s);
  EXPECT_EQ(r ? std::string() : r.error().texto, kBufferCortado);

  EXPECT_TRUE(iniciar_buffer(ap.app, ventanas));
  EXPECT_EQ(cuantos("buffer"), 2u);
  EXPECT_EQ(ventanas.cuantas(), 2u);
  EXPECT_FALSE(control_del(true)->terminado);
  EXPECT_TRUE(buffer_guardar(*c, steady_clock::now() + 10s));
}

TEST_F(Grabaciones, TwoStartsAtOnceStoreOneRecording) {
  for (bool es_buffer : {false, true}) {
    SCOPED_TRACE(es_buffer ? "buffer" : "clip");
    const auto antes = ventanas.cuantas();
    Compuerta compuerta;
    ventanas.al_grabar([&] { compuerta.pasar(); });
    auto iniciar = [&]() -> Hecho {
      if (es_buffer) return iniciar_buffer(ap.app, ventanas);
      VQ_TRY(iniciar_clip(ap.app, ventanas));
      return {};
    };
    Hecho primero;
    std::thread hilo([&] { primero = iniciar(); });
    compuerta.esperar_llegada();
    ventanas.al_grabar(nullptr);
    auto segundo = iniciar(); // while the first one starts its capture
    compuerta.abrir();
    hilo.join();
    EXPECT_TRUE(primero);
    if (es_buffer) EXPECT_TRUE(segundo) << "a buffer being started counts as running";
    else EXPECT_EQ(segundo ? std::string() : segundo.error().texto, "Ya se está grabando un clip");
    EXPECT_EQ(ventanas.cuantas(), antes + 1);
    EXPECT_EQ(cuantos(es_buffer ? "buffer" : "clip-iniciado"), 1u);
    EXPECT_NE(control_del(es_buffer), nullptr);
  }
}

TEST_F(Grabaciones, TheBufferClearsItsFolderAtStartAndDeletesItWhenStopped) {
  // What an earlier run left when the launcher ended while the buffer recorded.
  fs::create_directories(buffer() / "viejo");
  ASSERT_TRUE(marcar_carpeta(buffer()));
  std::ofstream(buffer() / "tramo-00003.mp4") << "old";
  ventanas.adelante = 0;
  auto sin_ventana = iniciar_buffer(ap.app, ventanas);
  EXPECT_EQ(sin_ventana ? std::string() : sin_ventana.error().texto, kSinVentana);
  EXPECT_TRUE(fs::exists(buffer() / "tramo-00003.mp4")) << "nothing is touched before the window is found";
  ASSERT_EQ(cuantos("buffer"), 1u) << "the page hears why the buffer does not run";
  EXPECT_EQ(eventos("buffer")[0]["datos"], (Json{{"activo", false}, {"error", kSinVentana}}));

  ventanas.adelante = 77;
  ASSERT_TRUE(iniciar_buffer(ap.app, ventanas));
  EXPECT_FALSE(fs::exists(buffer() / "tramo-00003.mp4"));
  EXPECT_FALSE(fs::exists(buffer() / "viejo"));
  EXPECT_TRUE(iniciar_buffer(ap.app, ventanas));
  EXPECT_EQ(cuantos("buffer"), 2u) << "a start while the buffer runs sends nothing";
  EXPECT_EQ(ventanas.cuantas(), 1u);
  ASSERT_EQ(volcar(eventos("buffer")[1]), R"({"datos":{"activo":true},"tipo":"buffer"})");
  ASSERT_TRUE(esperar([&] { return fs::exists(buffer() / "tramo-00000.mp4"); }));

  detener_grabacion(ap.app, true);
  EXPECT_TRUE(ventanas.ultima()->fin);
  EXPECT_FALSE(fs::exists(buffer())) << "a stopped buffer discards its segments";
  EXPECT_TRUE(estado()["buffer"].is_null());
  detener_grabacion(ap.app, true); // an empty slot: nothing to do
}

namespace {

// Everything below a folder, links not followed: each name with what it holds, where it points, or "/" for a folder.
std::vector<std::string> foto_de_carpeta(const fs::path& raiz) {
  std::vector<std::string> foto;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(raiz, ec), fin; !ec && it != fin; it.increment(ec)) {
    auto linea = it->path().lexically_relative(raiz).string();
    if (it->is_symlink()) linea += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) linea += "/";
    else linea += " = " + prueba::leer(it->path());
    foto.push_back(std::move(linea));
  }
  std::sort(foto.begin(), foto.end());
  return foto;
}

} // namespace

// The captures root may be a folder of the user's (VELQUORA_CAPTURAS_DIR): a "_buffer" there that the launcher did
// not make stays as it was, with all it holds or reaches, and the buffer does not run; the page hears why, naming
// the folder, and a save says the same, never "switch it on" while the switch is on. The launcher's own folder is
// known by its mark, or by holding nothing but the launcher's segments and joins (an earlier version's, made before
// folders were marked); one cut short before its mark, or whose clear was cut short, is made anew.
TEST_F(Grabaciones, TheBufferClearsOnlyAFolderItMade) {
  const auto raiz = carpeta.ruta() / "caps";
  const auto fuera = raiz / "fuera";
  struct Caso {
    const char* nombre;
    std::function<void()> poner;
    bool corre;
  };
  const auto tramos = [&](const fs::path& en, std::initializer_list<const char*> nombres) {
    fs::create_directories(en);
    for (auto n : nombres) std::ofstream(en / n) << "old";
  };
  const std::vector<Caso> casos = {
      {"nothing there", [] {}, true},
      {"an earlier run's",
       [&] {
         tramos(buffer(), {"tramo-00003.mp4"});
         ASSERT_TRUE(marcar_carpeta(buffer()));
       },
       true},
      {"an empty one", [&] { fs::create_directories(buffer()); }, true},
      {"an older version's, segments only",
       [&] {
         tramos(buffer(), {"tramo-00003.mp4", "tramo-00004.mp4", "tramo-123456.mp4"});
       },
       true},
      {"a clear cut short: a segment left with the mark",
       [&] {
         // The clear in a process of its own, where the second removal is refused as a kill would cut it. Its folder
         // is on a tmpfs, which lists the newest entry first: the mark, made after the segments, would go first but
         // for the order the clear keeps.
         auto salida = prueba::en_hijo([&]() -> std::string {
           if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
             return "no mount namespace";
           fs::create_directories(buffer());
           if (::mount("tmpfs", buffer().c_str(), "tmpfs", 0, "size=1m") != 0) return "no mount namespace";
           tramos(buffer(), {"tramo-00003.mp4", "tramo-00004.mp4"});
           if (!marcar_carpeta(buffer())) return "unmarked";
           if (!prueba::fallar_la_enesima({SYS_unlink, SYS_unlinkat, SYS_rmdir}, 2, EIO)) return "no seccomp";
           auto quitada = quitar_carpeta_marcada(buffer());
           std::string r = quitada ? "cleared" : "refused";
           if (fs::exists(buffer() / ".velquora-exportacion")) r += ", the mark stays";
           return r;
         });
         if (salida.informe == "no seccomp") GTEST_SKIP() << "the system offers no seccomp";
         if (salida.informe != "no mount namespace") {
           EXPECT_EQ(salida.informe, "refused, the mark stays") << "the mark goes last";
         } else {
           std::cerr << "skipped: no mount namespace for a drive of its own\n";
         }
         // What that clear left, here.
         tramos(buffer(), {"tramo-00003.mp4"});
         ASSERT_TRUE(marcar_carpeta(buffer()));
       },
       true},
      {"an older version's clear cut short: segments, no mark", [&] { tramos(buffer(), {"tramo-00004.mp4"}); }, true},
      {"an older version's save cut short: segments and the join it made among them",
       [&] {
         tramos(buffer(), {"tramo-00003.mp4", "1700000000000-0badcafe.mp4.unido"});
       },
       true},
      {"the user's",
       [&] {
         tramos(buffer() / "fotos", {"playa.jpg"});
         tramos(buffer(), {"tramo-00000.mp4"});
       },
       false},
      {"segments beside a file of the user's",
       [&] {
         tramos(buffer(), {"tramo-00000.mp4", "notas.txt"});
       },
       false},
      {"names that only look like segments",
       [&] {
         tramos(buffer(), {"tramo-3.mp4", "tramo-0000a.mp4"});
       },
       false},
      {"a link named like a segment",
       [&] {
         tramos(fuera, {"suyo.mp4"});
         fs::create_directories(buffer());
         fs::create_symlink(fuera / "suyo.mp4", buffer() / "tramo-00000.mp4");
       },
       false},
      {"a link to a folder of the launcher's look",
       [&] {
         tramos(fuera, {"tramo-00000.mp4"});
         ASSERT_TRUE(marcar_carpeta(fuera));
         fs::create_directory_symlink(fuera, buffer());
       },
       false},
      {"a link to a folder of segments only",
       [&] {
         tramos(fuera, {"tramo-00000.mp4"});
         fs::create_directory_symlink(fuera, buffer());
       },
       false},
      {"a file of the user's", [&] { std::ofstream(buffer()) << "suyo"; }, false},
  };
  const auto no_es = "La carpeta " + buffer().string() + " no es de Velquora Games: los últimos 30 s no se graban";
  const auto guardar = [&] {
    auto r = buffer_guardar(*c);
    return r ? std::string("ok") : r.error().texto;
  };
  c->buffer_habilitado = true;
  EXPECT_EQ(guardar(), kNadaGrabado) << "with the switch on, before the buffer's start";
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    fs::remove_all(raiz);
    fs::create_directories(raiz);
    caso.poner();
    if (HasFatalFailure() || IsSkipped()) return;
    const auto antes = foto_de_carpeta(raiz);
    const auto capturas = ventanas.cuantas();
    const auto avisos = cuantos("buffer");

    auto iniciado = iniciar_buffer(ap.app, ventanas);

    if (!caso.corre) {
      EXPECT_EQ(iniciado ? std::string() : iniciado.error().texto, no_es);
      EXPECT_EQ(ventanas.cuantas(), capturas);
      ASSERT_EQ(cuantos("buffer"), avisos + 1);
      EXPECT_EQ(eventos("buffer").back()["datos"],
                (Json{{"activo", false}, {"carpeta", buffer().string()}, {"error", no_es}}));
      EXPECT_TRUE(estado()["buffer"].is_null());
      EXPECT_EQ(guardar(), no_es);
      c->buffer_habilitado = false;
      EXPECT_EQ(guardar(), kSinBuffer);
      c->buffer_habilitado = true;
      detener_grabacion(ap.app, true);
      EXPECT_EQ(foto_de_carpeta(raiz), antes);
      continue;
    }
    ASSERT_TRUE(iniciado) << iniciado.error().texto;
    ASSERT_EQ(cuantos("buffer"), avisos + 1);
    EXPECT_EQ(eventos("buffer").back()["datos"], (Json{{"activo", true}}));
    EXPECT_FALSE(estado()["buffer"].is_null());
    ASSERT_TRUE(esperar([&] { return fs::exists(buffer() / "tramo-00000.mp4"); }));
    for (auto viejo : {"tramo-00003.mp4", "tramo-00004.mp4", "tramo-123456.mp4"})
      EXPECT_FALSE(fs::exists(buffer() / viejo)) << viejo;
    detener_grabacion(ap.app, true);
    EXPECT_EQ(foto_de_carpeta(raiz), std::vector<std::string>{}) << "a stopped buffer leaves nothing";
  }
}

namespace {

// Makes an entry immutable or lets it go again, as `chattr +i` does: even its owner cannot remove it, or (a folder)
// add to it. False where the file system keeps no such flag.
bool inmutable(const fs::path& ruta, bool si) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int banderas = 0;
  bool hecho = ::ioctl(fd, FS_IOC_GETFLAGS, &banderas) == 0;
  if (hecho) {
    banderas = si ? banderas | FS_IMMUTABLE_FL : banderas & ~FS_IMMUTABLE_FL;
    hecho = ::ioctl(fd, FS_IOC_SETFLAGS, &banderas) == 0;
  }
  ::close(fd);
  return hecho;
}

} // namespace

// A buffer that could not start tells the page why with its `buffer` event, and every save answers the same while
// the switch is on, never "nothing recorded yet", which only a start still to come may answer: no game window, a
// capture refused, a work folder that cannot be made, and the launcher's own folder whose clear was refused, which is
// named with the entry and the reason, never as a folder of the user's.
TEST_F(Grabaciones, AFailedBufferStartIsToldAndAnsweredByEverySave) {
  const auto raiz = carpeta.ruta() / "caps";
  const auto segmento = buffer() / "tramo-00003.mp4";
  struct Caso {
    const char* nombre;
    std::function<bool()> poner; // false: the system cannot do it here
    std::function<void()> quitar;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {"no game window", [&] { return (ventanas.adelante = 0, true); }, [&] { ventanas.adelante = 77; }, kSinVentana},
      {"the capture refused", [&] { return (ventanas.negar_grabar = "BadWindow", true); },
       [&] { ventanas.negar_grabar.reset(); }, "No se pudo empezar a grabar: BadWindow"},
      {"the work folder cannot be made",
       [&] {
         fs::create_directories(raiz);
         return inmutable(raiz, true);
       },
       [&] { inmutable(raiz, false); }, texto_error_so(EPERM)},
      {"the launcher's folder, a removal refused",
       [&] {
         fs::create_directories(buffer());
         std::ofstream(segmento) << "old";
         return marcar_carpeta(buffer()) && inmutable(segmento, true);
       },
       [&] { inmutable(segmento, false); },
       "No se pudo vaciar la carpeta " + buffer().string() + " de los últimos 30 s: " + segmento.string() + ": " +
           texto_error_so(EPERM)},
  };
  const auto guardar = [&] {
    auto r = buffer_guardar(*c);
    return r ? std::string("ok") : r.error().texto;
  };
  juegos = 1;
  c->buffer_habilitado = true;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    fs::remove_all(raiz);
    if (!caso.poner()) {
      caso.quitar();
      std::cerr << "skipped: " << caso.nombre << ": the file system keeps no immutable flag\n";
      continue;
    }
    // A game starts: its buffer's start is still to come.
    const auto avisos = cuantos("buffer");
    c->espera_buffer = 300ms;
    iniciar_buffer_diferido(ap.app, ventanas);
    EXPECT_EQ(guardar(), kNadaGrabado) << "before the start";
    ASSERT_TRUE(esperar([&] { return cuantos("buffer") == avisos + 1; }));
    const auto datos = eventos("buffer").back()["datos"];
    EXPECT_EQ(datos["activo"], false);
    EXPECT_EQ(datos["error"], caso.error);
    EXPECT_FALSE(datos.contains("carpeta")) << "a folder of the user's is not named";
    EXPECT_EQ(guardar(), caso.error);
    EXPECT_EQ(guardar(), caso.error) << "every save";
    EXPECT_TRUE(estado()["buffer"].is_null());
    // The failed start tells before it leaves its slot; a start meanwhile would find the slot taken and do nothing.
    ASSERT_TRUE(esperar([&] {
      std::lock_guard b(c->mutex_buffer);
      return !c->iniciando_buffer.en_curso;
    }));
    caso.quitar();
    // Mended, the next start runs, and a save is taken once the buffer has recorded.
    ASSERT_TRUE(iniciar_buffer(ap.app, ventanas));
    EXPECT_EQ(eventos("buffer").back()["datos"], (Json{{"activo", true}}));
    {
      std::lock_guard b(c->mutex_buffer);
      c->grabacion_buffer->inicio -= 3s;
    }
    EXPECT_EQ(guardar(), "ok");
    detener_grabacion(ap.app, true);
  }
}

// A stop that finds only a start under way cancels it: the start ends what it made instead of storing it.
TEST_F(Grabaciones, AStopDuringAStartEndsWhatTheStartMakes) {
  Compuerta compuerta;
  ventanas.al_grabar([&] { compuerta.pasar(); });
  Hecho inicio;
  std::thread hilo([&] { inicio = iniciar_buffer(ap.app, ventanas); });
  compuerta.esperar_llegada();
  ventanas.al_grabar(nullptr);
  detener_grabacion(ap.app, true);
  compuerta.abrir();
  hilo.join();
  EXPECT_TRUE(inicio);
  EXPECT_EQ(control_del(true), nullptr);
  EXPECT_TRUE(ventanas.ultima()->fin);
  EXPECT_EQ(cuantos("buffer"), 0u);
}

// A clip start that a stop (the game's end, the launcher quitting) cancelled answers that nothing records.
TEST_F(Grabaciones, AClipStartCancelledByAStopAnswersThatNothingRecords) {
  Compuerta compuerta;
  ventanas.al_grabar([&] { compuerta.pasar(); });
  std::string respuesta;
  std::thread hilo([&] { respuesta = alternar(); });
  compuerta.esperar_llegada();
  ventanas.al_grabar(nullptr);
  detener_grabacion(ap.app, false);
  compuerta.abrir();
  hilo.join();
  EXPECT_EQ(respuesta, "false");
  EXPECT_EQ(control_del(false), nullptr);
  EXPECT_TRUE(ventanas.ultima()->fin);
  EXPECT_EQ(cuantos("clip-iniciado"), 0u);
}

// Many games stop drawing once they lose the focus, as when the overlay opens: here the frames stop a second
// before each request, which is served all the same, without the capture being halted from outside.
TEST_F(Grabaciones, RequestsAreServedAfterTheGameStoppedDrawing) {
  struct Caso {
    const char* nombre;
    bool clip, buffer;
    std::function<void()> pedir;
    std::function<bool()> hecho;
  };
  const auto clips_antes = [&] { return acabado->clips.load(); };
  int clips = 0;
  std::size_t eventos_clip = 0, errores = 0;
  const std::vector<Caso> casos = {
      {"clip stop", true, false, [&] { EXPECT_EQ(alternar(), "false"); },
       [&] { return acabado->clips == clips + 1 && cuantos("clip") == eventos_clip + 1; }},
      {"buffer save", false, true, [&] { EXPECT_TRUE(buffer_guardar(*c, steady_clock::now() + 10s)); },
       [&] { return cuantos("clip") == eventos_clip + 1; }},
      {"buffer stop", false, true, [&] { detener_grabacion(ap.app, true); }, [&] { return !fs::exists(buffer()); }},
      {"quit", true, true, [&] { detener_grabaciones(ap.app); },
       [&] { return acabado->clips == clips + 1 && !fs::exists(buffer()); }},
      {"save, then the window closed", false, true,
       [&] {
         EXPECT_TRUE(buffer_guardar(*c, steady_clock::now() + 10s));
         ventanas.ultima()->cerrada = true;
       },
       [&] { return cuantos("clip") + cuantos("error") > eventos_clip + errores; }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    clips = clips_antes();
    eventos_clip = cuantos("clip");
    errores = cuantos("error");
    const auto primera = ventanas.cuantas();
    if (caso.buffer) {
      ASSERT_TRUE(iniciar_buffer(ap.app, ventanas));
      ASSERT_TRUE(esperar([&] { return fs::exists(buffer() / "tramo-00000.mp4"); }));
    }
    if (caso.clip) {
      const auto grabando = cuantos("clip-grabando");
      ASSERT_EQ(alternar(), "true");
      ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == grabando + 1; }));
      std::this_thread::sleep_for(50ms); // a few frames recorded
    }
    for (auto i = primera; i < ventanas.cuantas(); ++i) ventanas.captura(i)->con_cuadros = false;
    std::this_thread::sleep_for(1s);
    caso.pedir();
    EXPECT_TRUE(esperar(caso.hecho, 3s));
    for (auto i = primera; i < ventanas.cuantas(); ++i)
      EXPECT_FALSE(ventanas.captura(i)->forzada) << "the recorder had to be halted from outside";
    detener_grabaciones(ap.app);
  }
}

TEST_F(Grabaciones, TheBufferFollowsTheGamesAndTheSwitch) {
  ASSERT_EQ(configurar("F12", true), "null");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ventanas.cuantas(), 0u) << "with no game the switch waits for the next start";

  iniciar_juego();
  ASSERT_TRUE(esperar([&] { return cuantos("buffer") == 1; }));
  iniciar_juego();
  std::this_thread::sleep_for(100ms); // the second start's delayed start had its turn
  EXPECT_EQ(cuantos("buffer"), 1u);
  EXPECT_EQ(ventanas.cuantas(), 1u);
  ASSERT_EQ(alternar(), "true");
  ASSERT_TRUE(esperar([&] { return cuantos("clip-grabando") == 1; }));

  cerrar_juego();
  EXPECT_FALSE(estado()["buffer"].is_null()) << "another game still runs";
  EXPECT_FALSE(estado()["clip"].is_null());
  cerrar_juego();
  auto ahora = estado();
  EXPECT_TRUE(ahora["buffer"].is_null()) << "the slots are empty when the hook returns";
  EXPECT_TRUE(ahora["clip"].is_null());
  EXPECT_TRUE(ahora["atajo"].is_null());
  EXPECT_TRUE(esperar([&] { return acabado->clips == 1 && !fs::exists(buffer()); }))
      << "the clip is saved and the segments discarded";

  iniciar_juego();
  EXPECT_TRUE(esperar([&] { return cuantos("buffer") == 2; })) << "the next start starts it again";
}

// The delayed start looks at the switch and the games again once its wait is over.
TEST_F(Grabaciones, TheDelayedStartHonoursWhatChangedDuringItsWait) {
  // Long enough for the change to land inside the wait even on a loaded machine.
  c->espera_buffer = 1s;
  struct Caso {
    const char* nombre;
    std::function<void()> durante;
  } casos[] = {
      {"the switch turned off", [&] { EXPECT_EQ(configurar("F12", false), "null"); }},
      {"the game ended", [&] { cerrar_juego(); }},
  };
  for (const auto& caso : casos) {
    ASSERT_EQ(configurar("F12", true), "null");
    juegos = 0;
    iniciar_juego();
    caso.durante();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ventanas.cuantas(), 0u) << caso.nombre;
    juegos = 0;
  }
}

TEST_F(Grabaciones, TheSettingsApplyTheSwitchEvenWhenTheHotkeyFails) {
  iniciar_juego();
  EXPECT_EQ(configurar("F12", true), "null");
  EXPECT_EQ(cuantos("buffer"), 1u);
  EXPECT_EQ(configurar("F12", true), "null");
  EXPECT_EQ(cuantos("buffer"), 1u) << "once";
  EXPECT_EQ(configurar("Nada+Q", false), "No se pudo registrar Nada+Q: tecla desconocida");
  EXPECT_TRUE(estado()["buffer"].is_null()) << "the user turned it off: the key text does not keep it running";
  EXPECT_TRUE(estado()["atajo"].is_null());
  EXPECT_TRUE(esperar([&] { return ventanas.ultima()->fin && !fs::exists(buffer()); }));
  EXPECT_EQ(configurar("Nada+Q", true), "No se pudo registrar Nada+Q: tecla desconocida");
  EXPECT_EQ(cuantos("buffer"), 2u);
}

TEST(ProcesoAudio, TheHighestAncestorInsideTheGameFolderUpToEightGenerations) {
  constexpr std::uint32_t yo = 999;
  std::map<std::uint32_t, std::uint32_t> padres{
      {100, 50},  {50, 7},  {7, 1}, // game ← stub in the folder ← a desktop program
      {300, 301}, {301, 1},         // parent in a folder whose name starts alike
      {400, yo},  {yo, 1},          // started by the launcher, which lies in the folder
      {500, 501},                   // parent gone
      {600, 601}, {601, 0},         // parent that says it has none
      {700, 701}, {701, 1},         // parent whose name differs in case only
  };
  std::map<std::uint32_t, fs::path> rutas{{100, "/j/Foo/bin/juego"},  {50, "/j/Foo/stub"},
                                          {7, "/usr/bin/explorador"}, {301, "/j/Foobar/juego"},
                                          {yo, "/j/Foo/velquora"},    {701, "/j/foo/stub"}};
  for (std::uint32_t p = 1000; p < 1012; ++p) {
    padres[p] = p + 1;
    rutas[p + 1] = "/j/Foo/cadena";
  }
  const PadreDe padre = [&](std::uint32_t pid) -> std::optional<std::uint32_t> {
    auto it = padres.find(pid);
    return it == padres.end() ? std::nullopt : std::optional(it->second);
  };
  const RutaProceso ruta = [&](std::uint32_t pid) -> std::optional<fs::path> {
    auto it = rutas.find(pid);
    return it == rutas.end() ? std::nullopt : std::optional(it->second);
  };
  struct Caso {
    const char* nombre;
    std::uint32_t pid, esperado;
  } casos[] = {
      {"a stub in the folder", 100, 50},  {"a chain deeper than 8", 1000, 1008}, {"Foo is not Foobar", 300, 300},
      {"never the launcher", 400, 400},   {"a parent gone", 500, 500},           {"no parent", 600, 600},
      {"case counts on Linux", 700, 700},
  };
  for (const auto& caso : casos)
    EXPECT_EQ(proceso_audio(caso.pid, "/j/Foo", yo, padre, ruta), caso.esperado) << caso.nombre;
  EXPECT_EQ(proceso_audio(100, "/j/Foo/", yo, padre, ruta), 50u) << "a folder given with its separator";
}

// Real processes: a stub in the game folder whose child owns the window.
TEST(ProcesoAudio, AGameStartedThroughAStubInItsFolderIsHeardThroughTheStub) {
  prueba::CarpetaTemporal carpeta;
  const auto juego = carpeta.ruta() / "Juego";
  fs::create_directories(juego);
  fs::copy_file("/bin/sh", juego / "stub");
  fs::copy_file("/bin/sleep", juego / "juego");
  prueba::Hijo stub({(juego / "stub").string(), "-c", (juego / "juego").string() + " 30; true"});
  std::uint32_t hijo = 0;
  ASSERT_TRUE(esperar([&] {
    std::ifstream hijos("/proc/" + std::to_string(stub.pid()) + "/task/" + std::to_string(stub.pid()) + "/children");
    return static_cast<bool>(hijos >> hijo) && plataforma::ruta_proceso(hijo) == fs::canonical(juego / "juego");
  }));
  const auto yo = plataforma::id_propio();
  EXPECT_EQ(proceso_audio(hijo, juego, yo, plataforma::padre_de, plataforma::ruta_proceso),
            static_cast<std::uint32_t>(stub.pid()))
      << "the stub's whole tree; the test above it lies outside the folder";
  EXPECT_EQ(proceso_audio(hijo, carpeta.ruta() / "Jue", yo, plataforma::padre_de, plataforma::ruta_proceso), hijo)
      << "a folder whose name only starts alike claims nothing";
}

// A session as a stop sees it: its thread ends after `vueltas` looks, or never.
struct SesionGuionada : plataforma::CapturaEnCurso {
  explicit SesionGuionada(int vueltas) : vueltas(vueltas) {}
  bool terminada() const override { return vistas++ >= vueltas; }
  Hecho detener() override {
    ++detenida;
    return {};
  }
  void parar() override {}
  int vueltas;
  mutable int vistas = 0;
  int detenida = 0;
};

TEST(PararCaptura, WaitsForTheRecorderOnlyWhileItMayStillFinish) {
  struct Caso {
    const char* nombre;
    int vueltas;
    int vistas_min, vistas_max;
  } casos[] = {
      {"already ended: no pause at all", 0, 1, 1},
      {"ends after two pauses", 2, 3, 3},
      {"never ends: gives up after the wait", 1'000'000, 2, 10},
  };
  for (const auto& caso : casos) {
    auto sesion = std::make_unique<SesionGuionada>(caso.vueltas);
    auto* s = sesion.get();
    // Kept alive past the stop to read what it saw.
    struct Guardar : plataforma::CapturaEnCurso {
      SesionGuionada* s;
      explicit Guardar(SesionGuionada* s) : s(s) {}
      bool terminada() const override { return s->terminada(); }
      Hecho detener() override { return s->detener(); }
      void parar() override {}
    };
    parar_captura(std::make_unique<Guardar>(s), 150ms);
    EXPECT_GE(s->vistas, caso.vistas_min) << caso.nombre;
    EXPECT_LE(s->vistas, caso.vistas_max) << caso.nombre;
    EXPECT_EQ(s->detenida, 1) << caso.nombre;
  }
  parar_captura(nullptr); // no session: nothing to stop
}

} // namespace
