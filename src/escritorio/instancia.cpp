#include "escritorio/instancia.h"

#include "core/archivos.h"
#include "core/es.h"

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

// Reads until the peer closes its side, with a bound on size and on the wait for each piece.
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
  VQ_TRY(yo->bloquear());
  return yo;
}

Hecho Instancia::bloquear() {
  Descriptor fd(::open((carpeta_ / "instancia.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valido()) return fallo(texto_errno());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) lock_ = std::move(fd);
  return {};
}

Hecho Instancia::retomar() {
  if (lock_.valido()) return {};
  VQ_TRY(bloquear());
  if (!lock_.valido()) return fallo("otro launcher tomó el bloqueo de instancia");
  return {};
}

Instancia::~Instancia() { liberar(); }

Hecho Instancia::entregar(const SegundoInicio& s) {
  auto d = VQ_TRY(direccion(carpeta_ / kSocket));
  // The first process may still be starting: its socket appears shortly after its lock.
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string ultimo_error;
  while (std::chrono::steady_clock::now() < limite) {
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valido()) return fallo(texto_errno());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) {
      auto enviado = enviar_todo(fd.get(), mensaje_segundo_inicio(s));
      ::shutdown(fd.get(), SHUT_WR);
      auto ack = enviado ? recibir_todo(fd.get(), 5000) : Resultado<std::string>(std::unexpected(enviado.error()));
      if (VQ_TRY(std::move(ack)) != "ok") return fallo("la instancia en marcha no aceptó el pedido");
      return {};
    }
    ultimo_error = texto_errno();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fallo("no se pudo hablar con la instancia en marcha: " + ultimo_error);
}

Hecho Instancia::escuchar(AlSegundoInicio al_segundo) {
  al_segundo_ = std::move(al_segundo);
  auto ruta = carpeta_ / kSocket;
  auto d = VQ_TRY(direccion(ruta));
  ::unlink(ruta.c_str()); // a leftover from a process that died; we hold the lock
  Descriptor servidor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!servidor.valido()) return fallo(texto_errno());
  if (::bind(servidor.get(), reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 || ::listen(servidor.get(), 8) != 0)
    return fallo(texto_errno());
  ::chmod(ruta.c_str(), 0600);
  auto despertador = crear_tubo();
  if (!despertador) return std::unexpected(despertador.error());
  servidor_ = std::move(servidor);
  despertador_ = std::move(*despertador);
  hilo_ = std::thread([this] { aceptar(); });
  return {};
}

void Instancia::aceptar() {
  for (;;) {
    pollfd p[2] = {{servidor_.get(), POLLIN, 0}, {despertador_.lectura.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    Descriptor cliente(::accept4(servidor_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!cliente.valido()) continue;
    // Only the same user may hand over a start: a forwarded play request starts a game.
    ucred cred{};
    socklen_t largo = sizeof cred;
    bool mismo_usuario =
        ::getsockopt(cliente.get(), SOL_SOCKET, SO_PEERCRED, &cred, &largo) == 0 && cred.uid == ::getuid();
    if (mismo_usuario) {
      auto mensaje = recibir_todo(cliente.get(), 2000);
      auto inicio =
          mensaje ? leer_segundo_inicio(*mensaje) : Resultado<SegundoInicio>(std::unexpected(mensaje.error()));
      if (inicio) {
        (void)enviar_todo(cliente.get(), "ok");
        al_segundo_(std::move(*inicio));
      }
    }
  }
}

void Instancia::liberar() {
  if (hilo_.joinable()) {
    (void)escribir_todo(despertador_.escritura.get(), "x");
    hilo_.join();
  }
  servidor_ = {};
  despertador_ = {};
  if (lock_.valido()) {
    ::unlink((carpeta_ / "instancia.sock").c_str());
    (void)lock_.cerrar();
  }
}

} // namespace vq
