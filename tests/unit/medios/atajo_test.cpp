#include "app_prueba.h"
#include "core/carpetas_juegos.h"
#include "llamada_prueba.h"
#include "medios/atajo.h"
#include "medios/pantalla.h"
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
};

class Atajo : public ::testing::Test {
protected:
  void SetUp() override {
    carpetas = &ap.app.estados().registrar<CarpetasJuegos>();
    capturas = &ap.app.estados().registrar<Capturas>();
    ap.app.estados().adoptar<plataforma::Atajos>(std::shared_ptr<plataforma::Atajos>(&atajos, [](auto*) {}));
    iniciar_atajo_capturas(ap.app, ventanas);
    registrar_atajo_capturas(tabla, ventanas);
    registrar_estado_capturas(tabla);
  }
  std::string configurar(const std::string& atajo, bool buffer = false) {
    auto r = prueba::llamar_comando(tabla, ap.app, "capturas_configurar", {{"atajo", atajo}, {"buffer", buffer}});
    return std::holds_alternative<ErrorTexto>(r) ? std::get<ErrorTexto>(r).texto : volcar(std::get<Json>(r));
  }
  Json atajo_en_estado() { return prueba::json_de(prueba::llamar_comando(tabla, ap.app, "capturas_estado"))["atajo"]; }

  VentanasSinJuego ventanas; // outlives the app's pools, which may still be preparing it
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  AtajosFalsos atajos;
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
  carpetas->insertar("juego-a", "/juegos/a");
  EXPECT_EQ(atajos.tomados["captura"], "F12");
  EXPECT_EQ(atajo_en_estado(), "F12");
  for (int i = 0; i < 500 && ventanas.preparada == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ventanas.preparada, 1) << "taking the key readies the capture side for the first press";
  carpetas->insertar("juego-b", "/juegos/b");
  carpetas->quitar("juego-a");
  EXPECT_EQ(atajos.tomados["captura"], "F12") << "another game still runs";
  carpetas->quitar("juego-b");
  EXPECT_TRUE(atajos.tomados.empty());
  EXPECT_TRUE(atajo_en_estado().is_null());
  for (int i = 0; i < 500 && ventanas.soltada == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ventanas.soltada, 1) << "once no game runs the capture side lets go of its memory";
  carpetas->insertar("juego-a", "/juegos/a");
  EXPECT_EQ(atajos.tomados["captura"], "F12") << "the next start takes the same key again";
}

TEST_F(Atajo, AChangeWhileAGameRunsAppliesAtOnce) {
  carpetas->insertar("juego-a", "/juegos/a");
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
  carpetas->insertar("juego-a", "/juegos/a");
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
  prueba::AppPrueba ap{carpeta.ruta()};
  auto ventanas = plataforma::ventanas_de_pantalla(x.pantalla());
  std::shared_ptr<plataforma::Atajos> atajos = plataforma::atajos_x11(x.pantalla());
  auto& carpetas = ap.app.estados().registrar<CarpetasJuegos>();
  ap.app.estados().registrar<Capturas>();
  ap.app.estados().adoptar<plataforma::Atajos>(atajos);
  iniciar_atajo_capturas(ap.app, *ventanas);
  TablaComandos tabla;
  registrar_atajo_capturas(tabla, *ventanas);
  ASSERT_EQ(prueba::json_de(
                prueba::llamar_comando(tabla, ap.app, "capturas_configurar", {{"atajo", "F12"}, {"buffer", false}})),
            nullptr);
  auto [juego, id] = prueba::ventana_de_prueba(x, 320, 200, "patron");
  ASSERT_NE(id, 0u);
  carpetas.insertar("juego-x", prueba::programa_prueba("ventana_prueba").parent_path());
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

} // namespace
