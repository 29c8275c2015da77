/*
 * Drives the overlay through its commands and a simulated shortcut press, then checks the fakes,
 * the events sent to the host and the overlay's own fields. In the fixture time is under the
 * test's control: timers are queued and fired by hand, and the clock is a counter. A press needs a
 * registered shortcut, so a test that presses starts a game first. Logs and events are emptied on
 * reading, which is why many tests read them once just to drop the setup. The last test swaps in a
 * host with a real UI thread to check that commands don't wait for it while holding a lock.
 */
#include "overlay/juegos_overlay.h"
#include "overlay/ventana.h"

#include "app_prueba.h"
#include "llamada_prueba.h"
#include "overlay/falsos_overlay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

namespace vq {
namespace {

using namespace std::chrono_literals;
using prueba::error_de;
using prueba::json_de;
using prueba::llamar_comando;

// The first is the window in front when a game starts; the second is a marker that shows whether a
// refused press wrote anything.
constexpr plataforma::IdVentana kJuego = 41, kOtraVentana = 42;
// Lies to the right of the fake's 1920x1080 main monitor, so a placement here can't be mistaken
// for the fallback to the main one.
const plataforma::Rectangulo kMonitor2{1920, 0, 1280, 1024};

class OverlayPrueba : public ::testing::Test {
protected:
  OverlayPrueba()
      : ventana_(std::make_shared<prueba::VentanaFalsa>()),
        o_(app_.app.estados().registrar<Overlay>(
            ventana_, pantallas_, atajos_,
            [this](std::chrono::milliseconds ms, std::function<void()> f) {
              // Kept, not run: a test fires a timer by its index, in the order it wants, and can
              // still read the delay asked for.
              timers_.push_back({ms, std::move(f)});
            },
            [this] { return ++reloj_; })) {
    registrar_overlay(tabla_);
    pantallas_.activa_ = kJuego;
    pantallas_.monitores[kJuego] = kMonitor2;
    // The starts are counted; for each end the flag is kept, true when no game is left running.
    o_.ganchos = {[this] { ++capturas_iniciadas_; }, [this](bool ninguno) { capturas_cerradas_.push_back(ninguno); }};
  }

  static void registrar_overlay(TablaComandos& t) {
    registrar_ventana_overlay(t);
    registrar_juegos_overlay(t);
  }

  Respuesta llamar(const std::string& nombre, Json args = Json::object()) {
    return llamar_comando(tabla_, app_.app, nombre, std::move(args));
  }
  Respuesta iniciar(const std::string& id, const std::string& titulo = "Juego") {
    return llamar("overlay_juego_iniciado", {{"gameId", id}, {"titulo", titulo}});
  }
  Respuesta cerrar(const std::string& id) { return llamar("overlay_juego_cerrado", {{"gameId", id}}); }
  Json estado() { return json_de(llamar("overlay_estado")); }

  // Returns the names since the last call and forgets the events, payloads included.
  std::vector<std::string> eventos() {
    std::lock_guard b(app_.anfitrion.mutex);
    std::vector<std::string> r;
    for (auto& e : app_.anfitrion.eventos) r.push_back(e.nombre);
    app_.anfitrion.eventos.clear();
    return r;
  }
  // Leaves the events in place, so it has to be called before `eventos`, which would drop the
  // payload. With no event it gives a text that fails the comparison instead of reading an empty
  // list.
  Json ultima_carga() {
    std::lock_guard b(app_.anfitrion.mutex);
    return app_.anfitrion.eventos.empty() ? Json("<no event>") : app_.anfitrion.eventos.back().carga;
  }

  // Members are built in this order: the folder comes before the application that takes its path,
  // and the fakes, timers and clock before `o_`, whose registration uses them.
  prueba::CarpetaTemporal carpeta_;
  prueba::AppPrueba app_{carpeta_.ruta()};
  std::shared_ptr<prueba::VentanaFalsa> ventana_;
  prueba::PantallasFalsas pantallas_;
  prueba::AtajosFalsos atajos_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
  // Goes up by one at each reading, so the first start is stamped 1001 and the next 1002, and two
  // games never tie for the latest.
  std::uint64_t reloj_ = 1000;
  Overlay& o_;
  TablaComandos tabla_;
  int capturas_iniciadas_ = 0;
  std::vector<bool> capturas_cerradas_;
};

TEST_F(OverlayPrueba, AlArrancarElEstadoEstaCerradoSinAtajoNiJuegos) {
  auto e = estado();
  EXPECT_EQ(volcar(e), R"({"abierto":false,"atajo":null,"juegos":0,"pantallaExclusiva":false,"visible":false})");
  // Set between two status calls: the second must already show it, so the answer can't be one
  // remembered from before.
  atajos_.teclado_tomado = true;
  EXPECT_EQ(estado()["pantallaExclusiva"], true);
}

TEST_F(OverlayPrueba, UnJuegoConElOverlayApagadoSoloQuedaAnotado) {
  ASSERT_EQ(error_de(llamar("overlay_configurar", {{"habilitado", false}, {"atajo", "Shift+F7"}})), "");
  EXPECT_EQ(json_de(iniciar("a")), Json(nullptr));
  // The capture side hears of the game even with the overlay off; only the window, the event and
  // the shortcut are held back.
  EXPECT_EQ(capturas_iniciadas_, 1);
  EXPECT_FALSE(ventana_->creada);
  EXPECT_TRUE(eventos().empty());
  EXPECT_FALSE(atajos_.de("overlay"));
  EXPECT_EQ(estado()["juegos"], 1);
}

TEST_F(OverlayPrueba, UnJuegoConElOverlayEncendidoCreaLaVentanaOcultaYTomaElAtajo) {
  EXPECT_EQ(json_de(iniciar("a", "Primero")), Json(nullptr));
  // Made click-through at once and never shown: until the player opens it, the game must keep its
  // clicks.
  EXPECT_EQ(ventana_->leer_registro(), (std::vector<std::string>{"crear", "atravesable"}));
  EXPECT_FALSE(ventana_->visible_);
  EXPECT_EQ(ventana_->lugar, kMonitor2) << "sized already for the monitor in front";
  EXPECT_EQ(eventos(), std::vector<std::string>{"overlay-juego"});
  EXPECT_EQ(atajos_.de("overlay"), "Shift+F7");
  EXPECT_EQ(estado()["atajo"], "Shift+F7");

  // The same id again replaces its record and tells the view again; one end removes it.
  ASSERT_EQ(json_de(iniciar("a", "Segundo")), Json(nullptr));
  // 1002 is the second clock reading, so the repeated start renewed the time as well as the title.
  EXPECT_EQ(volcar(ultima_carga()), R"({"gameId":"a","titulo":"Segundo","inicio":1002})");
  EXPECT_EQ(estado()["juegos"], 1);
  ASSERT_EQ(json_de(cerrar("a")), Json(nullptr));
  EXPECT_EQ(estado()["juegos"], 0);
}

// The two failures strike at different steps. Without a window there is no event and no shortcut;
// with a refused shortcut the window already exists and stays. In both the command answers with
// the error, yet the game is counted and the capture hook has run.
TEST_F(OverlayPrueba, UnaVentanaImposibleOUnAtajoRechazadoSeContestanYElJuegoQuedaAnotado) {
  ventana_->error_al_crear = "El overlay no está disponible";
  EXPECT_EQ(error_de(iniciar("a")), "El overlay no está disponible");
  EXPECT_FALSE(atajos_.de("overlay"));
  EXPECT_TRUE(eventos().empty());

  ventana_->error_al_crear.reset();
  atajos_.ajenos.insert("Shift+F7");
  EXPECT_EQ(error_de(iniciar("b")), "No se pudo registrar Shift+F7: otro programa ya la tiene");
  EXPECT_TRUE(ventana_->creada);
  EXPECT_EQ(estado()["atajo"], nullptr);
  EXPECT_EQ(estado()["juegos"], 2);
  EXPECT_EQ(capturas_iniciadas_, 2);
}

TEST_F(OverlayPrueba, ElAtajoNoAbreNadaSinJuegoConElOverlayApagadoNiSobrePantallaCompleta) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  ventana_->leer_registro();
  eventos();
  // Each case sets up a single obstacle and names the events expected; only the taken keyboard is
  // announced to the view.
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    std::vector<std::string> eventos;
  };
  const Caso casos[] = {
      {"apagado", [&] { o_.habilitado = false; }, {}},
      {"un juego con el teclado tomado", [&] { atajos_.teclado_tomado = true; }, {"overlay-pantalla-exclusiva"}},
      {"sin juegos", [&] { o_.juegos.clear(); }, {}},
  };
  for (const auto& c : casos) {
    // Undoes what the earlier cases changed, so that one obstacle acts at a time. The emptied game
    // list is not restored, which is why that case comes last.
    o_.habilitado = true;
    atajos_.teclado_tomado = false;
    c.preparar();
    const auto generacion = o_.generacion.load();
    // An opening would overwrite this with the active window, 41. Finding 42 afterwards shows that
    // the press was refused before it touched any state.
    o_.ventana_juego = kOtraVentana;
    atajos_.pulsar("overlay");
    EXPECT_EQ(eventos(), c.eventos) << c.nombre;
    EXPECT_FALSE(o_.abierto) << c.nombre;
    EXPECT_EQ(o_.generacion.load(), generacion) << c.nombre;
    EXPECT_EQ(o_.ventana_juego.load(), kOtraVentana) << c.nombre;
    EXPECT_TRUE(ventana_->leer_registro().empty()) << c.nombre;
  }
}

// One press opens and the next closes. On closing, the focus goes to the window that was active at
// the opening.
TEST_F(OverlayPrueba, ElAtajoAbreSobreElMonitorDelJuegoYLoCierraDevolviendoElFoco) {
  ASSERT_EQ(json_de(iniciar("viejo", "Viejo")), Json(nullptr));
  ASSERT_EQ(json_de(iniciar("nuevo", "Nuevo")), Json(nullptr));
  ventana_->leer_registro();
  eventos();

  atajos_.pulsar("overlay");
  EXPECT_TRUE(o_.abierto);
  EXPECT_EQ(o_.ventana_juego.load(), kJuego);
  EXPECT_EQ(ventana_->lugar, kMonitor2);
  // It takes clicks before it appears, and on the way out it lets them through before it hides.
  EXPECT_EQ(ventana_->leer_registro(), (std::vector<std::string>{"con-clics", "mostrar-con-foco"}));
  // Read ahead of the next line, which empties the events.
  EXPECT_EQ(ultima_carga()["gameId"], "nuevo"); // started last
  EXPECT_EQ(eventos(), std::vector<std::string>{"overlay-abierto"});
  EXPECT_EQ(estado()["visible"], true);

  atajos_.pulsar("overlay");
  EXPECT_FALSE(o_.abierto);
  EXPECT_EQ(eventos(), std::vector<std::string>{"overlay-cerrado"});
  EXPECT_EQ(ventana_->leer_registro(), (std::vector<std::string>{"atravesable", "ocultar"}));
  // Exactly one activation, of window 41; the check after the extra close relies on this count.
  EXPECT_EQ(pantallas_.activadas, std::vector<plataforma::IdVentana>{kJuego});

  // Closing a closed overlay does nothing at all, not even the refocus.
  ASSERT_EQ(json_de(llamar("overlay_cerrar")), Json(nullptr));
  EXPECT_TRUE(eventos().empty());
  EXPECT_EQ(pantallas_.activadas.size(), 1u);
}

TEST_F(OverlayPrueba, SinMonitorDelJuegoCubreElPrincipalYSinPrincipalQuedaDondeEstaba) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  pantallas_.monitores.clear();
  // A rectangle no monitor has, so it shows whether the opening placed the window. The first
  // opening must replace it with the main monitor; the last, with no main monitor either, must
  // leave it.
  ventana_->lugar = plataforma::Rectangulo{5, 5, 5, 5};
  atajos_.pulsar("overlay");
  EXPECT_EQ(ventana_->lugar, (plataforma::Rectangulo{0, 0, 1920, 1080}));
  // Closes again, because a press only opens, and so places, a closed overlay.
  atajos_.pulsar("overlay");
  ventana_->principal.reset();
  ventana_->lugar = plataforma::Rectangulo{5, 5, 5, 5};
  atajos_.pulsar("overlay");
  EXPECT_EQ(ventana_->lugar, (plataforma::Rectangulo{5, 5, 5, 5}));
}

TEST_F(OverlayPrueba, ElFinDelUltimoJuegoSueltaElAtajoCierraSinFocoYDestruyeLaVentana) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  ASSERT_EQ(json_de(iniciar("b")), Json(nullptr));
  atajos_.pulsar("overlay"); // opened over b, the later one
  ASSERT_EQ(json_de(cerrar("a")), Json(nullptr));
  // The overlay is over b, so the end of a changes nothing that can be seen: it stays open, with
  // shortcut and window.
  EXPECT_TRUE(o_.abierto);
  EXPECT_EQ(atajos_.de("overlay"), "Shift+F7");
  EXPECT_TRUE(ventana_->creada);

  ASSERT_EQ(json_de(cerrar("b")), Json(nullptr));
  EXPECT_FALSE(o_.abierto);
  EXPECT_FALSE(atajos_.de("overlay"));
  EXPECT_FALSE(ventana_->creada);
  // The game it was over has ended, so there is no window to give the focus back to.
  EXPECT_TRUE(pantallas_.activadas.empty());
  // One entry per end: b was still running after the first, and nothing after the second.
  EXPECT_EQ(capturas_cerradas_, (std::vector<bool>{false, true}));

  // An id never reported still reaches the capture side.
  ASSERT_EQ(json_de(cerrar("nunca")), Json(nullptr));
  EXPECT_EQ(capturas_cerradas_.back(), true);
}

// Unlike the end of the last game, here only the overlay closes; whatever serves the remaining
// game has to stay.
TEST_F(OverlayPrueba, UnJuegoQueTerminaConElOverlayAbiertoSobreElLoCierra) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  ASSERT_EQ(json_de(iniciar("b")), Json(nullptr));
  atajos_.pulsar("overlay"); // shows b
  eventos();
  ASSERT_EQ(json_de(cerrar("b")), Json(nullptr));
  EXPECT_FALSE(o_.abierto);
  EXPECT_EQ(eventos(), std::vector<std::string>{"overlay-cerrado"});
  EXPECT_FALSE(ventana_->visible_);
  EXPECT_TRUE(pantallas_.activadas.empty()); // its window is gone; nothing to give the focus to
  // The other game still runs: its shortcut and window stay.
  EXPECT_EQ(atajos_.de("overlay"), "Shift+F7");
  EXPECT_TRUE(ventana_->creada);
}

// The hooks run in the middle of a command, so a command called from a hook lands exactly between
// two steps of the outer one. That gives both overlaps without threads or waits. Whichever
// finishes last, shortcut and window must match the games that are left.
TEST_F(OverlayPrueba, UnFinYUnInicioSolapadosNuncaDejanUnJuegoSinAtajoNiUnAtajoSinJuego) {
  // The end counted no game left; before it releases anything, the same game starts again.
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  // A failed ASSERT in a lambda only leaves the lambda; the checks below still run.
  o_.ganchos.cerrado = [this](bool) { ASSERT_EQ(json_de(iniciar("a")), Json(nullptr)); };
  ASSERT_EQ(json_de(cerrar("a")), Json(nullptr));
  // The outer end had found no games, but must notice the new one before it lets go of shortcut
  // and window.
  EXPECT_EQ(estado()["juegos"], 1);
  EXPECT_EQ(atajos_.de("overlay"), "Shift+F7");
  EXPECT_TRUE(ventana_->creada);

  // The start recorded the game; before it takes the shortcut, the game ends.
  o_.ganchos = {};
  // The hooks have to be cleared first, or this end would start the game once more.
  ASSERT_EQ(json_de(cerrar("a")), Json(nullptr));
  o_.ganchos.iniciado = [this] { ASSERT_EQ(json_de(cerrar("b")), Json(nullptr)); };
  ASSERT_EQ(json_de(iniciar("b")), Json(nullptr));
  // The mirror case: the start goes on after its game is gone, and must not leave a shortcut or a
  // window behind.
  EXPECT_EQ(estado()["juegos"], 0);
  EXPECT_FALSE(atajos_.de("overlay"));
  EXPECT_FALSE(ventana_->creada);
}

TEST_F(OverlayPrueba, ConfigurarApagaEnciendeYCambiaElAtajo) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  atajos_.pulsar("overlay");
  eventos();
  // Off: closes without refocus and lets the shortcut go; the games stay.
  ASSERT_EQ(json_de(llamar("overlay_configurar", {{"habilitado", false}, {"atajo", "Shift+F7"}})), Json(nullptr));
  EXPECT_FALSE(o_.abierto);
  EXPECT_EQ(eventos(), std::vector<std::string>{"overlay-cerrado"});
  EXPECT_TRUE(pantallas_.activadas.empty());
  EXPECT_FALSE(atajos_.de("overlay"));
  EXPECT_EQ(estado()["juegos"], 1);

  // On again with another shortcut while a game runs: taken at once, without a new window or event.
  ventana_->leer_registro();
  // With a game running the change applies at once; the empty event list shows that the game is
  // not announced again.
  ASSERT_EQ(json_de(llamar("overlay_configurar", {{"habilitado", true}, {"atajo", "Alt+F9"}})), Json(nullptr));
  EXPECT_EQ(atajos_.de("overlay"), "Alt+F9");
  EXPECT_TRUE(eventos().empty());

  // A refused shortcut leaves none.
  atajos_.ajenos.insert("Alt+F10");
  EXPECT_EQ(error_de(llamar("overlay_configurar", {{"habilitado", true}, {"atajo", "Alt+F10"}})),
            "No se pudo registrar Alt+F10: otro programa ya la tiene");
  // Alt+F9 is gone as well: a failed change doesn't fall back to the previous shortcut.
  EXPECT_FALSE(atajos_.de("overlay"));
  EXPECT_EQ(estado()["atajo"], nullptr);

  // Without games, any text is stored and nothing is taken.
  ASSERT_EQ(json_de(cerrar("a")), Json(nullptr));
  atajos_.ilegibles.insert("nada");
  // The text can't be read as a shortcut, yet the command succeeds: with no game there is nothing
  // to register, so nobody examines it.
  EXPECT_EQ(json_de(llamar("overlay_configurar", {{"habilitado", true}, {"atajo", "nada"}})), Json(nullptr));
  EXPECT_EQ(o_.atajo_deseado, "nada");
  EXPECT_TRUE(atajos_.registrados.empty());
}

TEST_F(OverlayPrueba, ProbarUnAtajoNoCambiaElDelOverlay) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  atajos_.ilegibles.insert("Shift+Nada");
  atajos_.ajenos.insert("F12");
  // An empty `error` means that the command is expected to succeed.
  struct Caso {
    const char* atajo;
    const char* error;
  };
  const Caso casos[] = {
      {"Shift+F7", ""},
      {"Alt+K", ""},
      {"Shift+Nada", "«Shift+Nada» no es un atajo válido"},
      {"F12", "«F12» ya lo usa otro programa. Elegí otro."},
  };
  for (const auto& c : casos) {
    // Taken before each probe, to tell an answer given without asking the shortcut service from
    // one that asked it.
    const int antes = atajos_.llamadas;
    EXPECT_EQ(error_de(llamar("overlay_probar_atajo", {{"atajo", c.atajo}})), c.error) << c.atajo;
    if (std::string(c.atajo) == "Shift+F7") {
      EXPECT_EQ(atajos_.llamadas, antes) << "the overlay's own is usable";
    }
    // Still one entry: a probe must leave no registration of its own behind, whether it succeeds
    // or is refused.
    EXPECT_EQ(atajos_.registrados.size(), 1u) << c.atajo;
    EXPECT_EQ(atajos_.de("overlay"), "Shift+F7") << c.atajo;
  }
  // Without an X server no other program holds anything: the answer says what is missing.
  atajos_.sin_escritorio = true;
  EXPECT_EQ(error_de(llamar("overlay_probar_atajo", {{"atajo", "Alt+K"}})),
            "Los atajos globales no están disponibles en esta sesión: necesitan X11 o XWayland");
}

// Covers the life of a notice: when it is refused, how a newer one replaces it, the limits on its
// duration, and how it yields to an open overlay. Timers stay in the list after firing, so the
// indexes hold throughout.
TEST_F(OverlayPrueba, UnAvisoSeMuestraSinFocoYSuTemporizadorLoOcultaSiNadaLoReemplazo) {
  EXPECT_EQ(json_de(llamar("overlay_aviso", {{"ms", 4500}})), Json(nullptr));
  EXPECT_FALSE(ventana_->creada) << "no game: nothing shown";
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  ventana_->transparente_ = false;
  EXPECT_EQ(json_de(llamar("overlay_aviso", {{"ms", 4500}})), Json(nullptr));
  EXPECT_FALSE(ventana_->visible_) << "without a compositor a notice would cover the game";
  ventana_->transparente_ = true;
  ventana_->leer_registro();

  // Two notices: the first's timer finds a newer one and leaves the window; the second hides it. Neither
  // probes the keyboard, whose brief grab would take keys meant for the game.
  atajos_.teclado_tomado = true;
  // Noted after the keyboard is marked as taken. The notices below must appear anyway and leave
  // this count as it is.
  const int preguntas = atajos_.preguntas_teclado;
  ASSERT_EQ(json_de(llamar("overlay_aviso", {{"ms", 4500}})), Json(nullptr));
  EXPECT_EQ(ventana_->leer_registro(), (std::vector<std::string>{"atravesable", "mostrar-sin-foco"}));
  EXPECT_EQ(ventana_->lugar, kMonitor2);
  EXPECT_FALSE(o_.abierto);
  ASSERT_EQ(json_de(llamar("overlay_aviso", {{"ms", 4500}})), Json(nullptr));
  // Two, not four: the earlier notices that showed nothing didn't leave a timer either.
  ASSERT_EQ(timers_.size(), 2u);
  EXPECT_EQ(timers_[0].first, 4500ms);
  // Fires the older timer while the second notice is up: it must see that it is out of date and do
  // nothing.
  timers_[0].second();
  EXPECT_TRUE(ventana_->visible_);
  timers_[1].second();
  EXPECT_FALSE(ventana_->visible_);
  // Nothing has emptied the events since the game started, so its `overlay-juego` is the one
  // counted.
  EXPECT_TRUE(eventos().size() == 1) << "only the game's own event; notices send none";
  EXPECT_EQ(atajos_.preguntas_teclado, preguntas);
  atajos_.teclado_tomado = false;

  // A notice never lasts more than 15 s, and 0 hides at once.
  for (auto [pedido, esperado] : {std::pair{60000, 15000ms}, std::pair{0, 0ms}}) {
    ASSERT_EQ(json_de(llamar("overlay_aviso", {{"ms", pedido}})), Json(nullptr));
    EXPECT_EQ(timers_.back().first, esperado);
  }

  // An opening during a notice is not hidden by the notice's timer, and a notice over an open overlay is none.
  ASSERT_EQ(json_de(llamar("overlay_aviso", {{"ms", 4500}})), Json(nullptr));
  atajos_.pulsar("overlay");
  // Counted after the opening. The notice that follows must add none, so the last timer is still
  // that of the notice from before the opening.
  const auto temporizadores = timers_.size();
  EXPECT_EQ(json_de(llamar("overlay_aviso", {{"ms", 4500}})), Json(nullptr));
  EXPECT_EQ(timers_.size(), temporizadores);
  // The notice is out of date because the overlay opened after it: its timer must not hide a
  // window the player is using.
  timers_.back().second();
  EXPECT_TRUE(ventana_->visible_);
  EXPECT_TRUE(o_.abierto);
}

TEST_F(OverlayPrueba, AbrirElLauncherCierraSinDevolverElFocoYMuestraLaVentanaPrincipal) {
  ASSERT_EQ(json_de(iniciar("a")), Json(nullptr));
  atajos_.pulsar("overlay");
  ASSERT_EQ(json_de(llamar("overlay_abrir_launcher")), Json(nullptr));
  EXPECT_FALSE(o_.abierto);
  // Giving the focus back to the game would compete with the main window, which is the one being
  // brought up.
  EXPECT_TRUE(pantallas_.activadas.empty());
  EXPECT_EQ(app_.anfitrion.mostrada, 1);
}

TEST(OverlayDePrueba, SoloUnUnoExactoPideElJuegoDePrueba) {
  // The comparison is exact: no trimming, no other word for true, and an unset value counts as no.
  const std::pair<std::optional<std::string>, bool> casos[] = {{"1", true},     {"1 ", false}, {" 1", false},
                                                               {"true", false}, {"", false},   {std::nullopt, false},
                                                               {"0", false}};
  for (const auto& [valor, pide] : casos) EXPECT_EQ(pide_overlay_de_prueba(valor), pide) << valor.value_or("<unset>");
}

// A host whose UI thread is a thread of its own that takes the overlay's locks before every piece of work, as
// the status command does. A command that waited for it while holding one of them would never get its answer.
class AnfitrionConHiloUi : public prueba::AnfitrionPrueba {
public:
  explicit AnfitrionConHiloUi(std::function<void()> antes) : antes_(std::move(antes)) {
    // Started in the body, once the mutex, the queue and the flag it uses have been built.
    hilo_ = std::thread([this] {
      std::unique_lock b(m_);
      while (true) {
        cv_.wait(b, [&] { return fin_ || !cola_.empty(); });
        // Woken with nothing queued can only mean the end. Work still in the queue is run before
        // leaving, so no command is left without its answer.
        if (cola_.empty()) return;
        auto f = std::move(cola_.front());
        cola_.pop_front();
        // Released while the work runs: it may queue more through `en_ui`, which takes this same
        // mutex, and other threads must be able to queue meanwhile.
        b.unlock();
        antes_();
        f();
        b.lock();
      }
    });
  }
  ~AnfitrionConHiloUi() override {
    {
      // Set under the mutex, so the thread can't check the flag, miss the notification and then
      // sleep for good.
      std::lock_guard b(m_);
      fin_ = true;
    }
    cv_.notify_all();
    // A `std::thread` destroyed while still joinable ends the program; the join also keeps the
    // queue alive until its work is done.
    hilo_.join();
  }
  void en_ui(std::function<void()> trabajo) override {
    std::lock_guard b(m_);
    cola_.push_back(std::move(trabajo));
    cv_.notify_all();
  }

private:
  std::function<void()> antes_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  bool fin_ = false;
  std::thread hilo_;
};

TEST(OverlayHilos, NingunComandoEsperaAlHiloDeLaInterfazConUnCerrojoTomado) {
  prueba::CarpetaTemporal carpeta;
  // Null until the overlay is registered, since the host has to exist before the application. The
  // lambda reads it only when work runs, so nothing may be queued to the UI thread before then.
  Overlay* o = nullptr;
  // Takes the three locks and drops them at once. That is enough: if a waiting command held one,
  // the UI thread would stop here and the answer would never come.
  AnfitrionConHiloUi anfitrion([&] { std::scoped_lock todos(o->mutex_deseado, o->mutex_registrado, o->mutex_juegos); });
  Aplicacion app(prueba::configuracion_prueba(), Rutas{}, anfitrion);
  prueba::PantallasFalsas pantallas;
  prueba::AtajosFalsos atajos;
  auto ventana = std::make_shared<prueba::VentanaFalsa>();
  // The timer runs its work immediately on the calling thread, so the path that ends a notice is
  // covered without waiting.
  o = &app.estados().registrar<Overlay>(ventana, pantallas, atajos, [](auto, auto f) { f(); });
  TablaComandos t;
  registrar_ventana_overlay(t);
  registrar_juegos_overlay(t);
  // The order matters: the game starts first, so the calls after it find a window and a shortcut
  // to work on, and the last two take everything down again.
  const std::pair<const char*, Json> llamadas[] = {
      {"overlay_juego_iniciado", {{"gameId", "a"}, {"titulo", "A"}}},
      {"overlay_configurar", {{"habilitado", true}, {"atajo", "Alt+F7"}}},
      {"overlay_probar_atajo", {{"atajo", "F9"}}},
      {"overlay_aviso", {{"ms", 10}}},
      {"overlay_abrir_launcher", Json::object()},
      {"overlay_cerrar", Json::object()},
      {"overlay_configurar", {{"habilitado", false}, {"atajo", "Alt+F7"}}},
      {"overlay_juego_cerrado", {{"gameId", "a"}}},
  };
  for (const auto& [nombre, args] : llamadas) {
    // The answer may come from another thread, so it is passed through a promise instead of being
    // read when the dispatch returns.
    std::promise<Respuesta> p;
    auto f = p.get_future();
    ASSERT_TRUE(despachar_comando(t, Llamada{nombre, args}, Respondedor([&](Respuesta r) { p.set_value(r); }), app));
    // The limit turns a deadlock into a failure that names the command, instead of a test run that
    // hangs.
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << nombre << " waited for the UI thread under a lock";
    EXPECT_EQ(error_de(f.get()), "") << nombre;
  }
  // The shortcut's press is handed to the UI thread, before the close that follows it.
  pantallas.activa_ = 7;
  // The table's last configuration left the overlay off; it has to be on again before the game
  // starts, or there would be no shortcut to press.
  ASSERT_EQ(error_de(llamar_comando(t, app, "overlay_configurar", {{"habilitado", true}, {"atajo", "Alt+F7"}})), "");
  ASSERT_EQ(error_de(llamar_comando(t, app, "overlay_juego_iniciado", {{"gameId", "b"}, {"titulo", "B"}})), "");
  atajos.pulsar("overlay");
  ASSERT_EQ(error_de(llamar_comando(t, app, "overlay_cerrar")), "");
  // Window 7 gets the focus back only if the opening ran first and noted it. Had the close gone
  // ahead, it would have found a closed overlay and this list would be empty.
  EXPECT_EQ(pantallas.activadas, std::vector<plataforma::IdVentana>{7});
}

} // namespace
} // namespace vq
