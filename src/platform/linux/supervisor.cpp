#include "platform/linux/supervisor.h"
#include "platform/aparte.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vq::plataforma {

namespace {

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

// The supervisor's command line: its socket's end, where it reports a failed start, the game's folder,
// program and arguments.
Programa programa_de(const Arranque& a, int canal, int aviso) {
  std::error_code ec;
  // Resolved here, before the game changes folder, so a relative path keeps naming the same file.
  auto absoluto = std::filesystem::absolute(a.programa, ec);
  Programa p{.argumentos = {programa_supervisor().string(), std::to_string(canal), std::to_string(aviso),
                            a.carpeta.string(), (ec ? a.programa : absoluto).string()},
             .entorno = a.entorno,
             .heredados = {canal, aviso}};
  p.argumentos.insert(p.argumentos.end(), a.argumentos.begin(), a.argumentos.end());
  return p;
}

} // namespace

std::filesystem::path programa_supervisor() { return ejecutable_propio().parent_path() / "velquora_supervisor"; }

Resultado<Supervisado> supervisar(const Arranque& arranque) {
  // Its absence would read as the game's own "no such file".
  if (const auto programa = programa_supervisor(); ::access(programa.c_str(), X_OK) != 0)
    return fallo(Clase::Ausente, "Falta el programa que acompaña a los juegos: " + programa.string());
  int canal[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, canal) != 0) return fallo_so(errno);
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) {
    int e = errno;
    cerrar_par(canal);
    return fallo_so(e);
  }
  // Not the launcher's child: it lives on as long as the game's leftovers do, and nobody here would be
  // waiting to reap it.
  auto iniciado = iniciar_aparte(programa_de(arranque, canal[1], tubo[1]));
  ::close(canal[1]);
  ::close(tubo[1]);
  if (!iniciado) {
    ::close(canal[0]);
    ::close(tubo[0]);
    return std::unexpected(iniciado.error());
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
