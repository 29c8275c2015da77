/*
 * Runs real child processes to check how a game is started, waited for and killed, and how
 * ancestry between processes is worked out. The game tests start a helper program, read the JSON
 * report it writes about itself, and then collect its end with esperar, which gives the exit code
 * or the negated signal number. Where the service's own answers are not enough, /proc, pidfds and
 * process groups are consulted directly. The ancestry test needs no game: a shell and its sleep
 * stand below the test process.
 */
#include "app_prueba.h"
#include "http_prueba.h"
#include "platform/linux/supervisor.h"
#include "platform/procesos.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <linux/sched.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// Failure is -1 with the reason in errno. The descriptor keeps naming the same process even after
// its number is reused.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits up to 500 x 10 ms, about 5 s. The wait ends as soon as the path exists, so the report has
// to appear there already complete.
Json informe(const fs::path& ruta) {
  for (int i = 0; i < 500 && !fs::exists(ruta); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream f(ruta);
  return Json::parse(f);
}

// A failed start is recorded without stopping the test and gives null, so callers assert the
// pointer before using it.
std::unique_ptr<plataforma::ProcesoJuego> iniciar(std::vector<std::string> argumentos) {
  auto r = plataforma::procesos_del_sistema().iniciar({prueba::programa_prueba("juego_prueba"), argumentos, {}, {}});
  EXPECT_TRUE(r) << (r ? std::string() : r.error().texto);
  return r ? std::move(*r) : nullptr;
}

TEST(ProcesosDelSistema, ElFinDelJuegoLlegaComoElJuegoTermino) {
  prueba::CarpetaTemporal carpeta;
  auto ruta = carpeta / "informe.json";
  auto juego = iniciar({"informe=" + ruta.string(), "salir=3"});
  ASSERT_TRUE(juego);
  EXPECT_EQ(informe(ruta)["pid"], juego->pid()) << "the answer is the game's own id";
  EXPECT_EQ(juego->esperar(), 3);

  auto senal = iniciar({"senal=15"});
  ASSERT_TRUE(senal);
  EXPECT_EQ(senal->esperar(), -15);

  auto terminado = iniciar({"esperar=60000"});
  ASSERT_TRUE(terminado);
  terminado->terminar();
  EXPECT_EQ(terminado->esperar(), -SIGKILL);
}

// The game's parent is the supervisor program itself, not a copy of the launcher: a fork that never
// execs would hold the launcher's whole memory for as long as the game lives.
TEST(ProcesosDelSistema, ElJuegoCuelgaDeUnSupervisorPequeno) {
  prueba::CarpetaTemporal carpeta;
  auto ruta = carpeta / "informe.json";
  auto juego = iniciar({"informe=" + ruta.string(), "esperar=60000"});
  ASSERT_TRUE(juego);
  (void)informe(ruta); // the game runs its own program by now
  std::ifstream stat("/proc/" + std::to_string(juego->pid()) + "/stat");
  std::string linea;
  std::getline(stat, linea);
  // The second field of stat is the program name in parentheses, which may itself hold spaces or
  // parentheses, so the last one is searched for. From "42 (a) b) S 7" this leaves "S 7": state,
  // then parent.
  std::istringstream resto(linea.substr(linea.rfind(')') + 2));
  char estado;
  pid_t padre = 0;
  resto >> estado >> padre;
  ASSERT_GT(padre, 1);
  EXPECT_NE(padre, ::getpid()) << "the supervisor is not the launcher's child";
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(padre) + "/exe", ec), plataforma::programa_supervisor());
  juego->terminar();
  EXPECT_EQ(juego->esperar(), -SIGKILL);
}

// A process with exactly the id `pid`, in a group of its own, that ends with 7 once the pipe closes.
pid_t proceso_con_id(pid_t pid, const int tubo[2]) {
  // clone3 gives the child exactly this id, or fails with EEXIST while a process or group still
  // uses the number.
  pid_t ids[1] = {pid};
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(ids);
  args.set_tid_size = 1;
  pid_t r = static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
  if (r == 0) {
    ::setpgid(0, 0);
    ::close(tubo[1]);
    char c;
    // The read gives 0 only when no write end is left open, hence the child closing its own copy
    // first.
    while (::read(tubo[0], &c, 1) != 0) {
    }
    ::_exit(7);
  }
  // Set on both sides, so the group exists whichever process runs first.
  if (r > 0) ::setpgid(r, r);
  return r;
}

TEST(ProcesosDelSistema, TerminarTodosNoAlcanzaAQuienRecibeElNumeroDeUnJuegoTerminado) {
  prueba::CarpetaTemporal carpeta;
  auto ruta = carpeta / "informe.json";
  auto juego = iniciar({"informe=" + ruta.string(), "nieto"});
  ASSERT_TRUE(juego);
  const auto grupo = static_cast<pid_t>(juego->pid());
  // Taken while the grandchild surely lives. It is not this process's child, so waitpid could not
  // report its end; the pidfd turns readable instead.
  int nieto = pidfd_open(informe(ruta)["nieto"].get<pid_t>());
  ASSERT_GE(nieto, 0);
  EXPECT_EQ(juego->esperar(), 0) << "the game ends, its child lives on";
  ::syscall(SYS_pidfd_send_signal, nieto, SIGKILL, nullptr, 0);
  pollfd p{nieto, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  ::close(nieto);

  // Once nothing of the game is left, the system may hand the game's number to anyone.
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  pid_t ajeno = -1;
  int error = EEXIST;
  // The number comes free only once the ended processes are reaped, so EEXIST is retried for about
  // 10 s; other errors stop at once.
  for (int i = 0; i < 1000 && error == EEXIST; ++i) {
    ajeno = proceso_con_id(grupo, tubo);
    error = ajeno < 0 ? errno : 0;
    if (error == EEXIST) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(tubo[0]);
  if (error == EPERM || error == ENOSYS) {
    ::close(tubo[1]);
    GTEST_SKIP() << "choosing a process id needs CAP_CHECKPOINT_RESTORE";
  }
  ASSERT_EQ(ajeno, grupo) << "the game's number stayed in use: " << std::strerror(error);

  // The stranger is still blocked on the pipe here. A SIGKILL would make WIFEXITED false below,
  // while an untouched process exits with 7 after the close.
  plataforma::procesos_del_sistema().terminar_todos();
  ::close(tubo[1]);
  int estado = 0;
  ASSERT_EQ(::waitpid(ajeno, &estado, 0), ajeno);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 7) << "the stranger in the game's old group was signalled";
}

} // namespace

namespace {

// The trailing "true" keeps the shell from replacing itself with sleep, which would leave no
// grandchild.
TEST(ArbolProcesos, DescendantsBelongAndNothingElse) {
  // sh starts sleep as its child; the test is the parent of sh.
  prueba::Hijo sh({"sh", "-c", "sleep 30; true"});
  pid_t nieto = 0;
  for (int i = 0; i < 200 && nieto == 0; ++i) {
    std::ifstream hijos("/proc/" + std::to_string(sh.pid()) + "/task/" + std::to_string(sh.pid()) + "/children");
    hijos >> nieto;
    if (nieto == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(nieto, 0);
  const auto yo = plataforma::id_propio();
  const auto u = [](pid_t p) { return static_cast<std::uint32_t>(p); };
  struct Caso {
    std::uint32_t pid, raiz;
    bool dentro;
  };
  // A process belongs to its own tree, and belonging runs only downwards. The id 999'999'999 is
  // above what Linux hands out, so it stands for a missing process or root.
  for (const auto& c : std::vector<Caso>{{yo, yo, true},
                                         {u(sh.pid()), yo, true},
                                         {u(nieto), yo, true},
                                         {u(nieto), u(sh.pid()), true},
                                         {yo, u(sh.pid()), false},
                                         {u(sh.pid()), u(nieto), false},
                                         {1, yo, false},
                                         {u(nieto), 999'999'999, false},
                                         {999'999'999, yo, false}})
    EXPECT_EQ(plataforma::en_arbol_de(c.pid, c.raiz), c.dentro) << c.pid << " en " << c.raiz;
  EXPECT_EQ(plataforma::padre_de(u(nieto)), u(sh.pid()));
  EXPECT_EQ(plataforma::padre_de(u(sh.pid())), yo);
  EXPECT_EQ(plataforma::padre_de(999'999'999), std::nullopt) << "no such process";
}

} // namespace
