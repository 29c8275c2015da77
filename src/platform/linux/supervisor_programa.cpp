// The supervisor of one game, a small program of its own beside the launcher: a fork of the launcher
// would hold the launcher's whole memory, copy-on-write, for as long as the game lives.
//   velquora_supervisor CANAL AVISO CARPETA PROGRAMA [ARGUMENTO...]   (environment: the game's)
// It forks the game, adopts whatever the game leaves behind (it is their subreaper), reports the game's
// end over CANAL, and kills all of it when the launcher asks or ends (CANAL hangs up). A failure to
// start the game goes to AVISO as the system's error number; AVISO closes once the game runs.
// Only libc: nothing here may cost a game more than a few pages.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// The game's own process, between fork and exec.
[[noreturn]] void ser_juego(pid_t supervisor, int aviso, const char* carpeta, char** argv) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != supervisor) ::_exit(127); // the supervisor died before the signal was armed
  sigset_t vacio;
  sigemptyset(&vacio);
  ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
  struct sigaction por_defecto {};
  por_defecto.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &por_defecto, nullptr);
  int error = 0;
  if (*carpeta && ::chdir(carpeta) != 0) error = errno;
  if (error == 0) {
    ::execv(argv[0], argv);
    error = errno;
  }
  (void)!::write(aviso, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void avisar(int aviso, int error) {
  (void)!::write(aviso, &error, sizeof error);
  ::_exit(127);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const int canal = numero(argv[1]), aviso = numero(argv[2]);
  if (canal < 3 || aviso < 3 || canal == aviso || ::fcntl(canal, F_GETFD) < 0 || ::fcntl(aviso, F_GETFD) < 0) return 2;
  const pid_t yo = ::getpid();
  cerrar_salvo(canal, aviso);
  // Neither reaches the game: the socket is the launcher's line to this process alone, and the warning
  // pipe must close when the game's exec succeeds.
  ::fcntl(canal, F_SETFD, FD_CLOEXEC);
  ::fcntl(aviso, F_SETFD, FD_CLOEXEC);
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
  if (senales < 0) avisar(aviso, errno);
  const pid_t juego = ::fork();
  if (juego < 0) avisar(aviso, errno);
  if (juego == 0) ser_juego(yo, aviso, argv[3], argv + 4);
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
