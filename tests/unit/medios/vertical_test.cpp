#include "app_prueba.h"
#include "archivos_prueba.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "core/sha256.h"
#include "core/texto.h"
#include "llamada_prueba.h"
#include "medios/exportacion_vertical.h"
#include "medios/medios.h"
#include "medios/registro.h"
#include "medios/vertical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vq;

// The page reads each phase by `fase` and shows `hecho`/`total` or `progreso`; the keys go out sorted,
// and the analysis sends the integer 0, not 0.0.
TEST(CargasVertical, ListTheirKeysSortedWithTheirValuesAsThePageReadsThem) {
  struct Caso {
    Json carga;
    std::string texto;
  };
  const Caso casos[] = {
      {carga_descargando(0, 70'455'559), R"({"fase":"descargando","hecho":0,"total":70455559})"},
      {carga_descargando(5'000'000'000ULL, 5'000'000'001ULL),
       R"({"fase":"descargando","hecho":5000000000,"total":5000000001})"},
      {carga_instalando(), R"({"fase":"instalando"})"},
      {carga_analizando(), R"({"fase":"analizando","progreso":0})"},
      {carga_exportando(0.0), R"({"fase":"exportando","progreso":0.0})"},
      {carga_exportando(0.5), R"({"fase":"exportando","progreso":0.5})"},
      {carga_exportando(1.0), R"({"fase":"exportando","progreso":1.0})"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.carga.dump(), c.texto);
}

namespace {

namespace fs = std::filesystem;

using prueba::escribir;

struct EscritorioVertical : plataforma::Escritorio {
  std::vector<std::pair<std::string, fs::path>> pedidos;
  std::optional<std::string> error;
  Hecho anotar(const char* que, const fs::path& ruta) {
    if (error) return fallo(*error);
    pedidos.emplace_back(que, ruta);
    return {};
  }
  Hecho abrir_carpeta(const fs::path& c) override { return anotar("carpeta", c); }
  Hecho abrir_archivo(const fs::path& a) override { return anotar("abrir", a); }
  Hecho mostrar_archivo(const fs::path& a) override { return anotar("mostrar", a); }
};

struct PortapapelesPrueba : ServiciosMedios {
  std::vector<std::vector<FormaPortapapeles>> puestos;
  bool ocupado = false;
  Hecho poner_en_portapapeles(const std::vector<FormaPortapapeles>& formas) override {
    if (ocupado) return fallo("El portapapeles está ocupado: probá de nuevo");
    puestos.push_back(formas);
    return {};
  }
};

// One step of a fake export held until the test lets it go, so calls can arrive while it runs.
struct CompuertaVertical {
  std::promise<void> llegada;
  std::promise<void> paso;
  std::shared_future<void> abierta = paso.get_future().share();
  // Whether the step started within a generous limit; a refused call never starts it.
  bool llego() { return llegada.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  // Called by the step: tells the test it runs, then waits for it.
  void esperar() {
    llegada.set_value();
    abierta.wait();
  }
};

class ComandosVertical : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("VELQUORA_CAPTURAS_DIR", raiz.c_str(), 1);
    ap.app.estados().registrar<Vertical>();
    registrar_vertical(tabla, escritorio);
    tabla.agregar(comando_vertical_exportar(
        PasosVertical{[this](Aplicacion&, const EmitirVertical& emitir, const std::atomic<bool>& cancelar) {
                        return herramienta(emitir, cancelar);
                      },
                      [this](Aplicacion&, const EmitirVertical& emitir, const Vertical& v, const fs::path& programa,
                             std::string_view juego, std::string_view id,
                             const Opciones& o) { return exportar(emitir, v, programa, juego, id, o); }}));
  }
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }

  Vertical& vertical() { return *ap.app.estado<Vertical>(); }

  // A clip as the recorder leaves it.
  void poner_clip(const std::string& juego, const std::string& id) {
    Item i;
    i.id = id;
    i.juego = juego;
    i.tipo = "clip";
    i.archivo = id + ".mp4";
    i.miniatura = id + "-mini.jpg";
    i.duracionMs = 30'000;
    escribir(raiz / juego / i.archivo, "MEDIA");
    escribir(raiz / juego / i.miniatura, "abc");
    ASSERT_TRUE(guardar_registro(ap.app, i));
  }

  Respuesta llamar(const std::string& nombre, Json args = Json::object()) {
    return prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
  }
  // Starts a call without waiting for its answer.
  std::future<Respuesta> lanzar(const std::string& nombre, Json args) {
    auto p = std::make_shared<std::promise<Respuesta>>();
    auto f = p->get_future();
    EXPECT_TRUE(despachar_comando(tabla, Llamada{nombre, std::move(args)},
                                  Respondedor([p](Respuesta r) { p->set_value(std::move(r)); }), ap.app));
    return f;
  }
  static Json pedido(Json opciones = Json{{"inicioMs", 0}, {"finMs", 5000}, {"encuadre", "centro"}}) {
    return Json{{"juego", "juego-a"}, {"id", "10-00000001"}, {"opciones", std::move(opciones)}};
  }

  // The fake steps: by default the tool is there and the export answers a fixed result.
  std::function<Resultado<fs::path>(const EmitirVertical&, const std::atomic<bool>&)> herramienta =
      [](const EmitirVertical&, const std::atomic<bool>&) -> Resultado<fs::path> { return fs::path("/tool/ffmpeg"); };
  std::function<Resultado<ResultadoVertical>(const EmitirVertical&, const Vertical&, const fs::path&, std::string_view,
                                             std::string_view, const Opciones&)>
      exportar = [this](const EmitirVertical&, const Vertical&, const fs::path& programa, std::string_view juego,
                        std::string_view id, const Opciones& o) -> Resultado<ResultadoVertical> {
    visto.push_back({programa, std::string(juego), std::string(id), o});
    return ResultadoVertical{"/caps/juego-a/10-00000001-9x16.mp4", 5'000'000'000ULL, 29'984};
  };
  struct Visto {
    fs::path programa;
    std::string juego, id;
    Opciones opciones;
  };
  std::vector<Visto> visto;

  prueba::CarpetaTemporal carpeta;
  fs::path raiz = carpeta.ruta() / "caps";
  prueba::AppPrueba ap{carpeta.ruta()};
  EscritorioVertical escritorio;
  TablaComandos tabla;
};

constexpr const char* kNoExportado = "Todavía no exportaste este clip en vertical";
constexpr const char* kYaExporta = "Ya se está exportando un clip";

} // namespace

// The page sends an object; an array of the four values in order is the same options. Only the types are
// checked here, and a refusal is the dispatcher's text for `opciones` before any step runs.
TEST_F(ComandosVertical, OptionsAreDecodedByTypeOnlyAndRefusedWithTheDispatchersText) {
  struct Caso {
    Json opciones;
    std::string error; // empty: accepted as `esperadas`
    Opciones esperadas = {};
  };
  const std::string previo = "invalid args `opciones` for command `vertical_exportar`: ";
  const Caso casos[] = {
      {Json{{"inicioMs", 1000}, {"finMs", 31000}, {"encuadre", "accion"}}, "", {1000, 31000, "accion", std::nullopt}},
      {Json{{"inicioMs", 0}, {"finMs", 1}, {"encuadre", "x"}, {"textos", nullptr}}, "", {0, 1, "x", std::nullopt}},
      {Json{{"textos", "data:image/png;base64,AA=="},
            {"encuadre", "completo"},
            {"finMs", 4294967295U},
            {"inicioMs", 0}},
       "",
       {0, 4294967295U, "completo", "data:image/png;base64,AA=="}},
      {Json{{"inicioMs", 0}, {"finMs", 1}, {"encuadre", "centro"}, {"otra", true}}, "", {0, 1, "centro", std::nullopt}},
      {Json::array({2000, 9000, "centro", "data:image/png;base64,AA=="}),
       "",
       {2000, 9000, "centro", "data:image/png;base64,AA=="}},
      {Json::array({2000, 9000, "centro", nullptr}), "", {2000, 9000, "centro", std::nullopt}},
      {Json{{"inicioMs", -1}, {"finMs", 1}, {"encuadre", "centro"}}, "invalid value: integer `-1`, expected u32"},
      {Json{{"inicioMs", 1.5}, {"finMs", 1}, {"encuadre", "centro"}},
       "invalid type: floating point `1.5`, expected u32"},
      {Json{{"inicioMs", 0}, {"finMs", 4294967296ULL}, {"encuadre", "centro"}},
       "invalid value: integer `4294967296`, expected u32"},
      {Json{{"inicioMs", 0}, {"finMs", 1}}, "missing field `encuadre`"},
      {Json{{"finMs", 1}, {"encuadre", "centro"}}, "missing field `inicioMs`"},
      {Json{{"inicioMs", 0}, {"finMs", 1}, {"encuadre", 3}}, "invalid type: integer `3`, expected a string"},
      {Json{{"inicioMs", 0}, {"finMs", 1}, {"encuadre", "c"}, {"textos", 7}},
       "invalid type: integer `7`, expected a string"},
      {Json::array({2000, 9000, "centro"}), "invalid length 3, expected struct Opciones with 4 elements"},
      {Json::array({2000, 9000, "centro", nullptr, 1}), "invalid length 5, expected fewer elements in array"},
      {Json("centro"), "invalid type: string \"centro\", expected struct Opciones"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.opciones.dump());
    visto.clear();
    auto r = llamar("vertical_exportar", pedido(c.opciones));
    if (!c.error.empty()) {
      EXPECT_EQ(prueba::error_de(r), previo + c.error);
      EXPECT_TRUE(visto.empty());
      continue;
    }
    ASSERT_EQ(prueba::error_de(r), "");
    ASSERT_EQ(visto.size(), 1u);
    EXPECT_EQ(visto[0].opciones.inicioMs, c.esperadas.inicioMs);
    EXPECT_EQ(visto[0].opciones.finMs, c.esperadas.finMs);
    EXPECT_EQ(visto[0].opciones.encuadre, c.esperadas.encuadre);
    EXPECT_EQ(visto[0].opciones.textos, c.esperadas.textos);
  }
  EXPECT_FALSE(vertical().ocupado.load());
}

TEST_F(ComandosVertical, ArgumentsAreDecodedInOrderBeforeTheStateIsLookedAt) {
  TablaComandos sin_estado;
  sin_estado.agregar(*tabla.buscar("vertical_exportar"));
  prueba::AppPrueba otra{carpeta.ruta() / "otra"};
  auto r = prueba::llamar_comando(sin_estado, otra.app, "vertical_exportar",
                                  Json{{"id", 5}, {"opciones", Json::array({1})}});
  EXPECT_EQ(
      prueba::error_de(r),
      "invalid args `juego` for command `vertical_exportar`: command vertical_exportar missing required key juego");
  r = prueba::llamar_comando(sin_estado, otra.app, "vertical_exportar", Json{{"juego", "j"}, {"id", 5}});
  EXPECT_EQ(prueba::error_de(r), "invalid args `id` for command `vertical_exportar`: invalid type: integer `5`, "
                                 "expected a string");
  r = prueba::llamar_comando(sin_estado, otra.app, "vertical_exportar", pedido());
  EXPECT_EQ(prueba::error_de(r), "state not managed for field `Vertical` on command `vertical_exportar`. You must "
                                 "call `.manage()` before using this command");
  EXPECT_TRUE(visto.empty());
}

// The page reads `bytes` and `duracionMs`; the answer lists its keys as defined, not sorted.
TEST_F(ComandosVertical, TheAnswerListsRutaBytesAndDuracionInThatOrder) {
  auto r = llamar("vertical_exportar", pedido());
  EXPECT_EQ(prueba::json_de(r).dump(),
            R"({"ruta":"/caps/juego-a/10-00000001-9x16.mp4","bytes":5000000000,"duracionMs":29984})");
  ASSERT_EQ(visto.size(), 1u);
  EXPECT_EQ(visto[0].programa, fs::path("/tool/ffmpeg"));
  EXPECT_EQ(visto[0].juego, "juego-a");
  EXPECT_EQ(visto[0].id, "10-00000001");
}

// Both steps send their progress as the `vertical` event of the application's windows.
TEST_F(ComandosVertical, TheStepsProgressReachesTheWindowsAsTheVerticalEvent) {
  herramienta = [](const EmitirVertical& emitir, const std::atomic<bool>&) -> Resultado<fs::path> {
    emitir(carga_descargando(10, 100));
    emitir(carga_instalando());
    return fs::path("/tool/ffmpeg");
  };
  exportar = [](const EmitirVertical& emitir, const Vertical&, const fs::path&, std::string_view, std::string_view,
                const Opciones&) -> Resultado<ResultadoVertical> {
    emitir(carga_exportando(0.5));
    return ResultadoVertical{};
  };
  ASSERT_EQ(prueba::error_de(llamar("vertical_exportar", pedido())), "");
  std::vector<std::string> vistos;
  for (const auto& e : ap.anfitrion.eventos) vistos.push_back(e.nombre + " " + e.carga.dump());
  EXPECT_EQ(vistos, (std::vector<std::string>{R"(vertical {"fase":"descargando","hecho":10,"total":100})",
                                              R"(vertical {"fase":"instalando"})",
                                              R"(vertical {"fase":"exportando","progreso":0.5})"}));
}

// Whichever step is slow, a second export is refused at once and the first ends as it would have; the
// launcher stays busy (no self-update) until the first answers.
TEST_F(ComandosVertical, ASecondExportDuringEitherStepIsRefusedAtOnceAndTheFirstEndsUntouched) {
  for (bool en_la_herramienta : {true, false}) {
    SCOPED_TRACE(en_la_herramienta ? "tool step" : "export step");
    CompuertaVertical compuerta;
    auto lento = [&compuerta](auto valor) {
      compuerta.esperar();
      return valor;
    };
    auto herramienta_antes = herramienta;
    auto exportar_antes = exportar;
    if (en_la_herramienta)
      herramienta = [&](const EmitirVertical& e, const std::atomic<bool>& c) { return lento(herramienta_antes(e, c)); };
    else
      exportar = [&](const EmitirVertical& e, const Vertical& v, const fs::path& p, std::string_view j,
                     std::string_view i, const Opciones& o) { return lento(exportar_antes(e, v, p, j, i, o)); };
    visto.clear();
    auto primera = lanzar("vertical_exportar", pedido());
    ASSERT_TRUE(compuerta.llego());
    EXPECT_TRUE(ap.app.ocupacion().ocupada());
    auto segunda = llamar("vertical_exportar", pedido());
    EXPECT_EQ(prueba::error_de(segunda), kYaExporta);
    EXPECT_EQ(primera.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_TRUE(vertical().ocupado.load());
    compuerta.paso.set_value();
    EXPECT_EQ(prueba::json_de(primera.get())["bytes"], 5'000'000'000ULL);
    EXPECT_EQ(visto.size(), 1u);
    EXPECT_FALSE(vertical().ocupado.load());
    herramienta = herramienta_antes;
    exportar = exportar_antes;
  }
}

// However an export ends, the next one is admitted and runs.
TEST_F(ComandosVertical, AfterAFailureOfEitherStepOrAThrowTheNextExportIsAdmitted) {
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    std::string error;
    Clase clase;
  };
  auto herramienta_buena = herramienta;
  auto exportar_bueno = exportar;
  const Caso casos[] = {
      {"tool step fails",
       [&] {
         herramienta = [](const EmitirVertical&, const std::atomic<bool>&) -> Resultado<fs::path> {
           return fallo("No se pudo bajar la herramienta de video: 404 Not Found");
         };
       },
       "No se pudo bajar la herramienta de video: 404 Not Found", Clase::General},
      {"export step fails",
       [&] {
         exportar = [](const EmitirVertical&, const Vertical&, const fs::path&, std::string_view, std::string_view,
                       const Opciones&) -> Resultado<ResultadoVertical> { return fallo("No se pudo leer el clip"); };
       },
       "No se pudo leer el clip", Clase::General},
      {"tool step throws",
       [&] {
         herramienta = [](const EmitirVertical&, const std::atomic<bool>&) -> Resultado<fs::path> {
           throw std::runtime_error("se rompió");
         };
       },
       "se rompió", Clase::Interno},
      {"export step throws",
       [&] {
         exportar = [](const EmitirVertical&, const Vertical&, const fs::path&, std::string_view, std::string_view,
                       const Opciones&) -> Resultado<ResultadoVertical> { throw std::bad_alloc(); };
       },
       std::bad_alloc().what(), Clase::Interno},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.preparar();
    auto r = llamar("vertical_exportar", pedido());
    EXPECT_EQ(prueba::error_de(r), c.error);
    EXPECT_EQ(prueba::clase_de(r), c.clase);
    EXPECT_FALSE(vertical().ocupado.load());
    EXPECT_FALSE(ap.app.ocupacion().ocupada());
    herramienta = herramienta_buena;
    exportar = exportar_bueno;
    visto.clear();
    EXPECT_EQ(prueba::error_de(llamar("vertical_exportar", pedido())), "");
    EXPECT_EQ(visto.size(), 1u);
  }
}

// A cancel with nothing running answers null and stays unseen by the next export, which runs to its end;
// a cancel while an export runs reaches the step that runs, in either step.
TEST_F(ComandosVertical, CancelWithNothingRunningIsForgottenAndDuringAStepReachesIt) {
  EXPECT_EQ(prueba::json_de(llamar("vertical_cancelar")), nullptr);
  EXPECT_TRUE(vertical().cancelar.load());
  bool cancelar_visto = true;
  exportar = [&](const EmitirVertical&, const Vertical& v, const fs::path&, std::string_view, std::string_view,
                 const Opciones&) -> Resultado<ResultadoVertical> {
    cancelar_visto = v.cancelar.load();
    return ResultadoVertical{"r", 1, 1};
  };
  EXPECT_EQ(prueba::json_de(llamar("vertical_exportar", pedido()))["ruta"], "r");
  EXPECT_FALSE(cancelar_visto);

  // Each step waits for the cancel and ends as a cancelled step does; one that never comes fails the test
  // instead of hanging it.
  auto esperar_cancel = [](const std::atomic<bool>& cancelar, CompuertaVertical& c) -> Resultado<ResultadoVertical> {
    c.llegada.set_value();
    for (int i = 0; i < 10'000 && !cancelar.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!cancelar.load()) return fallo("the cancel never reached the step");
    return fallo(Clase::Cancelado, std::string(kCancelado));
  };
  for (bool en_la_herramienta : {true, false}) {
    SCOPED_TRACE(en_la_herramienta ? "tool step" : "export step");
    CompuertaVertical compuerta;
    bool exporto = false;
    herramienta = [&](const EmitirVertical&, const std::atomic<bool>& cancelar) -> Resultado<fs::path> {
      if (!en_la_herramienta) return fs::path("/tool/ffmpeg");
      return std::unexpected(esperar_cancel(cancelar, compuerta).error());
    };
    exportar = [&](const EmitirVertical&, const Vertical& v, const fs::path&, std::string_view, std::string_view,
                   const Opciones&) -> Resultado<ResultadoVertical> {
      exporto = true;
      return esperar_cancel(v.cancelar, compuerta);
    };
    auto r = lanzar("vertical_exportar", pedido());
    ASSERT_TRUE(compuerta.llego());
    EXPECT_EQ(prueba::json_de(llamar("vertical_cancelar")), nullptr);
    auto respuesta = r.get();
    EXPECT_EQ(prueba::clase_de(respuesta), Clase::Cancelado);
    EXPECT_EQ(exporto, !en_la_herramienta);
    EXPECT_FALSE(vertical().ocupado.load());
  }
}

// The lookup both commands share: only a regular file named after the clip, in its game's folder, is the
// export; nothing is opened, revealed or copied otherwise.
TEST_F(ComandosVertical, OpenAndCopyAnswerTheLookupsTextUnlessTheVerticalVideoIsThere) {
  PortapapelesPrueba portapapeles;
  ap.app.estados().adoptar<ServiciosMedios>(std::shared_ptr<ServiciosMedios>(&portapapeles, [](auto*) {}));
  const fs::path vertical_a = raiz / "juego-a" / "10-00000001-9x16.mp4";
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    std::string juego, id, error;
  };
  const Caso casos[] = {
      {"never exported", [] {}, "juego-a", "10-00000001", kNoExportado},
      {"deleted after the export",
       [&] {
         escribir(vertical_a, "V");
         fs::remove(vertical_a);
       },
       "juego-a", "10-00000001", kNoExportado},
      {"a folder of that name", [&] { fs::create_directories(vertical_a); }, "juego-a", "10-00000001", kNoExportado},
      {"a link of that name to a real file",
       [&] {
         fs::remove(vertical_a);
         escribir(carpeta.ruta() / "fuera.mp4", "F");
         fs::create_symlink(carpeta.ruta() / "fuera.mp4", vertical_a);
       },
       "juego-a", "10-00000001", kNoExportado},
      {"an id without a record", [] {}, "juego-a", "99-00000009", "Esa captura ya no existe"},
      {"an id that leaves the folder", [] {}, "juego-a", "../10-00000001", "Captura inválida"},
      {"a game that leaves the root", [] {}, "../juego-a", "10-00000001", "Juego inválido"},
  };
  poner_clip("juego-a", "10-00000001");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.preparar();
    for (bool en_carpeta : {false, true})
      EXPECT_EQ(prueba::error_de(llamar("vertical_abrir", {{"juego", c.juego}, {"id", c.id}, {"carpeta", en_carpeta}})),
                c.error);
    EXPECT_EQ(prueba::error_de(llamar("vertical_copiar", {{"juego", c.juego}, {"id", c.id}})), c.error);
  }
  EXPECT_TRUE(escritorio.pedidos.empty());
  EXPECT_TRUE(portapapeles.puestos.empty());
}

TEST_F(ComandosVertical, OpenRevealsOrOpensTheExactFileAndPassesTheOpenersErrorThrough) {
  poner_clip("juego-a", "10-00000001");
  const fs::path archivo = raiz / "juego-a" / "10-00000001-9x16.mp4";
  escribir(archivo, "V");
  const Json abrir{{"juego", "juego-a"}, {"id", "10-00000001"}, {"carpeta", false}};
  const Json mostrar{{"juego", "juego-a"}, {"id", "10-00000001"}, {"carpeta", true}};
  EXPECT_EQ(prueba::json_de(llamar("vertical_abrir", abrir)), nullptr);
  EXPECT_EQ(prueba::json_de(llamar("vertical_abrir", mostrar)), nullptr);
  EXPECT_EQ(escritorio.pedidos,
            (std::vector<std::pair<std::string, fs::path>>{{"abrir", archivo}, {"mostrar", archivo}}));
  escritorio.error = "No such file or directory (os error 2)";
  EXPECT_EQ(prueba::error_de(llamar("vertical_abrir", mostrar)), "No such file or directory (os error 2)");
}

// File managers paste from the copied-files form, other programs from the URI list; a path outside ASCII
// travels as its percent-encoded UTF-8.
TEST(FormasPortapapeles, CarryTheFileAsAUriListAndAsCopiedFiles) {
  struct Caso {
    fs::path archivo;
    std::string uri;
  };
  const Caso casos[] = {
      {"/home/u/Capturas/juego-a/10-00000001-9x16.mp4", "file:///home/u/Capturas/juego-a/10-00000001-9x16.mp4"},
      {"/home/Ñoño peña/Vídeos/juego_b/7-0000000a-9x16.mp4",
       "file:///home/%C3%91o%C3%B1o%20pe%C3%B1a/V%C3%ADdeos/juego_b/7-0000000a-9x16.mp4"},
      {"/tmp/a%b#c?d&e+f~g", "file:///tmp/a%25b%23c%3Fd%26e%2Bf~g"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.archivo);
    auto formas = formas_portapapeles(c.archivo);
    ASSERT_EQ(formas.size(), 2u);
    EXPECT_EQ(formas[0].tipo, "text/uri-list");
    EXPECT_EQ(formas[0].datos, c.uri + "\r\n");
    EXPECT_EQ(formas[1].tipo, "x-special/gnome-copied-files");
    EXPECT_EQ(formas[1].datos, "copy\n" + c.uri);
  }
}

TEST_F(ComandosVertical, CopyHandsTheClipboardBothFormsOfTheAbsolutePathOrItsRefusal) {
  poner_clip("juego-a", "10-00000001");
  escribir(raiz / "juego-a" / "10-00000001-9x16.mp4", "V");
  const Json args{{"juego", "juego-a"}, {"id", "10-00000001"}};
  // Without a window the clipboard cannot be reached.
  EXPECT_EQ(prueba::error_de(llamar("vertical_copiar", args)), "No se pudo copiar");

  PortapapelesPrueba portapapeles;
  ap.app.estados().adoptar<ServiciosMedios>(std::shared_ptr<ServiciosMedios>(&portapapeles, [](auto*) {}));
  EXPECT_EQ(prueba::json_de(llamar("vertical_copiar", args)), nullptr);
  ASSERT_EQ(portapapeles.puestos.size(), 1u);
  auto uri = "file://" + fs::absolute(raiz / "juego-a" / "10-00000001-9x16.mp4").string();
  ASSERT_EQ(portapapeles.puestos[0].size(), 2u);
  EXPECT_EQ(portapapeles.puestos[0][0].datos, uri + "\r\n");
  EXPECT_EQ(portapapeles.puestos[0][1].datos, "copy\n" + uri);

  portapapeles.ocupado = true;
  EXPECT_EQ(prueba::error_de(llamar("vertical_copiar", args)), "El portapapeles está ocupado: probá de nuevo");
  EXPECT_EQ(portapapeles.puestos.size(), 1u);
}

// The area as the launcher starts it: the export's state and the shell's clipboard are there for the
// commands it registers.
TEST(MediosVertical, TheAreaKeepsTheExportsStateAndTheShellsClipboardForItsCommands) {
  prueba::CarpetaTemporal dir;
  const auto raiz = dir / "caps";
  ::setenv("VELQUORA_CAPTURAS_DIR", raiz.c_str(), 1);
  auto portapapeles = std::make_shared<PortapapelesPrueba>();
  {
    prueba::AppPrueba a(dir / "app");
    iniciar_medios(a.app, {}, portapapeles);
    TablaComandos tabla;
    registrar_medios(tabla);
    Item i;
    i.id = "10-00000001";
    i.juego = "juego-a";
    i.tipo = "clip";
    i.archivo = i.id + ".mp4";
    i.miniatura = i.id + "-mini.jpg";
    escribir(raiz / "juego-a" / i.archivo, "MEDIA");
    ASSERT_TRUE(guardar_registro(a.app, i));
    escribir(raiz / "juego-a" / "10-00000001-9x16.mp4", "V");
    EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, a.app, "vertical_cancelar")), nullptr);
    EXPECT_TRUE(a.app.estado<Vertical>()->cancelar.load());
    EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, a.app, "vertical_copiar",
                                                     {{"juego", "juego-a"}, {"id", "10-00000001"}})),
              nullptr);
  } // the app's pools finish their work before it goes
  ::unsetenv("VELQUORA_CAPTURAS_DIR");
  EXPECT_EQ(portapapeles->puestos.size(), 1u);
}

// ---- a quit during an export ----

namespace {

using namespace std::chrono_literals;

using prueba::leer;

// Running: neither gone nor a zombie.
bool vivo(const std::string& pid) {
  std::string estado = leer("/proc/" + pid + "/stat");
  auto cierre = estado.rfind(')');
  return cierre != std::string::npos && cierre + 2 < estado.size() && estado[cierre + 2] != 'Z';
}

// A run that does not end when told, as a process stuck in the kernel on a disk that stopped answering: it has
// written one progress line, and its end is awaited until the test lets it go. It knows nothing of the quit.
class HerramientaSorda final : public HerramientaVideo {
public:
  std::promise<void> suelta;
  std::shared_future<void> soltada = suelta.get_future().share();
  std::atomic<int> corridas = 0;

  Resultado<std::unique_ptr<ProcesoHerramienta>> iniciar(const CorridaHerramienta&) override {
    ++corridas;
    auto tubo = VQ_TRY(crear_tubo());
    EXPECT_TRUE(escribir_todo(tubo.escritura.get(), "out_time_us=100000\n"));
    return std::make_unique<Proceso>(std::move(tubo), soltada);
  }

private:
  class Proceso final : public ProcesoHerramienta {
  public:
    Proceso(Tubo tubo, std::shared_future<void> soltada) : tubo_(std::move(tubo)), soltada_(std::move(soltada)) {}
    int salida() const override { return tubo_.lectura.get(); }
    int errores() const override { return -1; }
    void terminar() override {}
    std::optional<int> esperar() override {
      soltada_.wait();
      return -SIGKILL;
    }

  private:
    Tubo tubo_;
    std::shared_future<void> soltada_;
  };
};

// The area as the launcher starts it, its export over the real pipeline with a tool the test picks, and a clip
// whose media is a stand-in. The tool counts its runs with the launcher's, which the quit ends.
class SalidaVertical : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("VELQUORA_CAPTURAS_DIR", raiz.c_str(), 1);
    fs::create_directories(marcas);
    iniciar_medios(ap.app, {}, nullptr);
    tabla.agregar(comando_vertical_exportar(PasosVertical{
        [this](Aplicacion&, const EmitirVertical&, const std::atomic<bool>&) -> Resultado<fs::path> {
          ++pasos;
          if (al_preparar) al_preparar();
          return fs::path("ffmpeg");
        },
        [this](Aplicacion& app, const EmitirVertical& emitir, const Vertical& v, const fs::path&,
               std::string_view juego, std::string_view id, const Opciones& o) {
          // Two encoders: a run ended by the quit must not be taken as a failure worth a second.
          return preparar_vertical(emitir, v, *herramienta, app, juego, id, o, {{"libx264"}, {"libopenh264"}});
        }}));
    Item i;
    i.id = "10-00000001";
    i.juego = "juego-a";
    i.tipo = "clip";
    i.archivo = i.id + ".mp4";
    i.miniatura = i.id + "-mini.jpg";
    i.ancho = 1920;
    i.alto = 1080;
    i.duracionMs = 30'000;
    escribir(raiz / "juego-a" / i.archivo, "MEDIA");
    ASSERT_TRUE(guardar_registro(ap.app, i));
  }
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }

  // A tool that is a shell script; MARCAS in it names the test's folder for what it leaves behind.
  void guion(std::string texto) {
    for (auto p = texto.find("MARCAS"); p != std::string::npos; p = texto.find("MARCAS"))
      texto.replace(p, 6, marcas.string());
    const auto programa = carpeta / "ffmpeg";
    escribir(programa, "#!/bin/sh\n" + texto);
    fs::permissions(programa, fs::perms::owner_all);
    herramienta = herramienta_instalada(programa, sha256_archivo_hex(programa).value(), vertical().corridas);
  }

  std::future<Respuesta> exportar() {
    auto p = std::make_shared<std::promise<Respuesta>>();
    auto f = p->get_future();
    Json args{{"juego", "juego-a"},
              {"id", "10-00000001"},
              {"opciones", Json{{"inicioMs", 0}, {"finMs", 5000}, {"encuadre", "centro"}}}};
    EXPECT_TRUE(despachar_comando(tabla, Llamada{"vertical_exportar", std::move(args)},
                                  Respondedor([p](Respuesta r) { p->set_value(std::move(r)); }), ap.app));
    return f;
  }

  // The export's work folders below the captures root, and what the game's folder holds.
  std::vector<std::string> trabajos() const {
    std::vector<std::string> t;
    for (const auto& e : fs::directory_iterator(raiz))
      if (e.path().filename().string().starts_with("_vertical")) t.push_back(e.path().filename().string());
    return t;
  }
  std::vector<std::string> del_juego() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(raiz / "juego-a")) n.push_back(e.path().filename().string());
    std::ranges::sort(n);
    return n;
  }
  Vertical& vertical() { return *ap.app.estado<Vertical>(); }

  prueba::CarpetaTemporal carpeta;
  fs::path raiz = carpeta / "caps";
  fs::path marcas = carpeta / "marcas";
  prueba::AppPrueba ap{carpeta / "app"};
  TablaComandos tabla;
  std::unique_ptr<HerramientaVideo> herramienta;
  std::function<void()> al_preparar;
  std::atomic<int> pasos = 0;
};

} // namespace

// The launcher's shutdown call ends the run's whole group and waits for the export to unwind: when it returns the
// run is reaped, the work folder is gone, the next encoder was never tried, and no later export is admitted.
TEST_F(SalidaVertical, AQuitDuringARunEndsItAndTheWorkFolderBeforeTheShutdownReturns) {
  guion(R"(echo x >> MARCAS/corridas
sleep 1000 &
echo $! > MARCAS/hijo
echo $$ > MARCAS/pid
while :; do echo out_time_us=100000; sleep 0.05; done
)");
  const auto antes = del_juego();
  auto respuesta = exportar();
  ASSERT_TRUE(ap.anfitrion.esperar_evento("vertical", 10s));
  ASSERT_EQ(trabajos().size(), 1u);
  const std::string pid(recortar(leer(marcas / "pid"))), hijo(recortar(leer(marcas / "hijo")));
  ASSERT_TRUE(vivo(pid));

  ap.app.terminar();
  EXPECT_FALSE(vertical().ocupado.load()) << "the export answered before the shutdown returned";
  EXPECT_EQ(trabajos(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the run was ended and reaped";
  ASSERT_EQ(respuesta.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(prueba::clase_de(respuesta.get()), Clase::Cancelado);
  EXPECT_EQ(leer(marcas / "corridas"), "x\n");
  EXPECT_EQ(del_juego(), antes) << "no video, whole or half-written, beside the clip";
  // What the run started went with its group; the system reaps it, not us.
  for (int i = 0; i < 100 && vivo(hijo); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(vivo(hijo));

  pasos = 0;
  EXPECT_EQ(prueba::clase_de(exportar().get()), Clase::Cancelado);
  EXPECT_EQ(pasos, 0) << "neither step runs after the quit";
  EXPECT_EQ(trabajos(), std::vector<std::string>{});
}

// A run that does not end when told holds the export past the quit's wait: the quit still returns, and takes the
// work folder with it, so the process's end leaves no half-written video behind.
TEST_F(SalidaVertical, AnExportHeldPastTheWaitLosesItsWorkFolderToTheQuit) {
  auto sorda = std::make_unique<HerramientaSorda>();
  auto& suelta = sorda->suelta;
  herramienta = std::move(sorda);
  auto respuesta = exportar();
  ASSERT_TRUE(ap.anfitrion.esperar_evento("vertical", 10s));
  ASSERT_EQ(trabajos().size(), 1u);

  terminar_exportacion(vertical(), 100ms);
  EXPECT_EQ(trabajos(), std::vector<std::string>{});
  EXPECT_TRUE(vertical().ocupado.load()) << "the quit returned without the export's answer";

  suelta.set_value();
  ASSERT_EQ(respuesta.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(prueba::clase_de(respuesta.get()), Clase::Cancelado);
  EXPECT_EQ(trabajos(), std::vector<std::string>{});
  EXPECT_EQ(del_juego(), (std::vector<std::string>{"10-00000001.json", "10-00000001.mp4"}));
}

// An export admitted before the quit but held in its first step past the wait makes no work folder and starts no
// tool once it goes on: the process may end at any moment now.
TEST_F(SalidaVertical, AnExportThatGoesOnAfterTheQuitMakesNoWorkFolder) {
  auto sorda = std::make_unique<HerramientaSorda>();
  sorda->suelta.set_value();
  const auto& corridas = sorda->corridas;
  herramienta = std::move(sorda);
  CompuertaVertical compuerta;
  al_preparar = [&] { compuerta.esperar(); };
  auto respuesta = exportar();
  ASSERT_TRUE(compuerta.llego());
  terminar_exportacion(vertical(), 100ms);
  compuerta.paso.set_value();
  ASSERT_EQ(respuesta.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(prueba::clase_de(respuesta.get()), Clase::Cancelado);
  EXPECT_EQ(corridas.load(), 0);
  EXPECT_FALSE(ap.anfitrion.esperar_evento("vertical", 0ms));
  EXPECT_EQ(trabajos(), std::vector<std::string>{});
}
