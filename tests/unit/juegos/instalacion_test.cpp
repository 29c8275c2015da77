/*
 * Runs whole installs against a local HTTP server and checks the answer, the files on disk, the
 * resume file and the requests the server saw. The fixture's `manifiesto` serves the files and
 * builds the matching manifest, `instalar_async` sends it to `install_files` from another thread,
 * and `comprobar` compares the result. Tests that need an exact moment script the server to stall
 * an answer, wait for the stall, act, and then release it. Those that need a sudden death or a
 * refused system call run `vq::instalar` in a child process and look at what it left.
 */
#include "app_prueba.h"
#include "contenido_prueba.h"
#include "core/archivos.h"
#include "fallos_sistema.h"
#include "juegos/carpetas.h"
#include "juegos/desempaque.h"
#include "juegos/gestion.h"
#include "juegos/instalacion.h"
#include "juegos/instalados.h"
#include "llamada_prueba.h"
#include "servidor_http_prueba.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Scripts name only the fields that differ from a plain answer.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using prueba::bytes_de;
using prueba::comprimible;
using prueba::Guion;
using prueba::sha_de;
using prueba::zstd_de;

namespace {

// `contenido` is what has to end up on disk; with `zstd` the server holds its compressed form
// instead.
struct Archivo {
  std::string path;
  std::string contenido;
  bool zstd = false;
};

// Occupies every thread of a pool with work that waits until it is let go.
class Tapon {
public:
  Tapon(const std::function<void(std::function<void()>)>& lanzar, std::size_t hilos)
      : hilos_(hilos), estado_(std::make_shared<Estado>()) {
    // A task keeps its thread while it waits, so as many tasks as the pool has threads leave none
    // free.
    for (std::size_t i = 0; i < hilos; ++i)
      lanzar([e = estado_] {
        std::unique_lock b(e->mutex);
        ++e->dentro;
        e->cambio.notify_all();
        e->cambio.wait(b, [&] { return e->suelto; });
      });
  }
  // A test that ends early still lets the pool go; otherwise its threads would wait for ever.
  ~Tapon() { soltar(); }
  // Gives false if some task got no thread within 10 s. A test has to check this before it relies
  // on the pool being full.
  bool lleno() {
    std::unique_lock b(estado_->mutex);
    return estado_->cambio.wait_for(b, 10s, [&] { return estado_->dentro == hilos_; });
  }
  void soltar() {
    std::lock_guard b(estado_->mutex);
    estado_->suelto = true;
    estado_->cambio.notify_all();
  }

private:
  struct Estado {
    std::mutex mutex;
    std::condition_variable cambio;
    // Only goes up: it counts the tasks that got a thread, and stays the same after they are let
    // go.
    std::size_t dentro = 0;
    bool suelto = false;
  };
  std::size_t hilos_;
  // The tasks hold shares of the state, so one that wakes after the Tapon is gone still has a
  // mutex and a condition to use.
  std::shared_ptr<Estado> estado_;
};

// Runs its work when the scope ends, before what was declared earlier goes away.
struct AlSalir {
  std::function<void()> trabajo;
  // Runs on any way out of the scope, including the early return of a failed ASSERT.
  ~AlSalir() { trabajo(); }
};

// The calls of one test share the app, the server and its request history, which is why tests
// compare request counts from before and after. `carpeta` has to come first, as the app and `dest`
// are placed inside it.
class Instalacion : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  prueba::ServidorHttp servidor;
  TablaComandos tabla;
  fs::path dest = carpeta / "Juegos/juego";

  void SetUp() override {
    iniciar_descargas(ap.app);
    iniciar_carpetas_en_uso(ap.app);
    registrar_descargas(tabla);
    registrar_instalacion(tabla);
    registrar_instalados(tabla);
  }

  // Serves each file's stored form at /f/<index> and gives the manifest.
  Json manifiesto(const std::vector<Archivo>& archivos) {
    Json lista = Json::array();
    for (std::size_t i = 0; i < archivos.size(); ++i) {
      const auto& a = archivos[i];
      // `size` and `sha256` describe the unpacked content, while `storedSize` is the number of
      // bytes that travel; they agree for raw files.
      std::string guardado = a.zstd ? zstd_de(a.contenido) : a.contenido;
      std::string ruta = "/f/" + std::to_string(i);
      // Building a manifest again serves the new content at the same address, which is how a test
      // turns a file into its update.
      servidor.poner(ruta, guardado);
      lista.push_back({{"path", a.path},
                       {"url", servidor.url(ruta)},
                       {"size", a.contenido.size()},
                       {"sha256", sha_de(a.contenido)},
                       {"compression", a.zstd ? "zstd" : "raw"},
                       {"storedSize", guardado.size()},
                       {"exec", false}});
    }
    return lista;
  }

  // Gives the future at once, so a test can act while the install runs. `extra` is merged over the
  // basic arguments and may replace `dest`; its default is null, not an object, and is skipped.
  std::future<Respuesta> instalar_async(const Json& files, const std::string& id = "juego", Json extra = {}) {
    Json args = {{"id", id}, {"files", files}, {"dest", dest.string()}};
    if (extra.is_object()) args.update(extra);
    // The destructor of a future from std::async waits for its call. A test that returned with an
    // answer still stalled would hang there, so the server has to be released first.
    return std::async(std::launch::async,
                      [this, args] { return prueba::llamar_comando(tabla, ap.app, "install_files", args); });
  }
  Json instalar(const Json& files) { return prueba::json_de(instalar_async(files).get()); }

  void comprobar(const std::vector<Archivo>& archivos) {
    for (const auto& a : archivos) {
      auto ruta = dest;
      std::string rel = a.path;
      // Manifest paths may use backslashes, but on disk they have become folders.
      std::replace(rel.begin(), rel.end(), '\\', '/');
      EXPECT_EQ(leer_archivo(dest / rel).value_or("<none>"), a.contenido) << a.path;
    }
  }
  std::vector<Json> progreso_eventos() {
    std::lock_guard b(ap.anfitrion.mutex);
    std::vector<Json> v;
    for (auto& e : ap.anfitrion.eventos)
      if (e.nombre == "download-progress") v.push_back(e.carga);
    return v;
  }
  // Puts the request straight into the install's control, without a command. The install has to be
  // running, because its entry is looked up by id and used at once; tests wait for a stall first.
  void pedir(const std::string& id, std::uint8_t valor) { ap.app.estado<Downloads>()->buscar(id)->valor.store(valor); }
  CarpetasEnUso& en_uso() { return *ap.app.estado<CarpetasEnUso>(); }
};

// Brings together compressed and raw files, an empty one, nested folders and a name without
// extension. The order matters to the tests, since the position gives the address: `juego.bin` is
// /f/0 and `LICENSE` is /f/5.
std::vector<Archivo> mezcla() {
  return {{"juego.bin", bytes_de(300000, 1), true},
          {"datos/nivel1.pak", bytes_de(120000, 2), false},
          {"datos/texto.txt", std::string(50000, 'a'), true},
          {"vacio.cfg", "", false},
          {"datos/sub/profundo.dat", bytes_de(7000, 3), true},
          {"LICENSE", "MIT\n", false}};
}

TEST_F(Instalacion, InstallsAMixedManifestAndSkipsItOnTheNextCall) {
  auto archivos = mezcla();
  auto files = manifiesto(archivos);
  // A digest in capitals has to match its content too. The record keeps the manifest's spelling,
  // which is what the loop further down compares it with.
  files[1]["sha256"] = [&] {
    std::string s = files[1]["sha256"];
    for (auto& c : s) c = static_cast<char>(std::toupper(c));
    return s;
  }();
  EXPECT_EQ(instalar(files), "completed");
  comprobar(archivos);
  // The staging folder goes when everything is installed; the marker folder stays, with the resume
  // file in it.
  EXPECT_FALSE(fs::exists(dest / ".velquora/tmp"));
  auto progreso = load_progress(dest).value_or(MapaProgreso{});
  ASSERT_EQ(progreso.size(), archivos.size());
  for (auto& f : files) EXPECT_EQ(progreso[f["path"]], f["sha256"]);
  // The last event has to show the finished install and not whatever the last periodic one saw.
  auto ultimo = progreso_eventos().back();
  EXPECT_EQ(ultimo["filesDone"], archivos.size());
  EXPECT_EQ(ultimo["filesTotal"], archivos.size());
  EXPECT_EQ(ultimo["downloaded"], ultimo["total"]);

  // Everything recorded: nothing is asked of the server again.
  auto pedidas = servidor.peticiones().size();
  // Cleared so that `front` below is the first event of the second call, which must count the
  // recorded files as done from the start.
  ap.anfitrion.eventos.clear();
  EXPECT_EQ(instalar(files), "completed");
  EXPECT_EQ(servidor.peticiones().size(), pedidas);
  auto primero = progreso_eventos().front();
  EXPECT_EQ(primero["downloaded"], primero["total"]);
  EXPECT_EQ(primero["filesDone"], archivos.size());
}

TEST_F(Instalacion, RecordsThatNoLongerMatchAreFetchedAgain) {
  auto archivos = mezcla();
  auto files = manifiesto(archivos);
  ASSERT_EQ(instalar(files), "completed");
  // All six files are recorded. Three of them are spoiled below, each in a different way, and no
  // others may be asked for again.
  auto mapa = load_progress(dest).value_or(MapaProgreso{});
  mapa["juego.bin"] = sha_de("otra versión");                     // another digest recorded
  std::ofstream(dest / "datos/nivel1.pak", std::ios::app) << "x"; // another size on disk
  fs::remove(dest / "LICENSE");                                   // gone
  save_progress(dest, mapa);
  auto antes = servidor.peticiones().size();
  ASSERT_EQ(instalar(files), "completed");
  comprobar(archivos);
  // A set, because the workers ask in no fixed order and the same address may be asked for twice.
  std::set<std::string> pedidas;
  auto vistas = servidor.peticiones();
  for (auto i = antes; i < vistas.size(); ++i) pedidas.insert(vistas[i].ruta);
  EXPECT_EQ(pedidas, (std::set<std::string>{"/f/0", "/f/1", "/f/5"}));
}

// An install with no entries still makes the marker folder, so `dest` counts as an install
// afterwards, and it still sends a progress event.
TEST_F(Instalacion, EmptyManifestCompletesAndKeepsTheMarkerFolder) {
  EXPECT_EQ(instalar(Json::array()), "completed");
  EXPECT_TRUE(fs::is_directory(dest / ".velquora"));
  EXPECT_FALSE(fs::exists(dest / ".velquora/tmp"));
  auto eventos = progreso_eventos();
  ASSERT_FALSE(eventos.empty());
  // The whole object is compared, `speed` included: no bytes arrive, so it is exactly 0.
  EXPECT_EQ(eventos.back(), (Json{{"id", "juego"},
                                  {"downloaded", 0},
                                  {"total", 0},
                                  {"speed", 0.0},
                                  {"filesDone", 0},
                                  {"filesTotal", 0},
                                  {"state", "downloading"}}));
}

TEST_F(Instalacion, ManifestPathsAndDigestsThatCouldEscapeAreRefused) {
  std::string bueno = sha_de("x");
  struct Caso {
    std::string path;
    std::string sha;
    std::string error;
  };
  // The digest names the file in the staging folder, as in `<sha>.raw.part`, so it must be 64 hex
  // digits: "../../../../tmp/x" would lead out of that folder. One digit short, a "g" at the end
  // and an empty text are refused as well.
  std::vector<Caso> casos = {
      {"a/../b", bueno, "Ruta inválida en el manifiesto: a/../b"},
      {"..", bueno, "Ruta inválida en el manifiesto: .."},
      {"./a", bueno, "Ruta inválida en el manifiesto: ./a"},
      {"\\x", bueno, "Ruta inválida en el manifiesto: \\x"},
      {"/etc/x", bueno, "Ruta inválida en el manifiesto: /etc/x"},
      {"C:x", bueno, "Ruta inválida en el manifiesto: C:x"},
      {"", bueno, "Ruta inválida en el manifiesto: "},
      {"//", bueno, "Ruta inválida en el manifiesto: //"},
      {".velquora/progreso.json", bueno, "Ruta inválida en el manifiesto: .velquora/progreso.json"},
      {".VelQuora\\tmp\\x", bueno, "Ruta inválida en el manifiesto: .VelQuora\\tmp\\x"},
      // Names of the launcher's temporaries: another entry's would be written through, and the next
      // install would take the file for a leftover.
      {"primero.bin.velquora-tmp", bueno, "Ruta inválida en el manifiesto: primero.bin.velquora-tmp"},
      {"datos.velquora-tmp/x", bueno, "Ruta inválida en el manifiesto: datos.velquora-tmp/x"},
      {"x.velquora-enlace-1", bueno, "Ruta inválida en el manifiesto: x.velquora-enlace-1"},
      {std::string("a\0b", 3), bueno, "Ruta inválida en el manifiesto: " + std::string("a\0b", 3)},
      {"a", "../../../../tmp/x", "SHA-256 inválido en el manifiesto: a"},
      {"a", bueno.substr(1), "SHA-256 inválido en el manifiesto: a"},
      {"a", bueno.substr(1) + "g", "SHA-256 inválido en el manifiesto: a"},
      {"a", "", "SHA-256 inválido en el manifiesto: a"},
  };
  for (const auto& c : casos) {
    // The first entry is good and the second is the case. The manifest is refused as a whole
    // before the good entry is fetched, so the server sees no request.
    auto files = manifiesto({{"primero.bin", "x"}});
    files.push_back(files[0]);
    files[1]["path"] = c.path;
    files[1]["sha256"] = c.sha;
    EXPECT_EQ(prueba::error_de(instalar_async(files).get()), c.error) << c.path;
    EXPECT_TRUE(servidor.peticiones().empty());
    // The folders are made before the entries are checked, so a refused manifest still leaves the
    // staging folder.
    EXPECT_TRUE(fs::is_directory(dest / ".velquora/tmp"));
  }
  // Separators of either kind, "." in the middle and hidden names are fine.
  std::vector<Archivo> validos = {{"a/./b", "1"}, {"c//d", "2"}, {".oculto", "3"}, {"e\\f", "4"}};
  EXPECT_EQ(instalar(manifiesto(validos)), "completed");
  EXPECT_EQ(leer_archivo(dest / "a/b").value_or(""), "1");
  EXPECT_EQ(leer_archivo(dest / "c/d").value_or(""), "2");
  EXPECT_EQ(leer_archivo(dest / ".oculto").value_or(""), "3");
  EXPECT_EQ(leer_archivo(dest / "e/f").value_or(""), "4");
}

TEST_F(Instalacion, RefusedDownloadsFailTheInstallAfterEveryFileRan) {
  auto archivos = mezcla();
  auto files = manifiesto(archivos);
  servidor.guion_fijo("/f/2", Guion{.estado = 403});
  EXPECT_EQ(prueba::error_de(instalar_async(files).get()), "URL_VENCIDA: El servidor respondió 403 Forbidden");
  // At least one request each: a file may be asked for again, but one file's refusal must not keep
  // the others from being tried.
  for (std::size_t i = 0; i < archivos.size(); ++i) EXPECT_GE(servidor.peticiones_de("/f/" + std::to_string(i)), 1u);
  EXPECT_TRUE(fs::exists(dest / "juego.bin")); // the others were installed and recorded
  EXPECT_EQ(load_progress(dest).value_or(MapaProgreso{}).size(), archivos.size() - 1);

  // The other five are recorded by now, so `datos/texto.txt` alone is fetched and its new status
  // decides the error.
  servidor.guion_fijo("/f/2", Guion{.estado = 404});
  EXPECT_EQ(prueba::error_de(instalar_async(files).get()), "El servidor respondió 404 Not Found");
}

// Only the refusal's status asks the page for fresh addresses: "403" elsewhere in a text (a file's
// name) does not, and the failure keeps its kind and status on the way out.
TEST_F(Instalacion, OnlyA403RefusalAsksForFreshAddresses) {
  struct Caso {
    const char* nombre;
    Guion guion;
    bool otro_digesto;
    std::string error;
    Clase clase;
    int codigo;
  };
  std::vector<Caso> casos = {
      {"refused with 403", Guion{.estado = 403}, false, "URL_VENCIDA: El servidor respondió 403 Forbidden",
       Clase::UrlVencida, 403},
      {"refused with 404", Guion{.estado = 404}, false, "El servidor respondió 404 Not Found", Clase::Http, 404},
      {"damaged, 403 in its name", Guion{}, true,
       "El archivo nivel403.pak llegó dañado (SHA-256 no coincide). Reintentá la instalación.", Clase::Integridad, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto files = manifiesto({{"nivel403.pak", bytes_de(3000, 8)}});
    if (c.otro_digesto) files[0]["sha256"] = sha_de("otra cosa");
    servidor.guion_fijo("/f/0", c.guion);
    // The direct call gives the whole error, with its `clase` and `codigo`. The command at the end
    // of the loop then has to answer the same text.
    PedidoInstalacion pedido{"juego", {decodificar<RemoteFile>(files[0]).value()}, dest, 0};
    ClienteHttp cliente;
    DownloadControl control;
    auto r = vq::instalar(ap.app, cliente, en_uso(), pedido, control);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto, c.error);
    EXPECT_EQ(r.error().clase, c.clase);
    EXPECT_EQ(r.error().codigo, c.codigo);
    // The file failed and was not recorded, so this second run meets the same refusal instead of
    // skipping the file.
    EXPECT_EQ(prueba::error_de(instalar_async(files).get()), c.error);
  }
}

TEST_F(Instalacion, DamagedContentIsReportedWithItsPath) {
  auto files = manifiesto({{"a.bin", bytes_de(1000, 9), true}});
  files[0]["sha256"] = sha_de("otra cosa");
  EXPECT_EQ(prueba::error_de(instalar_async(files).get()),
            "El archivo a.bin llegó dañado (SHA-256 no coincide). Reintentá la instalación.");
  // Neither the target nor the staged bytes stay, so the next install has nothing damaged to
  // resume from.
  EXPECT_FALSE(fs::exists(dest / "a.bin"));
  EXPECT_TRUE(fs::is_empty(dest / ".velquora/tmp"));
}

TEST_F(Instalacion, EntriesSharingContentOrTargetInstallCorrectly) {
  std::string igual = bytes_de(100000, 4);
  // The first three share one digest, and with it the base name of their staging files, while they
  // may be downloading at the same time; `tres.bin` travels compressed. The last two name one
  // target, once with each separator.
  std::vector<Archivo> archivos = {{"uno.bin", igual},
                                   {"dos.bin", igual},
                                   {"tres.bin", igual, true},
                                   {"x/y", "primera"},
                                   {"x\\y", "segunda"}};
  EXPECT_EQ(instalar(manifiesto(archivos)), "completed");
  EXPECT_EQ(leer_archivo(dest / "uno.bin").value_or(""), igual);
  EXPECT_EQ(leer_archivo(dest / "dos.bin").value_or(""), igual);
  EXPECT_EQ(leer_archivo(dest / "tres.bin").value_or(""), igual);
  EXPECT_EQ(leer_archivo(dest / "x/y").value_or(""), "segunda"); // the later entry ends last
}

TEST_F(Instalacion, AtMostFourFilesAtOnce) {
  std::vector<Archivo> archivos;
  for (int i = 0; i < 10; ++i) archivos.push_back({"f" + std::to_string(i), bytes_de(20000, i)});
  auto files = manifiesto(archivos);
  // The first four hold their answers: four at once is certain, whatever the machine's speed, and
  // nothing else may start while they are held.
  for (int i = 0; i < 4; ++i) servidor.guion("/f/" + std::to_string(i), {Guion{.cortar_tras = 1000, .detener = true}});
  auto f = instalar_async(files);
  ASSERT_TRUE(servidor.esperar_detenidas(4));
  // Gives a fifth file the time to start if the limit did not hold; the requests are counted after
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto vistas = servidor.peticiones();
  ASSERT_EQ(vistas.size(), 4u);
  std::set<std::string> primeras;
  for (const auto& v : vistas) primeras.insert(v.ruta);
  // Files are taken in manifest order, so the first four addresses are the ones in flight.
  EXPECT_EQ(primeras, (std::set<std::string>{"/f/0", "/f/1", "/f/2", "/f/3"}));
  servidor.liberar();
  EXPECT_EQ(prueba::json_de(f.get()), "completed");
  comprobar(archivos);
  // The server's highest count over the whole install: the stalls make four certain, and a fifth
  // after the release would show here.
  EXPECT_EQ(servidor.maximo_simultaneas(), 4);
}

TEST_F(Instalacion, PauseKeepsPartialFilesAndTheNextCallResumes) {
  std::vector<Archivo> archivos;
  for (int i = 0; i < 6; ++i) archivos.push_back({"f" + std::to_string(i), bytes_de(50000, i), i % 2 == 0});
  auto files = manifiesto(archivos);
  // Six files for four workers: four stall after 1000 bytes of their body and the other two stay
  // queued.
  for (int i = 0; i < 4; ++i) servidor.guion("/f/" + std::to_string(i), {Guion{.cortar_tras = 1000, .detener = true}});
  auto f = instalar_async(files);
  ASSERT_TRUE(servidor.esperar_detenidas(4));
  pedir("juego", kPausa);
  EXPECT_EQ(prueba::json_de(f.get()), "paused");
  EXPECT_EQ(servidor.peticiones().size(), 4u); // queued files never started
  int partes = 0;
  // A partial download ends in ".part"; adding the comparison counts the entries that match.
  for (auto& e : fs::directory_iterator(dest / ".velquora/tmp")) partes += e.path().extension() == ".part";
  EXPECT_EQ(partes, 4);
  // Released after the answer has come: the pause has to end the transfers while the server is
  // still holding them.
  servidor.liberar();

  EXPECT_EQ(instalar(files), "completed");
  comprobar(archivos);
  int reanudadas = 0;
  // The four stalled files go on from byte 1000. The two that were queued ask without a range and
  // are not counted.
  for (auto& v : servidor.peticiones()) reanudadas += v.rango == "bytes=1000-";
  EXPECT_EQ(reanudadas, 4);
}

// What a cancel deletes depends on what the folder was. A folder that this install made goes
// whole; that of a registered game stays, and only the staging folder is removed.
TEST_F(Instalacion, CancelDeletesAFreshInstallButNeverAnInstalledGame) {
  auto archivos = mezcla();
  auto files = manifiesto(archivos);
  servidor.guion("/f/0", {Guion{.cortar_tras = 1000, .detener = true}});
  auto f = instalar_async(files);
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  pedir("juego", kCancelar);
  EXPECT_EQ(prueba::json_de(f.get()), "cancelled");
  EXPECT_FALSE(fs::exists(dest));
  servidor.liberar();

  // Installed and registered; then an update of one file is cancelled.
  ASSERT_EQ(instalar(files), "completed");
  std::ofstream(dest / "juego.bin.exe") << "x";
  Json entrada = {{"gameId", "juego"},
                  {"version", "1"},
                  {"installDir", dest.string()},
                  {"exePath", (dest / "juego.bin").string()},
                  {"installedAt", "t"}};
  // Registering also leaves `instalado.json` in the marker folder, which the end of the test looks
  // for.
  ASSERT_TRUE(prueba::json_de(prueba::llamar_comando(tabla, ap.app, "save_installed", {{"entry", entrada}})).is_null());
  // Only `juego.bin` gets new content. The other five still match their records, so the cancel
  // meets a single download.
  archivos[0].contenido = bytes_de(300000, 77);
  files = manifiesto(archivos);
  servidor.guion("/f/0", {Guion{.cortar_tras = 1000, .detener = true}});
  f = instalar_async(files);
  // Two, because the stall of the install cancelled above is counted too.
  ASSERT_TRUE(servidor.esperar_detenidas(2));
  pedir("juego", kCancelar);
  EXPECT_EQ(prueba::json_de(f.get()), "cancelled");
  servidor.liberar();
  EXPECT_TRUE(fs::exists(dest / "datos/nivel1.pak"));
  EXPECT_TRUE(fs::exists(dest / ".velquora/instalado.json"));
  EXPECT_FALSE(fs::exists(dest / ".velquora/tmp"));
}

TEST_F(Instalacion, CancelLeavesAFolderThatWasNotAnInstall) {
  fs::create_directories(dest);
  // The folder has content and no marker folder before the install starts, so it is the user's and
  // a cancel may not remove it whole.
  std::ofstream(dest / "mio.txt") << "del usuario";
  servidor.guion("/f/0", {Guion{.cortar_tras = 10, .detener = true}});
  auto f = instalar_async(manifiesto({{"a.bin", bytes_de(5000, 1)}}));
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  pedir("juego", kCancelar);
  EXPECT_EQ(prueba::json_de(f.get()), "cancelled");
  servidor.liberar();
  EXPECT_EQ(leer_archivo(dest / "mio.txt").value_or(""), "del usuario");
}

// A folder that was there before its first install may hold the user's own files beside the game's:
// whatever ends the install, and whenever the page deletes it afterwards, only what the installs wrote
// goes, together with the folders they made.
TEST_F(Instalacion, AnAdoptedFolderLosesOnlyWhatTheInstallWrote) {
  // Adds `delete_partial_install`, which the "borrar" step calls.
  registrar_gestion(tabla);
  // `datos` holds a file of the user's and one of the game's, so that folder has to stay while the
  // game's file in it goes.
  const std::map<std::string, std::string> del_usuario = {{"mio.txt", "del usuario"},
                                                          {"mis/cosas.txt", "mías"},
                                                          {"datos/mi.sav", "mía"}};
  // `lento.bin` is the fourth, at /f/3: the steps stall it or break its address while the other
  // three are installed.
  const std::vector<Archivo> archivos = {{"juego.bin", bytes_de(5000, 1)},
                                         {"datos/nivel.pak", bytes_de(5000, 2), true},
                                         {"nuevo/dentro/x.dat", bytes_de(3000, 3)},
                                         {"lento.bin", bytes_de(50000, 4)}};
  struct Caso {
    const char* nombre;
    std::vector<std::string> pasos;
  };
  // Each step works on what the one before left. What the install wrote has to be remembered from
  // run to run: in "pause, resume, cancel" the second run finds the first one's files in place and
  // must not take them for the user's.
  const Caso casos[] = {
      {"cancel in the first run", {"cancelar"}},
      {"pause, resume, cancel", {"pausar", "cancelar"}},
      {"error, then partial delete", {"fallar", "borrar"}},
      {"pause, then partial delete", {"pausar", "borrar"}},
      {"pause, an error in the next run, then partial delete", {"pausar", "fallar", "borrar"}},
      {"completed, then uninstalled", {"completar", "borrar"}},
  };
  // Asks up to 1000 times, 10 ms apart, and once more at the end, so a condition met during the
  // last sleep still counts.
  auto esperar = [](const std::function<bool()>& listo) {
    for (int i = 0; i < 1000 && !listo(); ++i) std::this_thread::sleep_for(10ms);
    return listo();
  };
  int detenidas = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dest);
    for (const auto& [ruta, texto] : del_usuario) {
      fs::create_directories((dest / ruta).parent_path());
      std::ofstream(dest / ruta) << texto;
    }
    for (const auto& paso : c.pasos) {
      SCOPED_TRACE(paso);
      if (paso == "borrar") {
        EXPECT_TRUE(
            prueba::json_de(prueba::llamar_comando(tabla, ap.app, "delete_partial_install", {{"dir", dest.string()}}))
                .is_null());
        continue;
      }
      auto files = manifiesto(archivos);
      if (paso == "fallar") {
        // Nothing is served at this address, so the fourth file fails with a 404 while the others
        // can be installed.
        files[3]["url"] = servidor.url("/no-hay");
        EXPECT_EQ(prueba::error_de(instalar_async(files).get()), "El servidor respondió 404 Not Found");
        continue;
      }
      if (paso == "completar") {
        EXPECT_EQ(instalar(files), "completed");
        continue;
      }
      servidor.guion("/f/3", {Guion{.cortar_tras = 1000, .detener = true}});
      auto f = instalar_async(files);
      ASSERT_TRUE(servidor.esperar_detenidas(++detenidas)); // the server counts every stall it ever made
      // The stall shows that `lento.bin` is under way, not that the others are done. Without this
      // wait the cancel could come before they were written, and there would be nothing for it to
      // take back.
      ASSERT_TRUE(esperar([&] {
        return fs::exists(dest / "juego.bin") && fs::exists(dest / "datos/nivel.pak") &&
               fs::exists(dest / "nuevo/dentro/x.dat");
      }));
      pedir("juego", paso == "pausar" ? kPausa : kCancelar);
      EXPECT_EQ(prueba::json_de(f.get()), paso == "pausar" ? "paused" : "cancelled");
      servidor.liberar();
    }
    for (const auto& [ruta, texto] : del_usuario)
      EXPECT_EQ(leer_archivo(dest / ruta).value_or("<none>"), texto) << ruta;
    for (const auto& a : archivos) EXPECT_FALSE(fs::exists(dest / a.path)) << a.path;
    EXPECT_FALSE(fs::exists(dest / "nuevo")) << "a folder only the install made";
    EXPECT_FALSE(fs::exists(dest / ".velquora"));
  }
}

// The records vouch for files only once the file system has them: when it cannot say so, the install
// does not answer "completed", and the next one fetches what was not recorded.
TEST_F(Instalacion, RecordsThatCannotBeMadeDurableNeverAnswerCompleted) {
  const std::vector<Archivo> archivos = {{"a.bin", bytes_de(5000, 1)}, {"b.bin", bytes_de(4000, 2)}};
  auto files = manifiesto(archivos);
  PedidoInstalacion pedido{"juego", {}, dest, 0};
  for (auto& f : files) pedido.files.push_back(decodificar<RemoteFile>(f).value());
  // Runs in a child because a seccomp filter stays until its process ends; in this process it
  // would spoil the tests that follow.
  auto salida = prueba::en_hijo([&]() -> std::string {
    // The child's app has a folder of its own, but the request still names the shared `dest`, so
    // the parent can look at what the child left.
    prueba::AppPrueba otra(carpeta / "hijo");
    ClienteHttp cliente;
    CarpetasEnUso en_uso;
    DownloadControl control;
    if (!prueba::negar_llamada(SYS_syncfs, EIO)) return "no seccomp";
    auto r = vq::instalar(otra.app, cliente, en_uso, pedido, control);
    return r ? "answered " + texto_resultado(*r) : r.error().texto;
  });
  // Where system calls cannot be filtered the failure cannot be produced, so the test is skipped
  // instead of failing.
  if (salida.termino_bien && salida.informe == "no seccomp") GTEST_SKIP() << "no seccomp here";
  EXPECT_TRUE(salida.termino_bien);
  EXPECT_EQ(salida.informe, "No se pudo guardar el progreso de la instalación: Input/output error (os error 5)");
  // There is no resume file at all. Even if the files are in place nothing vouches for them, so
  // the next install has to make both records itself.
  EXPECT_FALSE(load_progress(dest).has_value());

  EXPECT_EQ(instalar(files), "completed");
  comprobar(archivos);
  EXPECT_EQ(load_progress(dest).value_or(MapaProgreso{}).size(), 2u);
}

// A cancel alone would answer "cancelled" and delete this new folder. Here one file has failed
// with a 404, so the error is the answer and the folder stays for another try.
TEST_F(Instalacion, AnErrorWinsOverACancelAndKeepsTheFolder) {
  auto files = manifiesto({{"a.bin", bytes_de(5000, 1)}, {"b.bin", bytes_de(5000, 2)}});
  servidor.guion_fijo("/f/0", Guion{.estado = 404});
  servidor.guion("/f/1", {Guion{.cortar_tras = 10, .detener = true}});
  auto f = instalar_async(files);
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  while (servidor.peticiones_de("/f/0") == 0) std::this_thread::sleep_for(5ms);
  // The loop above waits until /f/0 has been asked for, so its refusal comes before the cancel,
  // while the stalled /f/1 keeps the install running.
  pedir("juego", kCancelar);
  EXPECT_EQ(prueba::error_de(f.get()), "El servidor respondió 404 Not Found");
  servidor.liberar();
  EXPECT_TRUE(fs::is_directory(dest / ".velquora"));
}

// A cancelled update or repair must keep the game, whatever text names its folder: the registry's
// folders are the same folder by identity, and a folder carrying a registered game's marker is one.
TEST_F(Instalacion, ACancelNeverDeletesARegisteredGameWhateverPathNamesIt) {
  fs::create_directories(carpeta / "Juegos/otro");
  fs::create_directory_symlink(carpeta / "Juegos", carpeta / "enlace");
  const fs::path real = carpeta / "Juegos/juego";
  const std::string r = real.string();
  struct Caso {
    const char* nombre;
    std::string registrado; // installDir in the registry
    std::string pedido;     // dest of the cancelled install
    bool marcador;          // the folder carries the marker of a registered game
    bool queda;
  };
  // In the first six the registered and the requested path lead to the same folder, though mostly
  // in different words, so comparing texts would not do. The last is the counterpart: another
  // folder is registered and this one has no marker file, so the cancel does delete it.
  std::vector<Caso> casos = {
      {"same text", r, r, false, true},
      {"trailing separator", r, r + "/", false, true},
      {"asked through a link", r, (carpeta / "enlace/juego").string(), false, true},
      {"registered through a link", (carpeta / "enlace/juego").string(), r, false, true},
      {"a dot component", r, (carpeta / "Juegos/./juego").string(), false, true},
      {"a dot-dot component", r, (carpeta / "Juegos/otro/../juego").string(), false, true},
      {"only its marker tells", (carpeta / "Juegos/movido").string(), r, true, true},
      {"another folder is the registered one", (carpeta / "Juegos/otro").string(), r, false, false},
  };
  auto files = manifiesto({{"nuevo.bin", "x"}});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(real);
    // With a marker folder in place the target is already an install, so it is not spared as a
    // user's folder: the registry or the marker file has to save it.
    fs::create_directories(real / ".velquora");
    std::ofstream(real / "juego.bin") << "instalado";
    ASSERT_TRUE(quitar_instalado(ap.app, "juego"));
    ASSERT_TRUE(guardar_instalado(ap.app, {"juego", "1", c.registrado, c.registrado + "/juego.bin", "t"}));
    std::error_code ec;
    // Registering may have written this marker into the folder. It is removed so that the paths
    // alone have to tell, and written again just for the case that is about it.
    fs::remove(real / ".velquora/instalado.json", ec);
    if (c.marcador) std::ofstream(real / ".velquora/instalado.json") << R"({"gameId":"juego"})";

    PedidoInstalacion pedido{"juego", {decodificar<RemoteFile>(files[0]).value()}, c.pedido, 0};
    ClienteHttp cliente;
    DownloadControl control;
    // Cancelled before it starts: nothing is fetched, and the outcome depends on the folder alone.
    control.valor.store(kCancelar);
    auto hecho = vq::instalar(ap.app, cliente, en_uso(), pedido, control);
    ASSERT_TRUE(hecho) << hecho.error().texto;
    EXPECT_EQ(*hecho, DownloadOutcome::Cancelled);
    EXPECT_EQ(fs::exists(real / "juego.bin"), c.queda);
  }
  EXPECT_TRUE(servidor.peticiones().empty());
}

// Two installs, or an install and a verification, would both rewrite the resume file: the second is
// refused, whatever path names the folder.
TEST_F(Instalacion, OneFolderTakesOneInstallOrVerificationAtATime) {
  registrar_gestion(tabla);
  fs::create_directories(carpeta / "Juegos");
  fs::create_directory_symlink(carpeta / "Juegos", carpeta / "enlace");
  auto files = manifiesto({{"a.bin", bytes_de(5000, 1)}});
  servidor.guion("/f/0", {Guion{.cortar_tras = 100, .detener = true}});
  auto primera = instalar_async(files, "primera");
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  // Declared after `primera`, so it is destroyed before it: the server lets go first, and the
  // future's destructor can then wait for an install that is able to end.
  AlSalir soltar{[&] { servidor.liberar(); }};

  const std::string ocupada = "Ya hay una instalación o verificación en curso en esa carpeta.";
  auto instalar_en = [&](const std::string& id, const fs::path& d) {
    return Json{{"id", id}, {"files", files}, {"dest", d.string()}};
  };
  struct Caso {
    const char* nombre;
    const char* comando;
    Json args;
  };
  // The ids differ from "primera", so what is refused is the folder and not a repeated id.
  std::vector<Caso> casos = {
      {"install, same path", "install_files", instalar_en("dos", dest)},
      {"install, trailing separator", "install_files", instalar_en("dos", dest.string() + "/")},
      {"install through a link", "install_files", instalar_en("dos", carpeta / "enlace/juego")},
      {"verification", "verificar_instalacion", {{"id", "v"}, {"dir", dest.string()}, {"archivos", Json::array()}}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, ap.app, c.comando, c.args)), ocupada) << c.nombre;

  // Another folder is not held up, and the first one is free again once its install has ended.
  EXPECT_EQ(prueba::json_de(
                prueba::llamar_comando(tabla, ap.app, "install_files", instalar_en("otro", carpeta / "Juegos/otro"))),
            "completed");
  servidor.liberar();
  EXPECT_EQ(prueba::json_de(primera.get()), "completed");
  // The same verification that was refused above. With no files to check it now answers an empty
  // list.
  EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, ap.app, "verificar_instalacion", casos.back().args)),
            Json::array());
}

// The system refuses the install's third thread (the ticker and one worker started): the call answers an
// error, nothing is fetched, and the process goes on.
TEST_F(Instalacion, AThreadTheSystemRefusesEndsTheInstallWithAnError) {
  auto files = manifiesto({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  PedidoInstalacion pedido{"juego", {}, dest, 0};
  for (auto& f : files) pedido.files.push_back(decodificar<RemoteFile>(f).value());
  auto salida = prueba::en_hijo([&]() -> std::string {
    prueba::AppPrueba otra(carpeta / "hijo");
    ClienteHttp cliente;
    CarpetasEnUso en_uso;
    DownloadControl control;
    // Set after the app and the client are built, so that the two threads allowed are counted from
    // the install's own.
    if (!prueba::negar_hilos_tras(2)) return "no seccomp";
    auto r = vq::instalar(otra.app, cliente, en_uso, pedido, control);
    return r ? "answered " + texto_resultado(*r) : r.error().texto;
  });
  if (salida.termino_bien && salida.informe == "no seccomp") GTEST_SKIP() << "no seccomp listener here";
  EXPECT_TRUE(salida.termino_bien) << "the process must survive";
  // This is the system's text for EAGAIN, 11 on Linux, the error for a thread that cannot be
  // created.
  EXPECT_EQ(salida.informe, "No se pudo iniciar la instalación: Resource temporarily unavailable (os error 11)");
  EXPECT_TRUE(servidor.peticiones().empty());
  for (const char* n : {"a", "b", "c", "d"}) EXPECT_FALSE(fs::exists(dest / n)) << n;
}

// Installs hold their thread for minutes; with every task thread busy, installs still start, and pause
// and cancel still reach them.
TEST_F(Instalacion, PauseAndCancelActWhileTheTaskPoolIsFull) {
  // Declared before the cleanup below, which therefore runs first: the destructors of these
  // futures wait for their calls, and those cannot end while the server holds them.
  std::future<Respuesta> pausada, cancelada, pausa, cancelacion;
  Tapon tareas([&](std::function<void()> t) { ap.app.runtime().tarea(std::move(t)); }, Runtime::hilos_de_tareas());
  // However the test ends, both installs get their threads and their answers before anything goes away.
  AlSalir soltar{[&] {
    tareas.soltar();
    // Both stalls have to be there before the release; an install that reached the server after it
    // would stall with nobody left to let it go.
    servidor.esperar_detenidas(2);
    servidor.liberar();
  }};
  ASSERT_TRUE(tareas.lleno());
  auto files = manifiesto({{"a.bin", bytes_de(5000, 1)}});
  // Both installs ask for /f/0, so there is one stalled answer for each.
  servidor.guion("/f/0", {Guion{.cortar_tras = 100, .detener = true}, Guion{.cortar_tras = 100, .detener = true}});
  pausada = instalar_async(files, "pausada");
  // A different `dest`, as a folder takes one install at a time.
  cancelada = instalar_async(files, "cancelada", {{"dest", (carpeta / "Juegos/otro").string()}});
  ASSERT_TRUE(servidor.esperar_detenidas(2)) << "installs do not wait for task threads";

  auto enviar = [&](const std::string& comando, Json args) {
    return std::async(std::launch::async,
                      [this, comando, args] { return prueba::llamar_comando(tabla, ap.app, comando, args); });
  };
  pausa = enviar("pause_download", {{"id", "pausada"}});
  // The cancel names no folder, and still the one that the install was filling has to be gone at
  // the end.
  cancelacion = enviar("cancel_download", {{"id", "cancelada"}, {"dest", ""}});
  // The pool's threads are held until the test ends, so a command that needed one of them would
  // not answer within these 5 s.
  ASSERT_EQ(pausa.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(cancelacion.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(pausada.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(cancelada.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(prueba::json_de(pausada.get()), "paused");
  EXPECT_EQ(prueba::json_de(cancelada.get()), "cancelled");
  // The cancelled install's new folder goes; the paused one keeps its staging folder to resume
  // from.
  EXPECT_FALSE(fs::exists(carpeta / "Juegos/otro"));
  EXPECT_TRUE(fs::is_directory(dest / ".velquora/tmp"));
}

// A pause or cancel sent right after the install, while the install still waits for a thread, decides
// how it ends.
TEST_F(Instalacion, APauseOrCancelSentRightAfterTheCallIsNeverLost) {
  struct Caso {
    const char* comando;
    std::string respuesta;
    bool queda_carpeta;
  };
  std::vector<Caso> casos = {{"pause_download", "paused", true}, {"cancel_download", "cancelled", false}};
  auto files = manifiesto({{"a.bin", bytes_de(5000, 1)}});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.comando);
    auto carpeta_caso = carpeta / "Juegos" / c.comando;
    // The responder has its own share of the promise, so it can answer from another thread after
    // the block below has ended.
    auto respuesta = std::make_shared<std::promise<Respuesta>>();
    auto llegada = respuesta->get_future();
    {
      // With both pools full the install can be queued but cannot run. The end of the block
      // destroys the two Tapon and lets it start, when the pause or cancel has already been sent.
      Tapon tareas([&](std::function<void()> t) { ap.app.runtime().tarea(std::move(t)); }, Runtime::hilos_de_tareas());
      Tapon bloqueantes([&](std::function<void()> t) { ap.app.runtime().bloqueante(std::move(t)); },
                        Runtime::kHilosBloqueantes);
      ASSERT_TRUE(tareas.lleno());
      ASSERT_TRUE(bloqueantes.lleno());
      // Dispatched without waiting for the answer: a call that waited would not return while the
      // pools are full.
      despachar_comando(tabla,
                        Llamada{"install_files",
                                Json{{"id", c.comando}, {"files", files}, {"dest", carpeta_caso.string()}}},
                        Respondedor([respuesta](Respuesta r) { respuesta->set_value(std::move(r)); }), ap.app);
      // The answer to the pause or cancel is dropped; what counts is how the install ends.
      despachar_comando(tabla, Llamada{c.comando, Json{{"id", c.comando}, {"dest", ""}}}, Respondedor([](Respuesta) {}),
                        ap.app);
    }
    ASSERT_EQ(llegada.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(prueba::json_de(llegada.get()), c.respuesta);
    EXPECT_EQ(fs::exists(carpeta_caso), c.queda_carpeta);
  }
  EXPECT_TRUE(servidor.peticiones().empty()) << "stopped before its first file";
}

// A crashed run leaves temporaries beside the game files and downloads in the staging folder; the next
// install of the folder removes them, keeps what resumes, and touches nothing of the user's.
TEST_F(Instalacion, TheNextInstallRemovesWhatACrashLeftBehind) {
  std::vector<Archivo> archivos = {{"juego.bin", bytes_de(4000, 1)}, {"datos/nivel.pak", bytes_de(3000, 2)}};
  ASSERT_EQ(instalar(manifiesto(archivos)), "completed");

  const fs::path staging = dest / ".velquora/tmp";
  // The completed install removed its staging folder, so it is made again, as an interrupted run
  // would leave it.
  fs::create_directories(staging);
  // A folder whose name ends like a temporary's. Files and links of that kind are removed, but
  // this has to stay with its content.
  fs::create_directories(dest / "carpeta.velquora-tmp");
  const std::string nuevo = bytes_de(6000, 3);
  auto escribir = [](const fs::path& ruta, const std::string& texto) {
    std::ofstream(ruta, std::ios::binary) << texto;
  };
  // The last one bears the digest of the file about to be installed, but it is not a `.part`: of
  // the staged downloads only a partial one that is still wanted is kept.
  const std::vector<fs::path> restos = {
      dest / "juego.bin.velquora-tmp",      dest / "datos/borrado.pak.velquora-tmp",
      staging / (sha_de("viejo") + ".zst"), staging / (sha_de("viejo") + ".raw.part"),
      staging / (sha_de(nuevo) + ".raw"),
  };
  for (const auto& r : restos) escribir(r, "resto");
  // Names that come close without matching: one goes on after the ending, the other has no dot
  // before it. Both files have to keep their text.
  const std::map<fs::path, std::string> del_usuario = {
      {dest / "notas.velquora-tmp.txt", "mío"},
      {dest / "velquora-tmp", "mío"},
      {dest / "carpeta.velquora-tmp/dentro.txt", "mío"},
      {dest / "datos/partida.sav", "mío"},
      {carpeta / "fuera.txt", "intacto"},
  };
  for (const auto& [ruta, texto] : del_usuario) escribir(ruta, texto);
  // The link is named like a temporary and has to go, while its target outside the folder keeps
  // its text.
  fs::create_symlink(carpeta / "fuera.txt", dest / "enlace.velquora-tmp");
  // The first 1000 bytes of the real content, so the download can go on from there and still match
  // its digest.
  escribir(staging / (sha_de(nuevo) + ".raw.part"), nuevo.substr(0, 1000));

  archivos.push_back({"nuevo.bin", nuevo});
  auto files = manifiesto(archivos);
  servidor.guion("/f/2", {Guion{.cortar_tras = 2000, .detener = true}});
  auto f = instalar_async(files);
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  // Paused and not left to finish, because a completed install removes the staging folder and
  // there would be nothing to look at.
  pedir("juego", kPausa);
  EXPECT_EQ(prueba::json_de(f.get()), "paused");
  servidor.liberar();
  EXPECT_EQ(servidor.peticiones().back().rango.value_or(""), "bytes=1000-") << "the partial download resumed";

  for (const auto& r : restos) EXPECT_FALSE(fs::exists(fs::symlink_status(r))) << r;
  // Asks about the link itself and not about its target, which still exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "enlace.velquora-tmp")));
  for (const auto& [ruta, texto] : del_usuario) EXPECT_EQ(leer_archivo(ruta).value_or("<none>"), texto) << ruta;
  std::set<std::string> en_staging;
  for (const auto& e : fs::directory_iterator(staging)) en_staging.insert(e.path().filename().string());
  EXPECT_EQ(en_staging, (std::set<std::string>{sha_de(nuevo) + ".raw.part"}));

  EXPECT_EQ(instalar(files), "completed");
  comprobar(archivos);
}

// The install process dies without warning; the next run keeps what was recorded and resumes the rest.
TEST_F(Instalacion, SurvivesBeingKilledInTheMiddle) {
  std::vector<Archivo> archivos;
  for (int i = 0; i < 24; ++i)
    archivos.push_back({"d" + std::to_string(i % 3) + "/f" + std::to_string(i), bytes_de(60000, i), i % 2 == 0});
  auto files = manifiesto(archivos);
  // The first six files arrive whole; the next four (one per worker) stop in the middle of their body, so the
  // kill always finds files half-downloaded and nothing after them started.
  constexpr std::size_t kEnteros = 6, kDetenidos = 4;
  // Has to be smaller than the stored form of the stalled files, whose content is 60000 bytes, or
  // the stall would not fall inside the body.
  constexpr std::uint64_t kParcial = 20000;
  for (std::size_t i = kEnteros; i < kEnteros + kDetenidos; ++i)
    servidor.guion_fijo("/f/" + std::to_string(i), Guion{.cortar_tras = kParcial, .detener = true});
  PedidoInstalacion pedido{"juego", {}, dest, 0};
  for (auto& f : files) pedido.files.push_back(decodificar<RemoteFile>(f).value());

  // A process and not a thread, because SIGKILL ends it with no destructor or cleanup run, which
  // is what the test needs.
  pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    // Built after the fork: the parent's threads do not exist in the child, so it cannot use the
    // fixture's app.
    prueba::AppPrueba otra(carpeta.ruta());
    ClienteHttp cliente;
    CarpetasEnUso en_uso;
    DownloadControl control;
    (void)vq::instalar(otra.app, cliente, en_uso, pedido, control);
    ::_exit(0);
  }
  // Partial files on disk holding exactly what the stalled answers sent.
  auto a_medias = [&] {
    std::size_t n = 0;
    std::error_code ec, ec_tam; // a file renamed while listed is only skipped
    // Errors go to `ec` and end the walk without throwing, since the child renames and removes
    // files while they are listed.
    for (fs::recursive_directory_iterator it(dest, ec), fin; !ec && it != fin; it.increment(ec))
      n += it->path().extension() == ".part" && it->file_size(ec_tam) == kParcial;
    return n;
  };
  // Kept in a variable and asserted after the kill: an ASSERT here would return with the child
  // still running.
  bool detenidas = servidor.esperar_detenidas(kDetenidos);
  auto limite = std::chrono::steady_clock::now() + 20s;
  // The stall alone does not tell that the six whole files are recorded, nor that the four partial
  // ones have reached the disk, so both are awaited. After 20 s the wait gives up and the
  // assertions below report it.
  while ((load_progress(dest).value_or(MapaProgreso{}).size() < kEnteros || a_medias() < kDetenidos) &&
         std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(10ms);
  auto partes = a_medias();
  ::kill(hijo, SIGKILL);
  ::waitpid(hijo, nullptr, 0);
  servidor.liberar();
  ASSERT_TRUE(detenidas);
  ASSERT_EQ(partes, kDetenidos);
  auto registrados = load_progress(dest).value_or(MapaProgreso{});
  ASSERT_GE(registrados.size(), kEnteros);
  // Something has to be left for the second run, or there would be nothing to resume.
  ASSERT_LT(registrados.size(), archivos.size());
  auto antes = servidor.peticiones().size();

  // Replaces the stalling answers with plain ones, so the second run can finish.
  for (std::size_t i = 0; i < archivos.size(); ++i) servidor.guion_fijo("/f/" + std::to_string(i), Guion{});
  ClienteHttp cliente;
  DownloadControl control;
  // The same request, now in this process. Nothing of the child's memory is left, so whatever is
  // resumed comes from the disk.
  auto r = vq::instalar(ap.app, cliente, en_uso(), pedido, control);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, DownloadOutcome::Completed);
  comprobar(archivos);
  auto vistas = servidor.peticiones();
  int reanudadas = 0;
  for (auto i = antes; i < vistas.size(); ++i) {
    // Addresses have the form /f/<index>, so the text from the fourth character on is the position
    // in `archivos`.
    auto indice = std::stoul(vistas[i].ruta.substr(3));
    EXPECT_FALSE(registrados.contains(archivos[indice].path)) << "fetched again: " << archivos[indice].path;
    // A request with a range belongs to a stalled file and has to start at byte 20000, where its
    // body stopped. One without a range is for a file with no partial download.
    if (vistas[i].rango) {
      ++reanudadas;
      EXPECT_EQ(*vistas[i].rango, "bytes=" + std::to_string(kParcial) + "-") << vistas[i].ruta;
    }
  }
  EXPECT_EQ(reanudadas, static_cast<int>(kDetenidos));
  EXPECT_EQ(load_progress(dest).value_or(MapaProgreso{}).size(), archivos.size());
}

// Kills at moments spread over an install of thousands of small files, then resumes: wherever the kill
// lands, every file the resume file vouches for is whole on disk, none of them is fetched again, and the
// resume ends with every file correct.
TEST_F(Instalacion, ResumesWhereverAKillLands) {
  std::vector<Archivo> archivos;
  // 5000 files of 200 to 1099 bytes in 40 folders, a third of them compressed: small enough that a
  // kill may fall at any stage of a file.
  for (int i = 0; i < 5000; ++i)
    archivos.push_back(
        {"r" + std::to_string(i % 40) + "/a" + std::to_string(i), bytes_de(200 + i % 900, i), i % 3 == 0});
  auto files = manifiesto(archivos);
  PedidoInstalacion pedido{"juego", {}, dest, 0};
  for (auto& f : files) pedido.files.push_back(decodificar<RemoteFile>(f).value());
  // The pointers lead into `archivos`, which must not change from here on.
  std::map<std::string, const Archivo*> por_ruta;
  for (const auto& a : archivos) por_ruta[a.path] = &a;

  auto instalar_en_hijo = [&] {
    pid_t hijo = ::fork();
    if (hijo == 0) {
      prueba::AppPrueba otra(carpeta.ruta());
      ClienteHttp cliente;
      CarpetasEnUso en_uso;
      DownloadControl control;
      // The exit code tells the parent how it went, 0 for completed. `_exit` skips the exit
      // handlers that the child inherited from the test program.
      auto r = vq::instalar(otra.app, cliente, en_uso, pedido, control);
      ::_exit(r && *r == DownloadOutcome::Completed ? 0 : 1);
    }
    return hijo;
  };
  // The kills are spread over the time a whole install takes on this machine.
  auto inicio = std::chrono::steady_clock::now();
  // This first install runs to its end just to be timed; its folder is then removed so that the
  // rounds start from nothing.
  pid_t hijo = instalar_en_hijo();
  ASSERT_GE(hijo, 0);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  auto duracion = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - inicio);
  fs::remove_all(dest);

  auto semilla = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(semilla));
  std::mt19937 azar(semilla);
  for (int ronda = 0; ronda < 3; ++ronda) {
    // From 0, when the child may have done nothing yet, to the full time, when it may have
    // finished: the rules have to hold at both ends too.
    auto espera = std::chrono::microseconds(std::uniform_int_distribution<long>(0, duracion.count())(azar));
    SCOPED_TRACE("killed after " + std::to_string(espera.count()) + " us of " + std::to_string(duracion.count()));
    hijo = instalar_en_hijo();
    ASSERT_GE(hijo, 0);
    std::this_thread::sleep_for(espera);
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);

    // Read between the kill and the resume, which adds the rest. If the kill came before any
    // record the map is empty, and the round becomes a whole install.
    auto registrados = load_progress(dest).value_or(MapaProgreso{});
    for (const auto& [ruta, sha] : registrados) {
      ASSERT_TRUE(por_ruta.contains(ruta)) << ruta;
      // A record written before its file was whole would show here.
      EXPECT_EQ(leer_archivo(dest / ruta).value_or("<none>"), por_ruta[ruta]->contenido) << ruta;
    }
    auto antes = servidor.peticiones().size();
    ClienteHttp cliente;
    DownloadControl control;
    auto r = vq::instalar(ap.app, cliente, en_uso(), pedido, control);
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(*r, DownloadOutcome::Completed);
    comprobar(archivos);
    auto vistas = servidor.peticiones();
    for (auto i = antes; i < vistas.size(); ++i) {
      const auto& a = archivos[std::stoul(vistas[i].ruta.substr(3))];
      EXPECT_FALSE(registrados.contains(a.path)) << "fetched again: " << a.path;
    }
    fs::remove_all(dest);
  }
}

// Large compressed files are unpacked while their bytes arrive. Whatever the transfer does on the way
// (cut and resumed, started over, answered with a range that does not fit), the file installs whole;
// a damaged stream fails with the text, and leaves the files, that unpacking the whole staged file gives.
TEST_F(Instalacion, LargeCompressedFilesInstallWholeWhateverTheTransferDoes) {
  const std::string contenido = comprimible(6 << 20, 3);
  const std::string guardado = zstd_de(contenido);
  ASSERT_GE(guardado.size(), 1u << 20) << "large enough to be unpacked while it arrives";
  const std::uint64_t mitad = guardado.size() / 2;
  std::string basura = guardado;
  // Overwrites 64 bytes and keeps the length, so the transfer looks complete and the damage is
  // found only in the content.
  std::fill_n(basura.begin() + static_cast<std::ptrdiff_t>(mitad), 64, '\xff');
  const std::string sha = sha_de(contenido);
  struct Caso {
    const char* nombre;
    // Used one per request, in order; when they run out the server answers plainly.
    std::vector<Guion> guiones;
    // The requests the file has to cost, retries included.
    std::size_t peticiones;
    std::string guardado;
    std::string sha;
    std::uint64_t size;
    std::string antes = {}; // served until the first answer, held, is let go
  };
  const auto largo = contenido.size();
  // Differs from the good stream in bytes 1000 to 1063. Whatever was unpacked from it has to be
  // thrown away when the server starts over.
  std::string otro_principio = guardado;
  std::fill_n(otro_principio.begin() + 1000, 64, '\xff');
  // After two cuts a third request brings the rest. A server that ignores the range sends the
  // whole body again, so two are enough; a range that does not fit cannot be used, and a third is
  // needed. In the last four the transfer itself succeeds and the content is at fault, so a single
  // request is made and the failure is not retried.
  std::vector<Caso> casos = {
      {"whole", {}, 1, guardado, sha, largo},
      {"cut twice and resumed",
       {Guion{.cortar_tras = mitad / 2}, Guion{.cortar_tras = mitad / 2}},
       3,
       guardado,
       sha,
       largo},
      {"range ignored after a cut",
       {Guion{.cortar_tras = mitad}, Guion{.ignorar_rango = true}},
       2,
       guardado,
       sha,
       largo},
      {"range that does not fit after a cut",
       {Guion{.cortar_tras = mitad}, Guion{.rango = "bytes 0-9/10"}},
       3,
       guardado,
       sha,
       largo},
      {"started over with other bytes",
       {Guion{.cortar_tras = mitad, .detener = true}, Guion{.ignorar_rango = true}},
       2,
       guardado,
       sha,
       largo,
       otro_principio},
      {"stream cut short", {}, 1, guardado.substr(0, mitad), sha, largo},
      {"garbage in the middle", {}, 1, basura, sha, largo},
      {"another digest", {}, 1, guardado, sha_de("otra cosa"), largo},
      {"more than the manifest says", {}, 1, guardado, sha, largo - 1},
  };
  const fs::path target = dest / "datos/grande.pak";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dest);
    auto files = manifiesto({{"datos/grande.pak", contenido, true}});
    servidor.poner("/f/0", c.antes.empty() ? c.guardado : c.antes);
    // The size follows the bytes of the case, so "stream cut short" arrives complete by its length
    // and fails in the unpacking.
    files[0]["storedSize"] = c.guardado.size();
    files[0]["sha256"] = c.sha;
    files[0]["size"] = c.size;
    servidor.guion("/f/0", c.guiones);

    // What unpacking the same bytes, once whole, gives.
    auto e = decodificar<RemoteFile>(files[0]).value();
    // The reference: the same bytes are staged whole in a folder apart and unpacked from there.
    // Its result, error text and leftovers are what the install has to match, so no error text is
    // written out in this test.
    const fs::path aparte = carpeta / "aparte", staged_aparte = aparte / "tmp/x.zst";
    fs::remove_all(aparte);
    fs::create_directories(staged_aparte.parent_path());
    std::ofstream(staged_aparte, std::ios::binary) << c.guardado;
    auto esperado = install_staged_file(staged_aparte, aparte / "grande.pak", e);

    // The server's count for this address grows from case to case, so the difference is what
    // belongs to this one.
    auto pedidas = servidor.peticiones_de("/f/0");
    auto llamada = instalar_async(files);
    // The other bytes are on their way and stalled before the good ones take their place, so the
    // second request starts over with different content.
    if (!c.antes.empty()) {
      ASSERT_TRUE(servidor.esperar_detenidas(1));
      servidor.poner("/f/0", c.guardado);
      servidor.liberar();
    }
    auto r = llamada.get();
    const fs::path staged = dest / ".velquora/tmp" / (c.sha + ".zst");
    if (esperado) {
      EXPECT_EQ(prueba::json_de(r), "completed");
      // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
      EXPECT_TRUE(leer_archivo(target).value_or("<none>") == contenido);
    } else {
      EXPECT_EQ(prueba::error_de(r), esperado.error().texto);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(fs::exists(staged), fs::exists(staged_aparte));
      EXPECT_EQ(fs::exists(target.string() + ".velquora-tmp"), fs::exists(aparte / "grande.pak.velquora-tmp"));
    }
    EXPECT_EQ(servidor.peticiones_de("/f/0") - pedidas, c.peticiones);
  }
}

// A large compressed file held in the middle of its download is already being unpacked. A pause keeps
// only the partial download; the next call unpacks the bytes already on disk again and goes on from
// where the download stopped.
TEST_F(Instalacion, ALargeCompressedFilePausedMidwayResumesWhole) {
  const std::string contenido = comprimible(6 << 20, 4);
  auto files = manifiesto({{"datos/grande.pak", contenido, true}});
  const std::uint64_t corte = files[0]["storedSize"].get<std::uint64_t>() / 2;
  servidor.guion("/f/0", {Guion{.cortar_tras = corte, .detener = true}});
  auto f = instalar_async(files);
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  // The unpacked content grows beside the target under this name, while the compressed bytes
  // gather in the staging folder under the digest.
  const fs::path temporal = dest / "datos/grande.pak.velquora-tmp";
  const fs::path parte = dest / ".velquora/tmp" / (files[0]["sha256"].get<std::string>() + ".zst.part");
  // A file that does not exist yet counts as 0 bytes, so the loop can ask before either one is
  // made.
  auto tamano = [](const fs::path& ruta) {
    std::error_code ec;
    auto n = fs::file_size(ruta, ec);
    return ec ? 0 : n;
  };
  // Every byte sent is on disk, and the unpacking has caught up with some of them.
  auto limite = std::chrono::steady_clock::now() + 10s;
  while ((tamano(parte) < corte || tamano(temporal) == 0) && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(tamano(parte), corte);
  EXPECT_GT(tamano(temporal), 0u) << "unpacked while the download waits";
  pedir("juego", kPausa);
  EXPECT_EQ(prueba::json_de(f.get()), "paused");
  servidor.liberar();
  EXPECT_FALSE(fs::exists(temporal));
  EXPECT_EQ(tamano(parte), corte);

  EXPECT_EQ(instalar(files), "completed");
  EXPECT_TRUE(leer_archivo(dest / "datos/grande.pak").value_or("<none>") == contenido);
  // Only what follows the cut is asked for, although the unpacking itself starts again from the
  // first byte.
  EXPECT_EQ(servidor.peticiones().back().rango.value_or(""), "bytes=" + std::to_string(corte) + "-");
}

// What a pause or an earlier run left on disk is progress, not speed: the speed of the call that resumes
// counts only the bytes that arrive, however many partial files there are and whatever the limit now is.
TEST_F(Instalacion, TheSpeedOfAResumedInstallCountsOnlyWhatArrives) {
  // Each file has 2,000,000 bytes on disk and lacks 30,000, which at 20,000 a second take about
  // 1.5 s: long enough for a one-second window to close. Counting the bytes on disk would give a
  // speed far above the bound checked below.
  constexpr std::uint64_t kEnDisco = 2'000'000, kFaltan = 30'000, kRitmo = 20'000;
  struct Caso {
    const char* nombre;
    int archivos;
    std::uint64_t limite;
  };
  const std::vector<Caso> casos = {
      {"one partial file", 1, 0},
      {"four partial files at once", 4, 0},
      {"resumed under a lower limit", 2, 15'000},
  };
  // Runs on from case to case, so that each file has its own address and content and each case its
  // own folder: velocidad0, velocidad1 and velocidad5.
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    dest = carpeta / ("Juegos/velocidad" + std::to_string(n));
    Json files = Json::array();
    for (int k = 0; k < c.archivos; ++k, ++n) {
      const std::string ruta = "/f/" + std::to_string(n);
      const std::string contenido = bytes_de(kEnDisco + kFaltan, n);
      servidor.poner(ruta, contenido);
      servidor.guion(ruta, {Guion{.bytes_por_segundo = kRitmo}});
      files.push_back({{"path", "datos" + std::to_string(k) + ".pak"},
                       {"url", servidor.url(ruta)},
                       {"size", contenido.size()},
                       {"sha256", sha_de(contenido)},
                       {"compression", "raw"},
                       {"storedSize", contenido.size()},
                       {"exec", false}});
      // Named as the install names its own partial downloads, the digest and `.raw.part`, so that
      // it is taken up and resumed.
      const fs::path parte = dest / ".velquora/tmp" / (sha_de(contenido) + ".raw.part");
      fs::create_directories(parte.parent_path());
      ASSERT_TRUE(escribir_atomico(parte, std::string_view(contenido).substr(0, kEnDisco)));
    }
    {
      std::lock_guard b(ap.anfitrion.mutex);
      // Without this the highest speed below could come from an earlier case.
      ap.anfitrion.eventos.clear();
    }
    // Without a limit `extra` stays null and adds no argument to the call.
    Json extra = c.limite ? Json{{"limitBps", c.limite}} : Json{};
    ASSERT_EQ(prueba::json_de(instalar_async(files, "juego", extra).get()), "completed");
    EXPECT_EQ(servidor.peticiones().back().rango.value_or(""), "bytes=" + std::to_string(kEnDisco) + "-");
    // Windows last a second at least, so no window can show more than every byte that arrived.
    const double llegados = static_cast<double>(kFaltan) * c.archivos;
    double mayor = 0;
    for (const auto& e : progreso_eventos()) mayor = std::max(mayor, e["speed"].get<double>());
    EXPECT_GT(mayor, 0.0) << "no window closed while the rest arrived";
    EXPECT_LE(mayor, llegados);
  }
}

} // namespace
