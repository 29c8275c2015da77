// The page receives every event payload and object answer with its keys in the order of its
// definition (sorted where the definition says so), whatever order a caller gave them in.
#include "app_prueba.h"
#include "http_prueba.h"
#include "juegos/canal.h"
#include "juegos/contenido_prueba.h"
#include "juegos/instalados.h"
#include "juegos/juegos.h"
#include "llamada_prueba.h"
#include "seguridad/seguridad.h"
#include "seguridad/seguro.h"
#include "servidor_http_prueba.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

using namespace vq;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

using prueba::sha_de;

// Collects the keys in the order the object iterates them, so that comparing the result with a
// plain vector also checks their order.
std::vector<std::string> claves_de(const Json& objeto) {
  std::vector<std::string> claves;
  for (const auto& [clave, valor] : objeto.items()) claves.push_back(clave);
  return claves;
}

// No secret store: the master key falls back to the key file.
class SinAlmacen : public plataforma::Credenciales {
public:
  Resultado<std::optional<std::string>> leer(std::string_view, std::string_view) override {
    return fallo(Clase::Ausente, "sin almacén");
  }
  Hecho guardar(std::string_view, std::string_view, std::string_view) override {
    return fallo(Clase::Ausente, "sin almacén");
  }
};

// One application, command table and local file server per test. The folder is declared before the
// application because its path is needed to build it, and so it is also destroyed after it.
class OrdenDeClaves : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  prueba::ServidorHttp servidor;
  TablaComandos tabla;
  std::uint16_t puerto = 0;

  // The order matters: canal() dereferences the application's state unchecked, so its first use
  // comes after iniciar_juegos; the short waits are set before the channel starts, and its URL is
  // read only after that.
  void SetUp() override {
    iniciar_juegos(ap.app);
    ap.app.estados().registrar<Seguro>(std::make_shared<SinAlmacen>());
    registrar_juegos(tabla);
    registrar_seguridad(tabla);
    // Nobody answers for the page: a channel request ends soon after its event.
    canal().espera_logro = milliseconds(50);
    canal().espera_adjuntar = milliseconds(50);
    canal_iniciar(ap.app);
    auto url = canal().url_local().value();
    // Takes the digits after the last colon, since the scheme has a colon too: a URL that ends in
    // ":4567" gives 4567.
    puerto = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  void TearDown() override { ap.app.terminar(); }

  Canal& canal() { return *ap.app.estado<Canal>(); }
  Json llamar(const std::string& nombre, Json args = Json::object()) {
    return prueba::json_de(prueba::llamar_comando(tabla, ap.app, nombre, std::move(args)));
  }
  // Searches from the newest event back, so the last one sent under that name wins. With no match
  // it returns a string instead of an object, which fails the caller's is_object check and shows
  // which event was missing.
  Json ultimo_evento(const std::string& nombre) {
    std::lock_guard b(ap.anfitrion.mutex);
    for (auto it = ap.anfitrion.eventos.rbegin(); it != ap.anfitrion.eventos.rend(); ++it)
      if (it->nombre == nombre) return it->carga;
    return "<no " + nombre + " event>";
  }
  void escribir(const fs::path& ruta, const std::string& contenido) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << contenido;
  }
};

// Each case triggers one event or answer through the real command or HTTP route and returns its
// JSON; the loop at the end compares the keys. All cases share one fixture, so files and installed
// records left by one are still there for the next.
TEST_F(OrdenDeClaves, CadaCargaYRespuestaSigueSuDefinicion) {
  struct Caso {
    std::string nombre;
    std::function<Json()> obtener;
    std::vector<std::string> claves;
  };
  std::vector<Caso> casos = {
      {"download-progress of a download",
       [&] {
         servidor.poner("/archivo", "contenido");
         EXPECT_EQ(llamar("download_file", {{"id", "d"},
                                            {"url", servidor.url("/archivo")},
                                            {"dest", (carpeta / "archivo.bin").string()}}),
                   "completed");
         return ultimo_evento("download-progress");
       },
       {"id", "downloaded", "total", "speed", "state"}},
      {"download-progress of an install",
       [&] {
         servidor.poner("/f", "datos");
         // "datos" is five bytes and is stored raw, so size and storedSize are both 5 and the hash
         // is that of the served text.
         Json files = Json::array({{{"path", "a.bin"},
                                    {"url", servidor.url("/f")},
                                    {"size", 5},
                                    {"sha256", sha_de("datos")},
                                    {"compression", "raw"},
                                    {"storedSize", 5}}});
         EXPECT_EQ(llamar("install_files", {{"id", "i"}, {"files", files}, {"dest", (carpeta / "instalado").string()}}),
                   "completed");
         return ultimo_evento("download-progress");
       },
       {"id", "downloaded", "total", "speed", "filesDone", "filesTotal", "state"}},
      {"verify-progress",
       [&] {
         auto dir = carpeta / "verificado";
         fs::create_directories(dir / ".velquora");
         escribir(dir / "a.bin", "datos");
         // The file on disk matches this size and hash, so the command answers an empty list. The
         // keys are given in another order than an install uses.
         Json archivos = Json::array({{{"sha256", sha_de("datos")}, {"size", 5}, {"path", "a.bin"}}});
         EXPECT_EQ(llamar("verificar_instalacion", {{"id", "v"}, {"dir", dir.string()}, {"archivos", archivos}}),
                   Json::array());
         return ultimo_evento("verify-progress");
       },
       {"id", "hechos", "total"}},
      {"game-exited",
       [&] {
         auto exe = carpeta / "Juegos" / "prueba" / "juego";
         fs::create_directories(exe.parent_path());
         fs::copy_file(prueba::programa_prueba("juego_prueba"), exe);
         EXPECT_TRUE(llamar("launch_game", {{"gameId", "prueba"}, {"path", exe.string()}}).is_number());
         // launch_game answers a number without waiting for the game to end, so the event has to
         // be awaited before it is read.
         EXPECT_TRUE(ap.anfitrion.esperar_evento("game-exited", milliseconds(10000)));
         return ultimo_evento("game-exited");
       },
       {"gameId", "code", "seconds"}},
      {"canal-logro",
       [&] {
         // The route needs the token of a registered session. The request then runs out its 50 ms
         // wait and answers 503, but the event it sent has already been recorded.
         auto token = canal_registrar_sesion(canal(), "juego-a").value()->token;
         auto r = prueba::http_crudo(puerto, prueba::post(puerto, "/v1/logro", token, R"({"codigo":"a"})"));
         EXPECT_EQ(r.estado, 503);
         return ultimo_evento("canal-logro");
       },
       {"id", "gameId", "codigo"}},
      {"canal-adjuntar",
       [&] {
         // This very process plays the game to attach: its program lies in the recorded folder.
         auto exe = fs::read_symlink("/proc/self/exe");
         InstalledGame juego;
         juego.gameId = "yo";
         juego.installDir = exe.parent_path().string();
         juego.exePath = exe.string();
         EXPECT_TRUE(guardar_instalado(ap.app, juego));
         // The pid is this test's own, so the running program is the exePath of the record saved
         // just above.
         auto cuerpo = volcar(Json{{"slug", "yo"}, {"pid", ::getpid()}});
         // Unlike the achievement route above, this request carries the channel's own key, not a
         // session token.
         auto r = prueba::http_crudo(puerto, prueba::post(puerto, "/v1/adjuntar", canal().clave(), cuerpo));
         EXPECT_EQ(r.estado, 503);
         return ultimo_evento("canal-adjuntar");
       },
       {"id", "slug", "pid", "localUrl", "localToken"}},
      {"channel error body",
       [&] {
         // "malo" belongs to no registered session, so the answer is 401; here the object under
         // test is the response body, not an event.
         auto r = prueba::http_crudo(puerto, prueba::post(puerto, "/v1/logro", "malo", R"({"codigo":"a"})"));
         EXPECT_EQ(r.estado, 401);
         return leer_json(r.cuerpo);
       },
       {"error", "message"}},
      {"get_installed record",
       [&] {
         // Given in reverse: the answer has the record's own order, not the caller's.
         auto dir = carpeta / "completo";
         fs::create_directories(dir / ".velquora");
         escribir(dir / "juego", "");
         Json entrada = {{"versionFija", "1.0"},       {"title", "Juego"},      {"savesDir", "/p"},
                         {"launchArgs", {"-x"}},       {"installedAt", "2026"}, {"exePath", (dir / "juego").string()},
                         {"installDir", dir.string()}, {"version", "1.2"},      {"gameId", "completo"}};
         EXPECT_EQ(llamar("save_installed", {{"entry", entrada}}), nullptr);
         // The list may also hold the "yo" record saved by the canal-adjuntar case, so the record
         // is picked by its gameId and not by its position.
         for (const auto& registro : llamar("get_installed"))
           if (registro.value("gameId", "") == "completo") return registro;
         return Json("<no record>");
       },
       {"gameId", "version", "installDir", "exePath", "installedAt", "launchArgs", "savesDir", "title", "versionFija"}},
      {"seguro_estado", [&] { return llamar("seguro_estado"); }, {"protegido"}},
      {"pase_verificar refused",
       [&] {
         // The refusal is itself an object answer, so its keys are checked like those of a
         // success.
         return llamar("pase_verificar", {{"pase", "x.y"}});
       },
       {"ok", "motivo"}},
  };
  for (const auto& c : casos) {
    {
      // Clearing keeps a case from passing on an earlier one's event, as two of them read
      // download-progress. The inner block releases the mutex before obtener() runs, because
      // ultimo_evento takes the same one.
      std::lock_guard b(ap.anfitrion.mutex);
      ap.anfitrion.eventos.clear();
    }
    auto valor = c.obtener();
    EXPECT_TRUE(valor.is_object()) << c.nombre << ": " << volcar(valor);
    // Vector equality fails on a missing, extra or misplaced key alike: {"motivo", "ok"} does not
    // match {"ok", "motivo"}. The whole value is printed to show which it was.
    EXPECT_EQ(claves_de(valor), c.claves) << c.nombre << ": " << volcar(valor);
  }
}

} // namespace
