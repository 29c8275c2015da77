/*
 * Starts a real helper program as a game and checks what it receives, what the launcher records
 * meanwhile, and what is left when either of them ends. The first tests cover argument and
 * environment rules without starting a process. The fixture then prepares the running set, the
 * folders and the channel in one application, and copies the helper into a game folder. The helper
 * obeys its arguments: it writes a JSON report, waits, exits with a code or raises a signal. Tests
 * read that report for the game's side and wait for the game-exited event for the launcher's side.
 */
#include "app_prueba.h"
#include "fallos_sistema.h"
#include "http_prueba.h"
#include "juegos/lanzamiento.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// Drops the fraction, as the launcher's own count does. Measured from before the launch until
// after the exit, it is an upper limit for the reported seconds.
std::int64_t segundos_desde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t).count();
}

// Gives -1 when the process cannot be opened, which terminan then reports as a failure.
int pidfd_open(pid_t pid, unsigned int) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// A test game and what it started ("nieto", "sesion", "demonio"), held by descriptor so that their ids
// cannot go to other processes while the test looks.
class ArbolDeJuego {
public:
  // Must be built while the processes are alive, right after the report and before the launcher
  // ends. A report without one of these keys throws.
  explicit ArbolDeJuego(const Json& informe) {
    for (const char* clave : {"pid", "nieto", "sesion", "demonio"})
      procesos_.emplace_back(clave, pidfd_open(informe.at(clave).get<pid_t>(), 0));
  }
  // Ends whatever survived, so a failed test does not leave processes waiting for a minute. The
  // signal does nothing to a process that has already ended.
  ~ArbolDeJuego() {
    for (auto& [clave, fd] : procesos_) {
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
      ::close(fd);
    }
  }
  // A process descriptor becomes readable when its process ends. poll then returns 1; it returns 0
  // after five seconds, and a descriptor that never opened counts as -1, so both fail the check.
  void terminan(const std::string& cuando) {
    for (auto& [clave, fd] : procesos_) {
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(fd >= 0 ? ::poll(&p, 1, 5000) : -1, 1) << clave << " outlived " << cuando;
    }
  }

private:
  std::vector<std::pair<std::string, int>> procesos_;
};

TEST(ArgumentosLanzamiento, LimitesYCaracteres) {
  struct Caso {
    std::vector<std::string> args;
    std::string error; // empty: accepted
  };
  // Expected texts are whole messages, and the last one gets the refused character appended.
  const std::string demasiados = "Demasiados argumentos de lanzamiento (máximo 32).";
  const std::string largo = "Argumento de lanzamiento vacío o demasiado largo.";
  const std::string caracter = "Argumento de lanzamiento con un carácter no permitido: ";
  // Each of these characters takes three bytes in UTF-8, so the hundred make 300 bytes. They show
  // that the limit of 200 counts characters and not bytes.
  std::string cien_chinos;
  for (int i = 0; i < 100; ++i) cien_chinos += "中";
  // Both sides of each limit: 32 arguments pass and 33 do not, 200 characters pass and 201 do not.
  // Letters and digits of any script are accepted. A refused character is quoted whole, even when
  // it takes several bytes.
  std::vector<Caso> casos = {
      {{}, ""},
      {std::vector<std::string>(32, "a"), ""},
      {std::vector<std::string>(33, "a"), demasiados},
      {{std::string(200, 'x')}, ""},
      {{std::string(201, 'x')}, largo},
      {{""}, largo},
      {{std::string(100, 'x') + cien_chinos}, ""}, // 200 characters, 400 bytes
      {{"é" + std::string(200, 'x')}, largo},
      {{"x²ª٣Ⅻ"}, ""}, // superscript two, feminine ordinal, Arabic-Indic three, a Roman numeral
      {{"C:\\Partidas\\Mi juego", "--modo=rápido", "a_b-c.d,e:f/g+h@i#j"}, ""},
      {{"ok", "a\"b"}, caracter + "\""},
      {{"a;b"}, caracter + ";"},
      {{"a&b"}, caracter + "&"},
      {{"a\tb"}, caracter + "\t"},
      {{"nota✓"}, caracter + "✓"},
  };
  for (const auto& c : casos) {
    auto r = validar_argumentos(c.args);
    EXPECT_EQ(r ? "" : r.error().texto, c.error) << (c.args.empty() ? "(none)" : c.args.back());
  }
}

TEST(EntornoJuego, SoloLasVariablesDeLaPaginaYLasDelCanal) {
  // The launcher's own environment already holds two of these names. The page's game id must
  // replace the first and the channel's address the second, without leaving duplicates.
  std::vector<std::string> propio = {"PATH=/usr/bin", "VELQUORA_GAME_ID=viejo", "VELQUORA_LOCAL_URL=http://otro"};
  // Names need the exact prefix VELQUORA_ in capitals. Those beginning VELQUORA_LOCAL_ are
  // reserved for the channel, while VELQUORA_LOCAL without the last underscore passes. An equals
  // sign in a name would shift where the value begins, and a zero byte would cut the entry short,
  // so these are dropped.
  std::map<std::string, std::string> pagina = {
      {"VELQUORA_GAME_ID", "mi-juego"},
      {"VELQUORA_LOCAL_TOKEN", "de-la-pagina"},
      {"VELQUORA_LOCAL_X", "no"},
      {"velquora_x", "no"},
      {"VELQUORA_", "vacio"},
      {"VELQUORA_LOCAL", "pasa"},
      {"VELQUORA_A=B", "no"},
      {std::string("VELQUORA_N\0X", 12), "no"},
      {"VELQUORA_V", std::string("a\0b", 3)},
      {"OTRA", "no"},
  };
  auto con_canal = entorno_de_juego(propio, pagina, SesionCanal{"http://127.0.0.1:9", "t0k"});
  // Sorted because the order of the variables is not part of the rule.
  std::sort(con_canal.begin(), con_canal.end());
  EXPECT_EQ(con_canal, (std::vector<std::string>{"PATH=/usr/bin", "VELQUORA_=vacio", "VELQUORA_GAME_ID=mi-juego",
                                                 "VELQUORA_LOCAL=pasa", "VELQUORA_LOCAL_TOKEN=t0k",
                                                 "VELQUORA_LOCAL_URL=http://127.0.0.1:9"}));
  // The page offers a token of its own here too; without a channel it must not take the place of a
  // real one.
  auto sin_canal = entorno_de_juego(propio, pagina, std::nullopt);
  EXPECT_EQ(std::count_if(sin_canal.begin(), sin_canal.end(),
                          [](auto& e) { return e.starts_with("VELQUORA_LOCAL_TOKEN="); }),
            0);
}

class Lanzar : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  Aplicacion& app = ap.app;
  fs::path juego;
  TablaComandos tabla;

  void SetUp() override {
    // launch_game needs these three states, and the accessors below dereference them unchecked, so
    // they must be set up before a test launches anything.
    iniciar_lanzamiento(app);
    iniciar_carpetas_juegos(app);
    iniciar_canal(app);
    registrar_lanzamiento(tabla);
    auto dir = carpeta / "Juegos" / "prueba";
    fs::create_directories(dir);
    juego = dir / "juego";
    // The copy keeps the executable bit. It also gives the game its own folder, whose permissions
    // a test can change without touching the built helper.
    fs::copy_file(prueba::programa_prueba("juego_prueba"), juego);
  }
  // A game still running ends here. One test has already called this in its body, so a second call
  // has to be accepted.
  void TearDown() override { app.terminar(); }

  Running& running() { return *app.estado<Running>(); }
  Canal& canal() { return *app.estado<Canal>(); }
  CarpetasJuegos& carpetas() { return *app.estado<CarpetasJuegos>(); }

  // Calls launch_game directly, without the dispatcher. The default program is the copied helper,
  // and the arguments tell it what to do.
  Resultado<std::uint32_t> lanzar(const std::string& id, std::vector<std::string> args,
                                  std::optional<std::map<std::string, std::string>> env = std::nullopt,
                                  std::optional<std::string> ruta = std::nullopt) {
    return launch_game(app, running(), canal(), carpetas(), id, ruta.value_or(juego.string()), env, args);
  }

  // Runs a command through the dispatcher, as the page does.
  Respuesta llamar(const std::string& nombre, Json args) {
    // The callback holds the promise by reference, which works because get() blocks until the
    // answer arrives. A command that never answers would hang the test.
    std::promise<Respuesta> p;
    despachar_comando(tabla, Llamada{nombre, std::move(args)},
                      Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), app);
    return p.get_future().get();
  }

  Json informe(const fs::path& ruta) {
    // Waits at most 500 times 10 ms, about five seconds. If the file is still missing, the parse
    // below throws and the test fails.
    for (int i = 0; i < 500 && !fs::exists(ruta); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(ruta);
    return Json::parse(f);
  }

  // Looks through all events recorded so far, so one that came before the call counts too, and the
  // last match wins. An id launched twice can therefore be satisfied by its first exit. Nothing is
  // returned when the time runs out.
  std::optional<Json> salida(const std::string& id, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    auto& a = ap.anfitrion;
    std::unique_lock b(a.mutex);
    std::optional<Json> visto;
    a.cambio.wait_for(b, limite, [&] {
      for (auto& e : a.eventos)
        if (e.nombre == "game-exited" && e.carga["gameId"] == id) visto = e.carga;
      return visto.has_value();
    });
    return visto;
  }
};

TEST_F(Lanzar, ElJuegoRecibeSusArgumentosSuEntornoYSuCarpeta) {
  canal_iniciar(app);
  auto ruta_informe = carpeta / "informe.json";
  auto antes = std::chrono::steady_clock::now();
  // The page offers a false token and a badly named variable, both of which must be gone in the
  // report. The wait of 1.2 seconds keeps the game alive while the running set, its folder and its
  // token are checked.
  auto r =
      llamar("launch_game",
             Json{{"gameId", "mi-juego"},
                  {"path", juego.string()},
                  {"env", {{"VELQUORA_GAME_ID", "mi-juego"}, {"VELQUORA_LOCAL_TOKEN", "falso"}, {"velquora_x", "no"}}},
                  {"args", {"informe=" + ruta_informe.string(), "C:\\Partidas\\Mi juego", "esperar=1200", "salir=3"}}});
  ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<Error>(r).texto;
  auto pid = std::get<Json>(r).get<std::uint32_t>();
  EXPECT_TRUE(running().contiene("mi-juego"));
  EXPECT_EQ(carpetas().leer([](auto& m) { return m.at("mi-juego"); }), juego.parent_path());

  auto inf = informe(ruta_informe);
  EXPECT_EQ(inf["pid"], pid);
  EXPECT_EQ(inf["pgid"], pid) << "the game leads a group of its own";
  EXPECT_EQ(inf["args"][1], "C:\\Partidas\\Mi juego");
  EXPECT_EQ(inf["args"].size(), 4u);
  // The kernel reports the working folder with symbolic links resolved, so the expected path is
  // resolved as well.
  EXPECT_EQ(fs::path(inf["cwd"].get<std::string>()), fs::canonical(juego.parent_path()));
  EXPECT_EQ(inf["fds"], Json::array({0, 1, 2})) << "no descriptor of the launcher reaches the game";
  auto entorno = inf["entorno"];
  EXPECT_EQ(entorno["VELQUORA_GAME_ID"], "mi-juego");
  EXPECT_FALSE(entorno.contains("velquora_x"));
  EXPECT_EQ(entorno["VELQUORA_LOCAL_URL"], canal().url_local().value());
  auto token = entorno["VELQUORA_LOCAL_TOKEN"].get<std::string>();
  EXPECT_EQ(token.size(), 64u);
  // The channel must recognise the very token the game received, and tie it to this game's id.
  EXPECT_EQ(canal().juego_de_sesion(token), "mi-juego");

  auto fin = salida("mi-juego");
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["code"], 3);
  EXPECT_GE((*fin)["seconds"], 1) << "the game waits 1.2 s";
  EXPECT_LE((*fin)["seconds"], segundos_desde(antes)) << "whole seconds, the fraction dropped";
  // Checked as soon as the event is seen, without waiting. The launcher must therefore clear the
  // running set, the folder and the token before it announces the exit.
  EXPECT_FALSE(running().contiene("mi-juego"));
  EXPECT_TRUE(carpetas().leer([](auto& m) { return m.empty(); }));
  EXPECT_FALSE(canal().juego_de_sesion(token)) << "the token ends with the game";
}

TEST_F(Lanzar, UnJuegoAbiertoNoSeLanzaDosVeces) {
  ASSERT_TRUE(lanzar("uno", {"esperar=800"}));
  EXPECT_EQ(lanzar("uno", {"esperar=800"}).error().texto, "El juego ya está abierto");
  EXPECT_EQ(lanzar("uno", {"a;b"}).error().texto, "Argumento de lanzamiento con un carácter no permitido: ;")
      << "arguments are checked before the running set";
  ASSERT_TRUE(salida("uno"));
  // The exit frees the id, so the same game can start again.
  EXPECT_TRUE(lanzar("uno", {}));
  EXPECT_TRUE(salida("uno"));
}

// The launcher's own update must not restart it under a game: busy from the first start to the last end.
TEST_F(Lanzar, LosJuegosAbiertosOcupanAlLauncherHastaQueTerminaElUltimo) {
  EXPECT_FALSE(app.ocupacion().ocupada());
  // The different waits make uno end about a second before dos, which leaves time to see the
  // launcher still busy with one game.
  ASSERT_TRUE(lanzar("uno", {"esperar=200"}));
  ASSERT_TRUE(lanzar("dos", {"esperar=1200"}));
  // A refused second launch must not disturb the count: the launcher stays busy afterwards.
  EXPECT_FALSE(lanzar("uno", {}));
  EXPECT_TRUE(app.ocupacion().ocupada());
  ASSERT_TRUE(salida("uno"));
  EXPECT_TRUE(app.ocupacion().ocupada()) << "another game still runs";
  ASSERT_TRUE(salida("dos"));
  EXPECT_FALSE(app.ocupacion().ocupada());
  ASSERT_TRUE(lanzar("uno", {}));
  EXPECT_TRUE(app.ocupacion().ocupada()) << "busy again with the next start";
  ASSERT_TRUE(salida("uno"));
}

TEST_F(Lanzar, SinCanalElJuegoNoRecibeVariablesDelCanal) {
  auto ruta_informe = carpeta / "informe.json";
  // SetUp creates the channel but this test does not start it, so there is no address or token to
  // give. The page's false token must be dropped all the same.
  ASSERT_TRUE(lanzar("sin-canal", {"informe=" + ruta_informe.string()},
                     std::map<std::string, std::string>{{"VELQUORA_LOCAL_TOKEN", "falso"}}));
  auto entorno = informe(ruta_informe)["entorno"];
  EXPECT_FALSE(entorno.contains("VELQUORA_LOCAL_TOKEN"));
  EXPECT_FALSE(entorno.contains("VELQUORA_LOCAL_URL"));
  EXPECT_TRUE(salida("sin-canal"));
}

TEST_F(Lanzar, UnaSenalDaUnCodigoNegativo) {
  auto antes = std::chrono::steady_clock::now();
  ASSERT_TRUE(lanzar("senal", {"senal=15"}));
  auto fin = salida("senal");
  ASSERT_TRUE(fin);
  // A game ended by signal 15 reports -15, which keeps it apart from one that exits with code 15.
  EXPECT_EQ((*fin)["code"], -15);
  EXPECT_LE((*fin)["seconds"], segundos_desde(antes));
}

TEST_F(Lanzar, LoQueNoSePuedeIniciar) {
  canal_iniciar(app);
  auto no_ejecutable = carpeta / "datos.bin";
  std::ofstream(no_ejecutable) << "no soy un programa";
  auto r = lanzar("roto", {}, std::nullopt, no_ejecutable.string());
  // Failure to execute happens in the new process, yet its system error has to reach the caller,
  // and the game must not stay in the running set.
  EXPECT_EQ(r.error().texto, "No se pudo iniciar el juego: Permission denied (os error 13)");
  EXPECT_FALSE(running().contiene("roto"));

  // With the executable bit the permission check passes, and the kernel then refuses the content
  // itself, which is a different error.
  fs::permissions(no_ejecutable, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(lanzar("roto", {}, std::nullopt, no_ejecutable.string()).error().texto,
            "No se pudo iniciar el juego: Exec format error (os error 8)");

  // A folder and a missing path get the same answer, because neither is a file to run.
  for (auto ruta : {carpeta.ruta(), carpeta / "no-existe"})
    EXPECT_EQ(lanzar("x", {}, std::nullopt, ruta.string()).error().texto,
              "No se encontró el juego en " + ruta.string());
  EXPECT_FALSE(running().contiene("x"));
}

// A program someone else could have swapped is not run, whatever folder lets them: the user's next Play would run
// theirs.
TEST_F(Lanzar, UnJuegoQueOtroPuedeCambiarNoSeLanza) {
  canal_iniciar(app);
  const auto carpeta_juego = juego.parent_path();
  // Opens one level at a time: the program, its folder, and the folder above. Write access to a
  // parent is enough to replace what lies inside it.
  for (const auto& abierta : {juego, carpeta_juego, carpeta_juego.parent_path()}) {
    SCOPED_TRACE(abierta);
    const auto antes = fs::status(abierta).permissions();
    fs::permissions(abierta, fs::perms::others_write, fs::perm_options::add);
    auto r = lanzar("ajeno", {});
    // Restored before the checks, so a failed assertion does not leave the path open and the next
    // round tests only its own level.
    fs::permissions(abierta, antes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().clase, Clase::CarpetaAjena) << r.error().texto;
    EXPECT_TRUE(r.error().texto.starts_with("No se pudo iniciar el juego: ")) << r.error().texto;
    EXPECT_FALSE(running().contiene("ajeno"));
  }
  ASSERT_TRUE(lanzar("ajeno", {})) << "closed again, it runs";
  EXPECT_TRUE(salida("ajeno"));
}

// Without the system's random bytes no session token can be made: the launch answers an error and leaves
// nothing recorded, so the game can be launched again.
TEST_F(Lanzar, SinTokenDeSesionNoQuedaNadaDelLanzamiento) {
  // Runs in a child process because a seccomp filter cannot be removed once installed; here it
  // would also break the tests that follow.
  auto salida = prueba::en_hijo([&]() -> std::string {
    prueba::AppPrueba otra(carpeta / "hijo");
    iniciar_lanzamiento(otra.app);
    iniciar_carpetas_juegos(otra.app);
    iniciar_canal(otra.app);
    canal_iniciar(otra.app);
    auto& running = *otra.app.estado<Running>();
    auto& canal = *otra.app.estado<Canal>();
    auto& carpetas = *otra.app.estado<CarpetasJuegos>();
    if (!canal.url_local()) return "no channel";
    // Denied only after the channel has started, so the failure falls on the session token and not
    // on the channel's own start.
    if (!prueba::negar_llamada(SYS_getrandom, EIO)) return "no seccomp";
    // The long wait means that a game started by mistake would still be running when the running
    // set is read.
    auto r = launch_game(otra.app, running, canal, carpetas, "sin-token", juego.string(), std::nullopt,
                         std::vector<std::string>{"esperar=60000"});
    std::string informe = r ? "started" : r.error().texto;
    informe += running.contiene("sin-token") ? " | running" : " | not running";
    informe += carpetas.leer([](auto& m) { return m.empty(); }) ? " | no folder" : " | folder recorded";
    otra.app.terminar();
    return informe;
  });
  if (salida.termino_bien && salida.informe == "no seccomp") GTEST_SKIP() << "no seccomp here";
  EXPECT_TRUE(salida.termino_bien) << "the launcher must survive";
  EXPECT_EQ(salida.informe, "No se pudo iniciar el juego: Input/output error (os error 5) | not running | no folder");
}

TEST_F(Lanzar, AlTerminarElLauncherTerminanSusJuegosYLoQueEllosIniciaron) {
  auto ruta_informe = carpeta / "informe.json";
  auto pid = lanzar("largo", {"informe=" + ruta_informe.string(), "nieto", "sesion", "demonio", "esperar=60000"});
  ASSERT_TRUE(pid);
  auto inf = informe(ruta_informe);
  EXPECT_EQ(inf["pid"], *pid);
  // The report gives the ids of all four processes. They are opened before the launcher ends, so
  // each end can be observed.
  ArbolDeJuego arbol(inf);

  app.terminar();
  arbol.terminan("the launcher's end");
  EXPECT_FALSE(salida("largo", std::chrono::milliseconds(300))) << "no game-exited once the launcher ends";
}

TEST_F(Lanzar, MatarAlLauncherTerminaSusJuegos) {
  auto ruta_informe = carpeta / "informe.json";
  // Carries the game's id out of the child, since the launcher there is killed and cannot return
  // anything.
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  pid_t lanzador = ::fork();
  if (lanzador == 0) {
    // A launcher of its own in the child, which the test then kills outright.
    prueba::AppPrueba otra(carpeta / "hijo");
    iniciar_lanzamiento(otra.app);
    iniciar_carpetas_juegos(otra.app);
    iniciar_canal(otra.app);
    auto r = launch_game(otra.app, *otra.app.estado<Running>(), *otra.app.estado<Canal>(),
                         *otra.app.estado<CarpetasJuegos>(), "huerfano", juego.string(), std::nullopt,
                         std::vector<std::string>{"informe=" + ruta_informe.string(), "nieto", "sesion", "demonio",
                                                  "esperar=60000"});
    // Zero stands for a failed launch, which the parent checks for before it waits for a report.
    std::uint32_t pid = r ? *r : 0;
    (void)!::write(tubo[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::uint32_t pid = 0;
  // The parent has closed its own write end, so if the child dies before writing, this returns 0
  // and fails instead of blocking.
  ASSERT_EQ(::read(tubo[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(tubo[0]);
  ASSERT_NE(pid, 0u);
  auto inf = informe(ruta_informe);
  EXPECT_EQ(inf["pid"], pid);
  ArbolDeJuego arbol(inf);
  ::kill(lanzador, SIGKILL);
  ::waitpid(lanzador, nullptr, 0);
  // SIGKILL cannot be caught, so no cleanup of the launcher's own ran. The game and its
  // descendants must end without its help, even those in another session.
  arbol.terminan("its launcher");
}

} // namespace
