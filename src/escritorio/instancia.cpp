#include "escritorio/instancia.h"

#include "core/archivos.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vq {

namespace {

constexpr std::size_t kMensajeMaximo = 1 << 20;

constexpr const char* kSocket = "instancia.sock";

// A path cut to fit would name another file: too long is an error.
Resultado<sockaddr_un> direccion(const std::filesystem::path& socket) {
  sockaddr_un d{};
  d.sun_family = AF_UNIX;
  auto s = socket.string();
  if (s.size() >= sizeof d.sun_path) return fallo("la ruta del socket de instancia es demasiado larga: " + s);
  s.copy(d.sun_path, s.size());
  return d;
}

Hecho enviar_todo(int fd, std::string_view datos) {
  while (!datos.empty()) {
    ssize_t n = ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(texto_errno());
    }
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads until the peer closes its side, with a bound on size and time.
Resultado<std::string> recibir_todo(int fd, int espera_ms) {
  std::string datos;
  char bloque[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, espera_ms);
    if (r == 0) return fallo("tiempo agotado");
    if (r < 0) {
      if (errno == EINTR) continue;
      return fallo(texto_errno());
    }
    ssize_t n = ::recv(fd, bloque, sizeof bloque, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(texto_errno());
    }
    if (n == 0) return datos;
    datos.append(bloque, static_cast<std::size_t>(n));
    if (datos.size() > kMensajeMaximo) return fallo("mensaje demasiado grande");
  }
}

} // namespace

std::string mensaje_segundo_inicio(const SegundoInicio& s) {
  return volcar(Json{{"argumentos", s.argumentos}, {"carpeta", s.carpeta}});
}

Resultado<SegundoInicio> leer_segundo_inicio(std::string_view mensaje) {
  auto j = leer_json(mensaje);
  auto args = decodificar<std::vector<std::string>>(j.is_object() ? j.value("argumentos", Json()) : Json());
  if (!args) return fallo("mensaje de segundo inicio no válido");
  auto carpeta = j.find("carpeta");
  if (carpeta == j.end() || !carpeta->is_string()) return fallo("mensaje de segundo inicio no válido");
  return SegundoInicio{*args, carpeta->get<std::string>()};
}

Resultado<std::unique_ptr<Instancia>> Instancia::tomar(const std::filesystem::path& carpeta) {
  if (carpeta.empty()) return fallo("unknown path");
  VQ_TRY(direccion(carpeta / kSocket));
  VQ_TRY(crear_carpeta_privada(carpeta));
  std::unique_ptr<Instancia> yo(new Instancia(carpeta));
  int fd = ::open((carpeta / "instancia.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fallo(texto_errno());
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) yo->lock_fd_ = fd;
  else ::close(fd);
  return yo;
}

Instancia::~Instancia() { liberar(); }

Hecho Instancia::entregar(const SegundoInicio& s) {
  auto d = VQ_TRY(direccion(carpeta_ / kSocket));
  // The first process may still be starting: its socket appears shortly after its lock.
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string ultimo_error;
  while (std::chrono::steady_clock::now() < limite) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fallo(texto_errno());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) {
      auto enviado = enviar_todo(fd, mensaje_segundo_inicio(s));
      ::shutdown(fd, SHUT_WR);
      auto ack = enviado ? recibir_todo(fd, 5000) : Resultado<std::string>(std::unexpected(enviado.error()));
      ::close(fd);
      if (VQ_TRY(std::move(ack)) != "ok") return fallo("la instancia en marcha no aceptó el pedido");
      return {};
    }
    ultimo_error = texto_errno();
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fallo("no se pudo hablar con la instancia en marcha: " + ultimo_error);
}

Hecho Instancia::escuchar(AlSegundoInicio al_segundo) {
  al_segundo_ = std::move(al_segundo);
  auto ruta = carpeta_ / kSocket;
  auto d = VQ_TRY(direccion(ruta));
  ::unlink(ruta.c_str()); // a leftover from a process that died; we hold the lock
  servidor_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (servidor_fd_ < 0) return fallo(texto_errno());
  if (::bind(servidor_fd_, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 || ::listen(servidor_fd_, 8) != 0) {
    auto e = texto_errno();
    ::close(servidor_fd_);
    servidor_fd_ = -1;
    return fallo(e);
  }
  ::chmod(ruta.c_str(), 0600);
  if (::pipe2(despertador_, O_CLOEXEC) != 0) return fallo(texto_errno());
  hilo_ = std::thread([this] { aceptar(); });
  return {};
}

void Instancia::aceptar() {
  for (;;) {
    pollfd p[2] = {{servidor_fd_, POLLIN, 0}, {despertador_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    int cliente = ::accept4(servidor_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) continue;
    // Only the same user may hand over a start: a forwarded play request starts a game.
    ucred cred{};
    socklen_t largo = sizeof cred;
    bool mismo_usuario = ::getsockopt(cliente, SOL_SOCKET, SO_PEERCRED, &cred, &largo) == 0 && cred.uid == ::getuid();
    if (mismo_usuario) {
      auto mensaje = recibir_todo(cliente, 2000);
      auto inicio =
          mensaje ? leer_segundo_inicio(*mensaje) : Resultado<SegundoInicio>(std::unexpected(mensaje.error()));
      if (inicio) {
        (void)enviar_todo(cliente, "ok");
        al_segundo_(std::move(*inicio));
      }
    }
    ::close(cliente);
  }
}

void Instancia::liberar() {
  if (hilo_.joinable()) {
    (void)!::write(despertador_[1], "x", 1);
    hilo_.join();
  }
  for (int* fd : {&servidor_fd_, &despertador_[0], &despertador_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (lock_fd_ >= 0) {
    ::unlink((carpeta_ / "instancia.sock").c_str());
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

} // namespace vq
