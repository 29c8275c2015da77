#include "platform/aparte.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vq::plataforma {

namespace {

// What a child tells the launcher through the pipe before its exec: a process id, or the errno that
// stopped it. Small enough for one atomic write.
struct Nota {
  pid_t pid = 0;
  int error = 0;
};

// Everything the child needs, made before the fork: between fork and exec nothing may allocate.
struct Preparado {
  std::vector<std::string> rutas; // where the program may be, in the order to try them
  std::vector<char*> argv;
  std::vector<char*> envp;
  char** entorno = nullptr;
  pid_t padre = 0;
};

// The launcher's own web engine reads its test endpoint's address here: no program it starts is told it.
constexpr std::string_view kDepuracionMotor = "QTWEBENGINE_REMOTE_DEBUGGING=";

Preparado preparar(const Programa& p) {
  Preparado l;
  const std::string& nombre = p.argumentos.front();
  l.padre = ::getpid();
  if (p.abierto >= 0) {
    // Run from the descriptor: no path is tried.
  } else if (!p.buscar_en_path || nombre.find('/') != std::string::npos) {
    l.rutas.push_back(nombre);
  } else {
    // As execvp: an unset PATH means the system's default, an empty entry the current folder.
    const char* path = std::getenv("PATH");
    std::string lista = path ? path : "/bin:/usr/bin";
    for (std::size_t inicio = 0;;) {
      const auto fin = lista.find(':', inicio);
      std::string carpeta = lista.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
      l.rutas.push_back(carpeta.empty() ? nombre : carpeta + "/" + nombre);
      if (fin == std::string::npos) break;
      inicio = fin + 1;
    }
  }
  for (const auto& a : p.argumentos) l.argv.push_back(const_cast<char*>(a.c_str()));
  l.argv.push_back(nullptr);
  auto pasar = [&](const char* e) {
    if (!std::string_view(e).starts_with(kDepuracionMotor)) l.envp.push_back(const_cast<char*>(e));
  };
  if (p.entorno)
    for (const auto& e : *p.entorno) pasar(e.c_str());
  else
    for (char** e = environ; *e; ++e) pasar(*e);
  l.envp.push_back(nullptr);
  l.entorno = l.envp.data();
  return l;
}

void avisar(int aviso, Nota nota) { (void)!::write(aviso, &nota, sizeof nota); }

// Where the program's three standard descriptors go, in the forked child; the errno that stopped it, or 0.
int poner_flujos(const Programa::Flujos& f) {
  const int nulo = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nulo < 0) return errno;
  const int destinos[] = {nulo, f.salida >= 0 ? f.salida : nulo, f.errores >= 0 ? f.errores : nulo};
  for (int i = 0; i < 3; ++i) {
    // dup2 onto itself would leave close-on-exec set.
    if (destinos[i] == i ? ::fcntl(i, F_SETFD, 0) != 0 : ::dup2(destinos[i], i) < 0) return errno;
  }
  if (nulo > 2) ::close(nulo);
  return 0;
}

// In the forked child: async-signal-safe calls only.
[[noreturn]] void volverse(const Programa& p, const Preparado& l, int aviso) {
  int error = 0;
  if (p.muere_con_nosotros && p.esperado) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    else if (::getppid() != l.padre) ::_exit(127); // the launcher ended before the request took hold
  }
  if (error == 0 && p.sesion_propia && ::setsid() < 0) error = errno;
  if (error == 0 && p.flujos) error = poner_flujos(*p.flujos);
  if (error == 0 && !p.carpeta.empty() && ::chdir(p.carpeta.c_str()) != 0) error = errno;
  // Libraries open descriptors without close-on-exec (the web engine's sockets to its helpers, which then
  // live as long as the program does): only the three and those named reach it.
  if (error == 0 && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) error = errno;
  for (int fd : p.heredados)
    if (error == 0 && ::fcntl(fd, F_SETFD, 0) != 0) error = errno;
  if (error == 0 && p.abierto >= 0) {
    if (::fcntl(p.abierto, F_SETFD, 0) == 0) ::execveat(p.abierto, "", l.argv.data(), l.entorno, AT_EMPTY_PATH);
    error = errno;
  } else if (error == 0) {
    // As execvp: a place where it is not (or cannot be searched) sends on to the next; a denied one is
    // told only when no other place had it.
    error = ENOENT;
    bool denegado = false;
    for (const auto& ruta : l.rutas) {
      ::execve(ruta.c_str(), l.argv.data(), l.entorno);
      if (errno == EACCES) denegado = true;
      else if (errno != ENOENT && errno != ENOTDIR) {
        error = errno;
        break;
      }
    }
    if (error == ENOENT && denegado) error = EACCES;
  }
  avisar(aviso, {0, error});
  ::_exit(127);
}

} // namespace

std::optional<int> esperar_hijo(pid_t pid) {
  int estado = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &estado, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return std::nullopt;
  if (WIFEXITED(estado)) return WEXITSTATUS(estado);
  if (WIFSIGNALED(estado)) return -WTERMSIG(estado);
  return std::nullopt;
}

Resultado<pid_t> iniciar_aparte(const Programa& programa) {
  if (programa.argumentos.empty() || programa.argumentos.front().empty()) return fallo_so(ENOENT);
  const Preparado preparado = preparar(programa);
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return fallo_so(errno);
  // Unless it is waited for, the program is started from a child that ends at once, so the system adopts it.
  const pid_t primero = ::fork();
  if (primero < 0) {
    int e = errno;
    ::close(tubo[0]);
    ::close(tubo[1]);
    return fallo_so(e);
  }
  if (primero == 0) {
    if (programa.esperado) volverse(programa, preparado, tubo[1]);
    const pid_t nieto = ::_Fork();
    if (nieto == 0) volverse(programa, preparado, tubo[1]);
    avisar(tubo[1], nieto < 0 ? Nota{0, errno} : Nota{nieto, 0});
    ::_exit(0);
  }
  ::close(tubo[1]);
  // The pipe closes once the program's exec succeeded or everything that could tell has ended.
  pid_t pid = programa.esperado ? primero : 0;
  int error = 0;
  for (Nota nota;;) {
    const ssize_t n = ::read(tubo[0], &nota, sizeof nota);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof nota)) break;
    if (nota.pid != 0) pid = nota.pid;
    if (nota.error != 0) error = nota.error;
  }
  ::close(tubo[0]);
  if (!programa.esperado) (void)esperar_hijo(primero);
  if (error == 0 && pid == 0) error = ECHILD; // the child vanished before telling
  if (error != 0) {
    if (programa.esperado) (void)esperar_hijo(primero);
    return fallo_so(error);
  }
  return pid;
}

} // namespace vq::plataforma
