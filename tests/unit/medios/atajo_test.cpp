#include "app_prueba.h"
#include "core/carpetas_juegos.h"
#include "llamada_prueba.h"
#include "medios/atajo.h"
#include "medios/pantalla.h"
#include "overlay/falsos_overlay.h"
#include "overlay/juegos_overlay.h"
#include "tabla.h"
#include "x_prueba.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;

namespace {

struct AtajosFalsos : plataforma::Atajos {
  std::map<std::string, std::string> tomados; // name → shortcut
  std::map<std::string, std::function<void()>> al_pulsar;
  std::vector<std::string> pedidos;
  std::string ajeno = "Control+Alt+T"; // held by another program
  Hecho comprobar(std::string_view) override { return {}; }
  Hecho registrar(const std::string& nombre, std::string_view atajo, std::function<void()> f) override {
    pedidos.push_back("registrar " + std::string(atajo));
    tomados.erase(nombre);
    if (atajo == "Nada+Q") return fallo("not a shortcut");
    if (atajo == ajeno) return fallo(Clase::Espera, "another program holds it");
    tomados[nombre] = std::string(atajo);
    al_pulsar[nombre] = std::move(f);
    return {};
  }
  Hecho quitar(const std::string& nombre) override {
    pedidos.push_back("quitar");
    tomados.erase(nombre);
    return {};
  }
  bool teclado_ajeno() override { return false; }
};

struct VentanasSinJuego : plataforma::Ventanas {
  std::atomic<int> preparada{0}, soltada{0};
  plataforma::IdVentana ventana_adelante() override { return 0; }
  bool visible(plataforma::IdVentana) override { return false; }
  std::uint32_t proceso_de(plataforma::IdVentana) override { return 0; }
  Resultado<plataforma::Cuadro> capturar(plataforma::IdVentana, std::chrono::milliseconds) override {
    return fallo("nada");
  }
  void preparar() override { ++preparada; }
  void soltar() override { ++soltada; }
  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(plataforma::IdVentana,
                                                                plataforma::CrearReceptor) override {
    return fallo("no recording here");
  }
};

class Atajo : public ::testing::Test {
protected:
  void SetUp() override {
    carpetas = &ap.app.estados().registrar<CarpetasJuegos>();
    iniciar_estado_capturas(ap.app, VistaOverlay{[this] {
                                                   std::lock_guard b(mutex_juegos);
                                                   return !juegos.empty();
                                                 },
                                                 [] { return plataforma::IdVentana{0}; }});
    capturas = ap.app.estado<Capturas>();
    ap.app.estados().adoptar<plataforma::Atajos>(std::shared_ptr<plataforma::Atajos>(&atajos, [](auto*) {}));
    registrar_atajo_capturas(tabla, ventanas);
    registrar_estado_capturas(tabla);
  }
  // What the overlay does when the page reports a game's start or end.
  void iniciar(const std::string& id) {
    {
      std::lock_guard b(mutex_juegos);
      juegos.insert(id);
    }
    capturas_juego_iniciado(ap.app, ventanas);
  }
  void cerrar(const std::string& id) {
    bool ninguno;
    {
      std::lock_guard b(mutex_juegos);
      juegos.erase(id);
      ninguno = juegos.empty();
    }
    capturas_juego_cerrado(ap.app, ninguno, ventanas);
  }
  std::string configurar(const std::string& atajo, bool buffer = false) {
    auto r = prueba::llamar_comando(tabla, ap.app, "capturas_configurar", {{"atajo", atajo}, {"buffer", buffer}});
    return std::holds_alternative<Error>(r) ? std::get<Error>(r).texto : volcar(std::get<Json>(r));
  }
  Json atajo_en_estado() { return prueba::json_de(prueba::llamar_comando(tabla, ap.app, "capturas_estado"))["atajo"]; }

  VentanasSinJuego ventanas; // outlives the app's pools, which may still be preparing it
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  AtajosFalsos atajos;
  std::mutex mutex_juegos;
  std::set<std::string> juegos; // the games the overlay was told of
  CarpetasJuegos* carpetas = nullptr;
  Capturas* capturas = nullptr;
  TablaComandos tabla;
};

TEST_F(Atajo, HeldOnlyWhileAGameRuns) {
  EXPECT_EQ(configurar("F12", true), "null");
  EXPECT_TRUE(atajos.tomados.empty()) << "no game runs: nothing is taken";
  EXPECT_TRUE(capturas->buffer_habilitado);
  EXPECT_TRUE(atajo_en_estado().is_null());

  EXPECT_EQ(ventanas.preparada, 0);
  iniciar("juego-a");
  EXPECT_EQ(atajos.tomados["captura"], "F12");
  EXPECT_EQ(atajo_en_estado(), "F12");
  for (int i = 0; i < 500 && ventanas.preparada == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ventanas.preparada, 1) << "taking the key readies the capture side for the first press";
  iniciar("juego-b");
  cerrar("juego-a");
  EXPECT_EQ(atajos.tomados["captura"], "F12") << "another game still runs";
  cerrar("juego-b");
  EXPECT_TRUE(atajos.tomados.empty());
  EXPECT_TRUE(atajo_en_estado().is_null());
  for (int i = 0; i < 500 && ventanas.soltada == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ventanas.soltada, 1) << "once no game runs the capture side lets go of its memory";
  iniciar("juego-a");
  EXPECT_EQ(atajos.tomados["captura"], "F12") << "the next start takes the same key again";
}

TEST_F(Atajo, AChangeWhileAGameRunsAppliesAtOnce) {
  iniciar("juego-a");
  struct Paso {
    std::string atajo;
    std::string respuesta;
    std::optional<std::string> tomado;
    std::vector<std::string> pedidos;
  } pasos[] = {
      {"F12", "null", "F12", {"registrar F12"}},
      {"F12", "null", "F12", {}}, // the same text: nothing is released or taken
      {"Control+Alt+K", "null", "Control+Alt+K", {"quitar", "registrar Control+Alt+K"}},
      {"Nada+Q", "No se pudo registrar Nada+Q: not a shortcut", std::nullopt, {"quitar", "registrar Nada+Q"}},
      {"F9", "null", "F9", {"registrar F9"}},
      {"Control+Alt+T",
       "No se pudo registrar Control+Alt+T: another program holds it",
       std::nullopt,
       {"quitar", "registrar Control+Alt+T"}},
      {"F9", "null", "F9", {"registrar F9"}},
      {"", "null", std::nullopt, {"quitar"}},
  };
  for (const auto& p : pasos) {
    atajos.pedidos.clear();
    EXPECT_EQ(configurar(p.atajo), p.respuesta) << p.atajo;
    EXPECT_EQ(atajos.pedidos, p.pedidos) << p.atajo;
    auto it = atajos.tomados.find("captura");
    EXPECT_EQ(it == atajos.tomados.end() ? std::nullopt : std::optional(it->second), p.tomado) << p.atajo;
    EXPECT_EQ(atajo_en_estado(), p.tomado ? Json(*p.tomado) : Json(nullptr)) << p.atajo;
  }
}

TEST_F(Atajo, APressWithoutAGameWindowInFrontTellsThePage) {
  iniciar("juego-a");
  EXPECT_EQ(configurar("F12"), "null");
  atajos.al_pulsar["captura"]();
  ASSERT_TRUE(ap.anfitrion.esperar_evento("capturas"));
  std::lock_guard b(ap.anfitrion.mutex);
  EXPECT_EQ(ap.anfitrion.eventos[0].carga,
            (Json{{"datos", "No encontramos la ventana del juego: ponelo adelante y probá de nuevo."},
                  {"tipo", "error"}}));
}

// The real shortcut service on an X server of the test's own, pressed with xdotool.
TEST(AtajoX, AKeyPressTakesAScreenshotOfTheGameInFront) {
  prueba::ServidorX x;
  ASSERT_TRUE(x.listo());
  prueba::CarpetaTemporal carpeta;
  ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta.ruta() / "caps").c_str(), 1);
  // Outlives the app, whose pools may still be preparing it when the test ends (the launcher's own lives as
  // long as the process).
  auto ventanas = plataforma::ventanas_de_pantalla(x.pantalla());
  prueba::AppPrueba ap{carpeta.ruta()};
  std::shared_ptr<plataforma::Atajos> atajos = plataforma::atajos_x11(x.pantalla());
  auto& carpetas = ap.app.estados().registrar<CarpetasJuegos>();
  iniciar_estado_capturas(ap.app, VistaOverlay{[] { return true; }, [] { return plataforma::IdVentana{0}; }});
  ap.app.estados().adoptar<plataforma::Atajos>(atajos);
  TablaComandos tabla;
  registrar_atajo_capturas(tabla, *ventanas);
  ASSERT_EQ(prueba::json_de(
                prueba::llamar_comando(tabla, ap.app, "capturas_configurar", {{"atajo", "F12"}, {"buffer", false}})),
            nullptr);
  auto [juego, id] = prueba::ventana_de_prueba(x, 320, 200, "patron");
  ASSERT_NE(id, 0u);
  carpetas.insertar("juego-x", prueba::programa_prueba("ventana_prueba").parent_path());
  capturas_juego_iniciado(ap.app, *ventanas);
  ASSERT_TRUE(x.xdotool({"key", "F12"}));
  ASSERT_TRUE(ap.anfitrion.esperar_evento("capturas", std::chrono::seconds(10)));
  {
    std::lock_guard b(ap.anfitrion.mutex);
    const auto& carga = ap.anfitrion.eventos[0].carga;
    ASSERT_EQ(carga["tipo"], "captura") << carga;
    EXPECT_EQ(carga["datos"]["juego"], "juego-x");
    EXPECT_EQ(carga["datos"]["ancho"], 320);
    EXPECT_TRUE(fs::exists(carpeta.ruta() / "caps" / "juego-x" / carga["datos"]["archivo"].get<std::string>()));
  }
  carpetas.quitar("juego-x");
  ::unsetenv("VELQUORA_CAPTURAS_DIR");
}

// The capture side joined to a real overlay as the shell joins them; the page's reports are its commands.
class AtajoYOverlay : public ::testing::Test {
protected:
  void SetUp() override {
    carpetas = &ap.app.estados().registrar<CarpetasJuegos>();
    ap.app.estados().adoptar<plataforma::Atajos>(std::shared_ptr<plataforma::Atajos>(&atajos, [](auto*) {}));
    o = &ap.app.estados().registrar<Overlay>(ventana, pantallas, atajos, [](auto, auto) {});
    iniciar_estado_capturas(ap.app, vista_del_overlay(ap.app));
    o->ganchos = ganchos_de_capturas(ap.app);
    registrar_atajo_capturas(tabla);
    registrar_estado_capturas(tabla);
    registrar_juegos_overlay(tabla);
  }
  Json llamar(const std::string& nombre, Json args) {
    auto r = prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
    return std::holds_alternative<Error>(r) ? Json(std::get<Error>(r).texto) : std::get<Json>(r);
  }
  Json configurar() { return llamar("capturas_configurar", {{"atajo", "F12"}, {"buffer", false}}); }
  Json iniciar(const std::string& id) { return llamar("overlay_juego_iniciado", {{"gameId", id}, {"titulo", id}}); }
  Json cerrar(const std::string& id) { return llamar("overlay_juego_cerrado", {{"gameId", id}}); }
  bool tomado() { return atajos.de("captura") == "F12"; }

  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  prueba::AtajosFalsos atajos;
  prueba::PantallasFalsas pantallas;
  std::shared_ptr<prueba::VentanaFalsa> ventana = std::make_shared<prueba::VentanaFalsa>();
  CarpetasJuegos* carpetas = nullptr;
  Overlay* o = nullptr;
  TablaComandos tabla;
};

// Every game is launched (so in `CarpetasJuegos`); the page reports its start to the overlay only with the
// in-game overlay on in its settings, and never for a review build.
TEST_F(AtajoYOverlay, TheHotkeyIsTakenOnlyForAStartThePageReports) {
  struct Caso {
    const char* nombre;
    const char* id;
    bool habilitado; // the overlay as the shell has it
    bool informado;  // the page reported the start
    bool tomado;
  } casos[] = {
      {"overlay on", "juego-a", true, true, true},
      {"overlay off", "juego-a", false, false, false},
      {"review build", "rev:7", true, false, false},
      // The capture side runs at every reported start, whatever the overlay's own switch says.
      {"reported while the shell has the overlay off", "juego-a", false, true, true},
  };
  for (const auto& c : casos) {
    o->habilitado = c.habilitado;
    ASSERT_EQ(configurar(), nullptr) << c.nombre;
    carpetas->insertar(c.id, "/juegos/x");
    if (c.informado) {
      ASSERT_EQ(iniciar(c.id), nullptr) << c.nombre;
    }
    EXPECT_EQ(tomado(), c.tomado) << c.nombre;
    // A settings change while the game runs decides the same way.
    ASSERT_EQ(configurar(), nullptr) << c.nombre;
    EXPECT_EQ(tomado(), c.tomado) << c.nombre << ", after a settings change";
    carpetas->quitar(c.id);
    if (c.informado) {
      ASSERT_EQ(cerrar(c.id), nullptr) << c.nombre;
    }
    EXPECT_FALSE(tomado()) << c.nombre << ", after its end";
  }
}

// A start and an end reported at the same time: whatever order the capture side hears them in, the hotkey
// is held exactly while a game runs.
TEST_F(AtajoYOverlay, StartsAndEndsThatOvertakeEachOtherSettleAsTheGamesStand) {
  ASSERT_EQ(configurar(), nullptr);
  const auto reales = o->ganchos;
  std::function<void()> antes_de_oir_el_fin, antes_de_oir_el_inicio;
  o->ganchos.cerrado = [&](bool ninguno) {
    if (antes_de_oir_el_fin) std::exchange(antes_de_oir_el_fin, {})();
    reales.cerrado(ninguno);
  };
  o->ganchos.iniciado = [&] {
    if (antes_de_oir_el_inicio) std::exchange(antes_de_oir_el_inicio, {})();
    reales.iniciado();
  };

  // The last game's end counted none left; before the capture side hears it, another game starts.
  ASSERT_EQ(iniciar("a"), nullptr);
  antes_de_oir_el_fin = [&] { ASSERT_EQ(iniciar("b"), nullptr); };
  ASSERT_EQ(cerrar("a"), nullptr);
  EXPECT_TRUE(tomado()) << "b runs";

  // A start recorded the game; before the capture side hears it, the game ends.
  ASSERT_EQ(cerrar("b"), nullptr);
  ASSERT_FALSE(tomado());
  antes_de_oir_el_inicio = [&] { ASSERT_EQ(cerrar("c"), nullptr); };
  ASSERT_EQ(iniciar("c"), nullptr);
  EXPECT_FALSE(tomado()) << "no game runs";

  // Many at once from several threads: one game is left running, then it ends too. The overlay's own switch
  // is off, so no window work runs on these threads (the fake window is the UI thread's alone).
  o->ganchos = reales;
  o->habilitado = false;
  ASSERT_EQ(iniciar("queda"), nullptr);
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([this, h] {
      for (int i = 0; i < 50; ++i) {
        const auto id = "j" + std::to_string(h);
        (void)iniciar(id);
        (void)cerrar(id);
      }
    });
  for (auto& h : hilos) h.join();
  EXPECT_TRUE(tomado());
  EXPECT_EQ(llamar("capturas_estado", Json::object())["atajo"], "F12") << "the state and the service agree";
  ASSERT_EQ(cerrar("queda"), nullptr);
  EXPECT_FALSE(tomado());
}

} // namespace
