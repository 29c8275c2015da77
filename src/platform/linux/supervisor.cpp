#include "platform/linux/supervisor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vq::plataforma {

namespace {

// The supervisor is a fork of a launcher with many threads and never execs, so all it does is
// async-signal-safe: no allocation, no stdio, no locks. A helper program would be free of that rule, but
// it would have to be installed and found beside every build of the launcher and of its tests; the
// supervisor's work is small enough to stay within the rule. The price: it holds the launcher's memory
// as it was at the fork, copy-on-write, for as long as the game lives.

void cerrar_entre(int desde, int hasta) {
  if (desde > hasta || ::close_range(static_cast<unsigned int>(desde), static_cast<unsigned int>(hasta), 0) == 0)
    return;
  rlimit lim{};
  int tope = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? static_cast<int>(lim.rlim_cur) : 65536;
  for (int fd = desde; fd <= hasta && fd < tope; ++fd) ::close(fd);
}

// Nothing of the launcher but the two descriptors it handed over stays open here: a copy of the
// launcher's end of another game's socket would keep that game's supervisor from seeing the launcher end.
void cerrar_salvo(int a, int b) {
  int bajo = std::min(a, b), alto = std::max(a, b);
  cerrar_entre(3, bajo - 1);
  cerrar_entre(std::max(3, bajo + 1), alto - 1);
  cerrar_entre(std::max(3, alto + 1), INT_MAX);
}

// -1 unless the text is a whole number.
pid_t numero(const char* texto) {
  pid_t n = 0;
  if (!*texto) return -1;
  for (; *texto; ++texto) {
    if (*texto < '0' || *texto > '9' || n > 99999999) return -1;
    n = n * 10 + (*texto - '0');
  }
  return n;
}

// The parent's id from /proc/<pid>/stat: "pid (name) state ppid ...", where the name may hold anything.
pid_t padre_de(const char* pid) {
  char ruta[64] = "/proc/";
  std::size_t largo = 6;
  for (; *pid && largo < 40; ++pid) ruta[largo++] = *pid;
  for (const char* s = "/stat"; *s; ++s) ruta[largo++] = *s;
  ruta[largo] = '\0';
  int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char linea[512];
  ssize_t n = ::read(fd, linea, sizeof linea - 1);
  ::close(fd);
  if (n <= 0) return -1;
  char* fin_nombre = nullptr;
  for (ssize_t i = 0; i < n; ++i)
    if (linea[i] == ')') fin_nombre = linea + i;
  if (!fin_nombre || fin_nombre + 4 >= linea + n) return -1;
  pid_t padre = 0;
  for (char* c = fin_nombre + 4; c < linea + n && *c >= '0' && *c <= '9'; ++c) padre = padre * 10 + (*c - '0');
  return padre;
}

// A process's children are found by their parent in /proc: those that started a session of their own
// or were orphaned on the way are still found, since a subreaper adopts every orphan below it.
void matar_hijos(pid_t yo) {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(dirent64) char bloque[4096];
  long n;
  while ((n = ::syscall(SYS_getdents64, dir, bloque, sizeof bloque)) > 0) {
    for (long i = 0; i < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(bloque + i);
      i += e->d_reclen;
      pid_t pid = numero(e->d_name);
      if (pid > 0 && padre_de(e->d_name) == yo) ::kill(pid, SIGKILL);
    }
  }
  ::close(dir);
}

struct Vigilado {
  int canal;
  pid_t juego;
};

std::int32_t codigo_de(int estado) { return WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado); }

// Reaps one ended child; the game's own end goes to the launcher.
pid_t recoger(const Vigilado& v, int opciones) {
  int estado = 0;
  pid_t r = ::waitpid(-1, &estado, opciones);
  if (r == v.juego) {
    std::int32_t codigo = codigo_de(estado);
    (void)::send(v.canal, &codigo, sizeof codigo, MSG_NOSIGNAL);
  }
  return r;
}

// What a killed process leaves behind is adopted here, so kill and reap until no child is left.
[[noreturn]] void matar_todo(const Vigilado& v, pid_t yo) {
  for (;;) {
    matar_hijos(yo);
    if (recoger(v, 0) < 0) ::_exit(0);
    while (recoger(v, WNOHANG) > 0) {
    }
  }
}

[[noreturn]] void ser_supervisor(int canal, int aviso, VolverseJuego volverse, const void* datos) {
  const pid_t yo = ::getpid();
  cerrar_salvo(canal, aviso);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Every signal is read from a descriptor instead; one the launcher ignored would reap the game
  // before its status could be read.
  sigset_t todas;
  sigfillset(&todas);
  ::sigprocmask(SIG_SETMASK, &todas, nullptr);
  struct sigaction por_defecto {};
  por_defecto.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &por_defecto, nullptr);
  // Being asked to end, like the launcher's end, ends everything of the game.
  sigset_t vigiladas;
  sigemptyset(&vigiladas);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&vigiladas, s);
  const int senales = ::signalfd(-1, &vigiladas, SFD_CLOEXEC);
  const pid_t juego = senales < 0 ? -1 : ::_Fork();
  if (juego < 0) {
    int error = errno;
    (void)!::write(aviso, &error, sizeof error);
    ::_exit(127);
  }
  if (juego == 0) volverse(datos, yo, aviso);
  (void)::send(canal, &juego, sizeof juego, MSG_NOSIGNAL);
  ::close(aviso);

  const Vigilado v{canal, juego};
  pollfd p[2] = {{canal, POLLIN, 0}, {senales, POLLIN, 0}};
  for (;;) {
    if (::poll(p, 2, -1) <= 0) continue;
    // Anything from the launcher, or its end, which closes its end of the socket.
    if (p[0].revents) matar_todo(v, yo);
    signalfd_siginfo info{};
    if (::read(senales, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo != SIGCHLD)
      matar_todo(v, yo);
    for (pid_t r; (r = recoger(v, WNOHANG)) != 0;)
      if (r < 0) ::_exit(0); // nothing of the game is left
  }
}

class Supervisados {
public:
  void recordar(int canal) {
    std::lock_guard b(mutex_);
    // A supervisor's socket hangs up only once nothing of its game is left.
    std::erase_if(canales_, [](int c) {
      pollfd p{c, 0, 0};
      if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return false;
      ::close(c);
      return true;
    });
    canales_.push_back(canal);
  }
  void terminar_todos() {
    std::lock_guard b(mutex_);
    for (int c : canales_) pedir_fin(c);
  }

private:
  std::mutex mutex_;
  std::vector<int> canales_;
};

Supervisados& supervisados() {
  static auto* s = new Supervisados;
  return *s;
}

void cerrar_par(int par[2]) {
  ::close(par[0]);
  ::close(par[1]);
}

} // namespace

Resultado<Supervisado> supervisar(VolverseJuego volverse, const void* datos) {
  int canal[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, canal) != 0) return fallo_so(errno);
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) {
    int e = errno;
    cerrar_par(canal);
    return fallo_so(e);
  }
  // Forked twice, so that the supervisor is not the launcher's child: it lives on as long as the game's
  // leftovers do, and nobody here would be waiting to reap it.
  pid_t intermedio = ::fork();
  if (intermedio < 0) {
    int e = errno;
    cerrar_par(canal);
    cerrar_par(tubo);
    return fallo_so(e);
  }
  if (intermedio == 0) {
    pid_t supervisor = ::_Fork();
    if (supervisor == 0) ser_supervisor(canal[1], tubo[1], volverse, datos);
    if (supervisor < 0) {
      int error = errno;
      (void)!::write(tubo[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(canal[1]);
  ::close(tubo[1]);
  while (::waitpid(intermedio, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(tubo[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(tubo[0]);
  pid_t juego = 0;
  if (n != static_cast<ssize_t>(sizeof error)) {
    do {
      n = ::recv(canal[0], &juego, sizeof juego, 0);
    } while (n < 0 && errno == EINTR);
    error = n == static_cast<ssize_t>(sizeof juego) ? 0 : ECHILD; // the supervisor vanished
  }
  // The registry keeps an end of its own: the supervisor must stay reachable after the game ended.
  int propio = error == 0 ? ::fcntl(canal[0], F_DUPFD_CLOEXEC, 0) : -1;
  if (error == 0 && propio < 0) error = errno;
  if (error != 0) {
    ::close(canal[0]); // the supervisor ends what it started
    return fallo_so(error);
  }
  supervisados().recordar(canal[0]);
  return Supervisado{propio, juego};
}

std::optional<std::int32_t> fin_del_juego(int canal) {
  std::int32_t codigo = 0;
  ssize_t n;
  do {
    n = ::recv(canal, &codigo, sizeof codigo, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof codigo)) return std::nullopt;
  return codigo;
}

void pedir_fin(int canal) { ::shutdown(canal, SHUT_WR); }

void terminar_supervisados() { supervisados().terminar_todos(); }

} // namespace vq::plataforma
