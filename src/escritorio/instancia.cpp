#include "escritorio/instancia.h"

#include "core/archivos.h"
#include "core/es.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vq {

namespace {

constexpr std::size_t kMensajeMaximo = 1 << 20;

constexpr const char* kSocket = "instancia.sock";
constexpr const char* kLock = "instancia.lock";

// How long a start waits for the loop that takes it. The process handing it over waits longer for the answer,
// for as long as it may still hand it over: starts are heard one after another, so its own wait begins only
// after those queued before it, and one never taken is told so (unanswered) rather than timed out.
constexpr auto kEsperaTomada = std::chrono::seconds(3);
constexpr auto kEsperaRespuesta = std::chrono::seconds(5);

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
    if (r == 0) return fallo(Clase::Espera, "tiempo agotado");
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

// A process descriptor is the only kind whose fdinfo names a pid.
bool es_pidfd(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::string linea;
  while (std::getline(info, linea))
    if (linea.starts_with("Pid:")) return true;
  return false;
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

// One start handed over, between the listening thread and the one that takes it.
struct Instancia::Entrega {
  enum class Estado { Espera, Tomada, Abandonada };
  std::mutex mutex;
  std::condition_variable cambio;
  Estado estado = Estado::Espera;

  // Whichever comes first decides: the start taken, or given up.
  bool pasar_a(Estado nuevo) {
    std::lock_guard b(mutex);
    if (estado != Estado::Espera) return false;
    estado = nuevo;
    cambio.notify_all();
    return true;
  }
  bool tomada(std::chrono::milliseconds limite) {
    std::unique_lock b(mutex);
    cambio.wait_for(b, limite, [this] { return estado != Estado::Espera; });
    if (estado == Estado::Espera) estado = Estado::Abandonada;
    return estado == Estado::Tomada;
  }
};

Resultado<std::unique_ptr<Instancia>> Instancia::tomar(const std::filesystem::path& carpeta) {
  if (carpeta.empty()) return fallo("unknown path");
  VQ_TRY(direccion(carpeta / kSocket));
  VQ_TRY(crear_carpeta_privada(carpeta));
  std::unique_ptr<Instancia> yo(new Instancia(carpeta));
  yo->heredar();
  if (!yo->es_primera()) VQ_TRY(yo->bloquear());
  return yo;
}

void Instancia::heredar() {
  const char* valor = std::getenv(kVariableRelevo);
  if (!valor) return;
  const std::string texto = valor;
  // Read once: games and helpers started later must not take it for theirs.
  ::unsetenv(kVariableRelevo);
  int lock = -1, anterior = -1;
  const auto coma = texto.find(',');
  if (coma == std::string::npos) return;
  const char* fin = texto.data() + texto.size();
  if (std::from_chars(texto.data(), texto.data() + coma, lock).ptr != texto.data() + coma ||
      std::from_chars(texto.data() + coma + 1, fin, anterior).ptr != fin || lock < 0 || anterior < 0)
    return;
  // What is not adopted is closed: another folder's lock would stay held for this process's whole life.
  const auto cerrar = [](int fd) {
    if (fd > 2) ::close(fd);
  };
  // Only the lock file of this folder, and only while it is still locked through this very descriptor.
  struct stat heredado {
  }, propio{};
  if (::fstat(lock, &heredado) != 0 || ::stat((carpeta_ / kLock).c_str(), &propio) != 0 ||
      heredado.st_dev != propio.st_dev || heredado.st_ino != propio.st_ino || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    cerrar(lock);
    if (anterior != lock) cerrar(anterior);
    return;
  }
  (void)::fcntl(lock, F_SETFD, FD_CLOEXEC);
  lock_ = Descriptor(lock);
  if (anterior == lock) return;
  // Waited for only when it tells a process's end: anything else would hold the start for the whole limit.
  if (anterior > 2 && es_pidfd(anterior) && ::fcntl(anterior, F_SETFD, FD_CLOEXEC) == 0)
    anterior_ = Descriptor(anterior);
  else cerrar(anterior);
}

Hecho Instancia::bloquear() {
  Descriptor fd(::open((carpeta_ / kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valido()) return fallo(texto_errno());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) lock_ = std::move(fd);
  return {};
}

Resultado<Instancia::Herencia> Instancia::herencia() {
  if (!lock_.valido()) return fallo("este launcher no tiene el bloqueo de instancia");
  if (!propio_.valido()) {
    // Tells the successor when this process has ended, whatever pid it had by then.
    propio_ = Descriptor(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
    if (!propio_.valido()) return fallo(texto_errno());
    (void)::fcntl(propio_.get(), F_SETFD, FD_CLOEXEC);
  }
  return Herencia{{lock_.get(), propio_.get()},
                  std::string(kVariableRelevo) + "=" + std::to_string(lock_.get()) + "," +
                      std::to_string(propio_.get())};
}

void Instancia::esperar_al_anterior(std::chrono::milliseconds limite) {
  if (!anterior_.valido()) return;
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    pollfd p{anterior_.get(), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(queda.count(), 0)));
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  anterior_ = {};
}

Instancia::~Instancia() { liberar(); }

Hecho Instancia::entregar(const SegundoInicio& s, std::chrono::milliseconds espera) {
  auto d = VQ_TRY(direccion(carpeta_ / kSocket));
  const auto mensaje = mensaje_segundo_inicio(s);
  auto limite = std::chrono::steady_clock::now() + espera;
  std::string ultimo_error;
  for (;;) {
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valido()) return fallo(texto_errno());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) {
      auto enviado = enviar_todo(fd.get(), mensaje);
      ::shutdown(fd.get(), SHUT_WR);
      const auto queda =
          std::max(std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now()),
                   std::chrono::milliseconds(kEsperaRespuesta));
      auto ack = enviado ? recibir_todo(fd.get(), static_cast<int>(queda.count()))
                         : Resultado<std::string>(std::unexpected(enviado.error()));
      if (ack && *ack == "ok") return {};
      if (ack && !ack->empty()) return fallo("la instancia en marcha no aceptó el pedido");
      // Heard but never answered: it may have taken the start after all.
      if (!ack && ack.error().clase == Clase::Espera) return fallo("la instancia en marcha no respondió");
      // Closed unanswered: it is ending, and its place goes to its successor or to nobody.
      ultimo_error = ack ? "cerró sin responder" : ack.error().texto;
    } else {
      ultimo_error = texto_errno();
    }
    VQ_TRY(bloquear());
    if (lock_.valido()) return {};
    if (std::chrono::steady_clock::now() >= limite) break;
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
    if (!mismo_usuario) continue;
    auto mensaje = recibir_todo(cliente.get(), 2000);
    auto inicio = mensaje ? leer_segundo_inicio(*mensaje) : Resultado<SegundoInicio>(std::unexpected(mensaje.error()));
    if (!inicio) continue;
    auto entrega = std::make_shared<Entrega>();
    {
      std::lock_guard b(mutex_);
      if (cerrando_) return;
      en_curso_ = entrega;
    }
    al_segundo_(std::move(*inicio), [entrega] { return entrega->pasar_a(Entrega::Estado::Tomada); });
    const bool tomada = entrega->tomada(kEsperaTomada);
    {
      std::lock_guard b(mutex_);
      en_curso_.reset();
    }
    if (tomada) (void)enviar_todo(cliente.get(), "ok");
  }
}

void Instancia::dejar_de_escuchar() {
  {
    std::lock_guard b(mutex_);
    cerrando_ = true;
    if (en_curso_) en_curso_->pasar_a(Entrega::Estado::Abandonada);
  }
  if (hilo_.joinable()) {
    (void)escribir_todo(despertador_.escritura.get(), "x");
    hilo_.join();
  }
  if (servidor_.valido()) ::unlink((carpeta_ / kSocket).c_str());
  servidor_ = {};
  despertador_ = {};
}

void Instancia::liberar() {
  dejar_de_escuchar();
  (void)lock_.cerrar();
}

} // namespace vq
