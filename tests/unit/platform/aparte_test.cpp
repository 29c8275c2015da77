#include "app_prueba.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "platform/aparte.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vq::plataforma {
namespace {

namespace fs = std::filesystem;

// What a started program wrote into `ruta`, once it wrote a whole line (bounded wait).
std::string leer_cuando_este(const fs::path& ruta) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream f(ruta);
    std::stringstream s;
    s << f.rdbuf();
    if (auto t = s.str(); !t.empty() && t.back() == '\n') return t.substr(0, t.size() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// `resto` are the script's $0, $1...
Programa por_sh(const std::string& guion, bool esperado, std::vector<std::string> resto = {}) {
  Programa p{.argumentos = {"sh", "-c", guion}, .buscar_en_path = true, .esperado = esperado};
  p.argumentos.insert(p.argumentos.end(), resto.begin(), resto.end());
  return p;
}

TEST(IniciarAparte, UnHijoEsperadoDaSuFin) {
  struct Caso {
    const char* guion;
    int fin;
  };
  const Caso casos[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -9 $$", -9}, {"kill -15 $$", -15}};
  for (const auto& k : casos) {
    auto pid = iniciar_aparte(por_sh(k.guion, true));
    ASSERT_TRUE(pid) << k.guion << ": " << pid.error().texto;
    EXPECT_EQ(esperar_hijo(*pid), k.fin) << k.guion;
  }
  EXPECT_EQ(esperar_hijo(::getpid()), std::nullopt) << "not a child";
}

// Each one is started both ways; the answer is the program's own id, and only a waited one is our child.
TEST(IniciarAparte, ElIdEsElDelProgramaYSoloElEsperadoEsHijoNuestro) {
  prueba::CarpetaTemporal carpeta;
  for (bool esperado : {true, false}) {
    const auto ruta = carpeta / (esperado ? "esperado" : "suelto");
    auto pid = iniciar_aparte(por_sh("echo $$ $PPID > \"$0\"", esperado, {ruta.string()}));
    ASSERT_TRUE(pid) << pid.error().texto;
    std::istringstream linea(leer_cuando_este(ruta));
    pid_t propio = 0, padre = 0;
    linea >> propio >> padre;
    EXPECT_EQ(propio, *pid) << esperado;
    if (esperado) {
      EXPECT_EQ(padre, ::getpid());
      EXPECT_EQ(esperar_hijo(*pid), 0);
    } else {
      EXPECT_NE(padre, ::getpid());
      errno = 0;
      EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1) << "nobody here has it to reap";
      EXPECT_EQ(errno, ECHILD);
    }
  }
}

TEST(IniciarAparte, UnProgramaQueNoArrancaEsUnErrorDelSistema) {
  prueba::CarpetaTemporal carpeta;
  const auto sin_permiso = carpeta / "sin-permiso";
  std::ofstream(sin_permiso) << "#!/bin/sh\n";
  ::chmod(sin_permiso.c_str(), 0644);
  struct Caso {
    const char* nombre;
    Programa programa;
    int errno_esperado;
  };
  const Caso casos[] = {
      {"not in PATH", {.argumentos = {"velquora-no-existe"}, .buscar_en_path = true}, ENOENT},
      {"a bare name is not looked up unless asked", {.argumentos = {"true"}}, ENOENT},
      {"no such path", {.argumentos = {(carpeta / "nada").string()}}, ENOENT},
      {"not executable", {.argumentos = {sin_permiso.string()}}, EACCES},
      {"a folder", {.argumentos = {carpeta.ruta().string()}}, EACCES},
      {"nothing to start", {}, ENOENT},
  };
  for (const auto& k : casos)
    for (bool esperado : {true, false}) {
      auto p = k.programa;
      p.esperado = esperado;
      auto r = iniciar_aparte(p);
      ASSERT_FALSE(r) << k.nombre;
      EXPECT_EQ(r.error().clase, Clase::Sistema) << k.nombre;
      EXPECT_EQ(r.error().codigo, k.errno_esperado) << k.nombre;
    }
  // A failed start leaves no child of ours behind.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A pipe whose ends sit at high numbers, as in a process that holds many (a shell's `>&N` takes no N above 9,
// so the scripts below reach descriptors through /proc).
std::array<int, 2> tubo_alto(int flags) {
  int t[2];
  if (::pipe2(t, O_CLOEXEC) != 0) return {-1, -1};
  std::array<int, 2> alto{};
  for (int i = 0; i < 2; ++i) {
    alto[i] = ::fcntl(t[i], flags & O_CLOEXEC ? F_DUPFD_CLOEXEC : F_DUPFD, 300);
    ::close(t[i]);
  }
  return alto;
}

TEST(IniciarAparte, ArgumentosEntornoSesionYDescriptores) {
  prueba::CarpetaTemporal carpeta;
  const auto tubo = tubo_alto(O_CLOEXEC);
  const auto otro = tubo_alto(O_CLOEXEC);
  // As a library opens one (the web engine's sockets to its helpers): without close-on-exec.
  const auto ajeno = tubo_alto(0);
  for (int fd : {tubo[0], tubo[1], otro[0], otro[1], ajeno[0], ajeno[1]}) ASSERT_GE(fd, 300);
  const auto ruta = carpeta / "salida";
  struct Caso {
    const char* nombre;
    Programa programa;
    std::string esperado;
  };
  const std::string mio = std::to_string(::getsid(0));
  const std::string salida = ruta.string();
  auto con = [&](const std::string& guion, auto&& ajustar) {
    auto p = por_sh(guion, true, {salida});
    ajustar(p);
    return p;
  };
  auto nada = [](Programa&) {};
  auto en_proc = [](int n) { return "/proc/$$/fd/" + std::to_string(n); };
  const Caso casos[] = {
      {"each argument whole",
       por_sh("printf '%s|' \"$@\" > \"$0\"; echo >> \"$0\"", true, {salida, "a b", "'c'", "$HOME", ";", ""}),
       "a b|'c'|$HOME|;||"},
      {"the whole environment given",
       con("echo \"$A-$HOME\" > \"$0\"", [](Programa& p) { p.entorno = std::vector<std::string>{"A=1"}; }), "1-"},
      {"our environment kept", con("echo \"${HOME:+hay}\" > \"$0\"", nada), "hay"},
      {"our environment kept, never the address of our engine's debugging endpoint",
       con("echo \"${HOME:+hay}-${QTWEBENGINE_REMOTE_DEBUGGING-sin}\" > \"$0\"", nada), "hay-sin"},
      {"the whole environment given, never that address either",
       con("echo \"$A-${QTWEBENGINE_REMOTE_DEBUGGING-sin}\" > \"$0\"",
           [](Programa& p) {
             p.entorno = std::vector<std::string>{"A=1", "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:9222"};
           }),
       "1-sin"},
      {"a session of its own",
       con("echo $(($(cut -d' ' -f6 /proc/$$/stat) == $$)) > \"$0\"", [](Programa& p) { p.sesion_propia = true; }),
       "1"},
      {"our session otherwise", con("cut -d' ' -f6 /proc/$$/stat > \"$0\"", nada), mio},
      {"a descriptor handed over reaches it; another does not",
       con("echo hola > " + en_proc(tubo[1]) + " && { [ -h " + en_proc(otro[1]) + " ] || echo cerrado > \"$0\"; }",
           [&](Programa& p) { p.heredados = {tubo[1]}; }),
       "cerrado"},
      {"a descriptor a library left open does not reach it",
       con("if [ -h " + en_proc(ajeno[1]) + " ]; then echo abierto; else echo cerrado; fi > \"$0\"", nada), "cerrado"},
  };
  // As a launcher started with the test endpoint holds it.
  ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9222", 1);
  for (const auto& k : casos) {
    fs::remove(ruta);
    auto pid = iniciar_aparte(k.programa);
    ASSERT_TRUE(pid) << k.nombre << ": " << pid.error().texto;
    EXPECT_EQ(esperar_hijo(*pid), 0) << k.nombre;
    EXPECT_EQ(leer_cuando_este(ruta), k.esperado) << k.nombre;
  }
  ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  // Nothing written there must fail the test, not hold it.
  pollfd p{tubo[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "nothing came through the descriptor handed over";
  char leido[5] = {};
  EXPECT_EQ(::read(tubo[0], leido, 5), 5);
  EXPECT_EQ(std::string(leido, 5), "hola\n");
  // The descriptors handed over are still close-on-exec here.
  EXPECT_EQ(::fcntl(tubo[1], F_GETFD), FD_CLOEXEC);
  for (int fd : {tubo[0], tubo[1], otro[0], otro[1], ajeno[0], ajeno[1]}) ::close(fd);
}

// Started with its streams redirected onto pipes of the test; what it wrote on each.
struct Escrito {
  std::optional<int> fin = {};
  std::string salida = {}, errores = {};
};
Escrito correr_con_flujos(Programa p, bool con_errores) {
  auto salida = crear_tubo();
  auto errores = crear_tubo();
  if (!salida || !errores) return {};
  p.esperado = true;
  p.flujos = Programa::Flujos{salida->escritura.get(), con_errores ? errores->escritura.get() : -1};
  auto pid = iniciar_aparte(p);
  if (!pid) return {.errores = pid.error().texto};
  (void)salida->escritura.cerrar();
  (void)errores->escritura.cerrar();
  Escrito e;
  e.salida = leer_todo(salida->lectura.get()).value_or("?");
  e.errores = leer_todo(errores->lectura.get()).value_or("?");
  e.fin = esperar_hijo(*pid);
  return e;
}

TEST(IniciarAparte, FlujosYCarpetaDeTrabajo) {
  prueba::CarpetaTemporal carpeta;
  const auto propia = fs::canonical(carpeta.ruta());
  struct Caso {
    const char* nombre;
    Programa programa;
    bool con_errores;
    std::string salida, errores;
  };
  const Caso casos[] = {
      {"its input is empty, not ours", por_sh("cat; echo fin", true), true, "fin\n", ""},
      {"error output onto its own pipe", por_sh("echo a; echo b >&2", true), true, "a\n", "b\n"},
      {"error output to nowhere", por_sh("echo b >&2; echo a", true), false, "a\n", ""},
      {"the working folder given",
       [&] {
         auto p = por_sh("pwd -P", true);
         p.carpeta = propia;
         return p;
       }(),
       true, propia.string() + "\n", ""},
      {"our working folder otherwise", por_sh("pwd -P", true), true, fs::current_path().string() + "\n", ""},
  };
  for (const auto& k : casos) {
    auto e = correr_con_flujos(k.programa, k.con_errores);
    EXPECT_EQ(e.fin, 0) << k.nombre << ": " << e.errores;
    EXPECT_EQ(e.salida, k.salida) << k.nombre;
    EXPECT_EQ(e.errores, k.errores) << k.nombre;
  }
  // A working folder that is not there stops the start with the system's error.
  auto p = por_sh("true", true);
  p.carpeta = carpeta / "no-existe";
  auto r = iniciar_aparte(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, ENOENT);
}

// What runs is the file that was open, whatever its path names by the time it starts.
TEST(IniciarAparte, ElProgramaAbiertoEsElQueCorre) {
  prueba::CarpetaTemporal carpeta;
  const auto ruta = carpeta / "programa";
  const auto otro = carpeta / "otro";
  std::ofstream(ruta) << "#!/bin/sh\necho abierto\n";
  std::ofstream(otro) << "#!/bin/sh\necho reemplazo\n";
  ::chmod(ruta.c_str(), 0755);
  ::chmod(otro.c_str(), 0755);
  Descriptor abierto(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(abierto.valido());
  fs::rename(otro, ruta);
  auto e = correr_con_flujos({.argumentos = {ruta.string()}, .abierto = abierto.get()}, true);
  EXPECT_EQ(e.fin, 0) << e.errores;
  EXPECT_EQ(e.salida, "abierto\n");
  // Still close-on-exec here: only the program keeps it.
  EXPECT_EQ(::fcntl(abierto.get(), F_GETFD), FD_CLOEXEC);

  // A file that cannot run is the system's error, as by path.
  const auto texto = carpeta / "texto";
  std::ofstream(texto) << "hola\n";
  Descriptor sin_permiso(::open(texto.c_str(), O_RDONLY | O_CLOEXEC));
  auto r = iniciar_aparte({.argumentos = {"texto"}, .esperado = true, .abierto = sin_permiso.get()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, EACCES);
}

// A program that must not outlive us ends when the thread that started it does.
TEST(IniciarAparte, ElQueMuereConNosotrosTerminaConElHiloQueLoInicio) {
  for (bool muere : {true, false}) {
    Resultado<pid_t> pid = fallo("sin iniciar");
    std::thread([&] {
      pid = iniciar_aparte(
          {.argumentos = {"sleep", "1"}, .buscar_en_path = true, .esperado = true, .muere_con_nosotros = muere});
    }).join();
    ASSERT_TRUE(pid) << pid.error().texto;
    EXPECT_EQ(esperar_hijo(*pid), muere ? -SIGKILL : 0) << muere;
  }
}

} // namespace
} // namespace vq::plataforma
