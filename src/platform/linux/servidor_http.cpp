#include "platform/servidor_http.h"

#include "core/descriptor.h"
#include "core/es.h"
#include "core/texto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vq::plataforma {

namespace {

using Reloj = std::chrono::steady_clock;

const char* razon(std::uint16_t estado) {
  switch (estado) {
  case 100: return "Continue";
  case 200: return "OK";
  case 201: return "Created";
  case 202: return "Accepted";
  case 204: return "No Content";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 409: return "Conflict";
  case 500: return "Internal Server Error";
  case 502: return "Bad Gateway";
  case 503: return "Service Unavailable";
  default: return estado < 400 ? "OK" : estado < 500 ? "Client Error" : "Server Error";
  }
}

std::string respuesta_completa(std::uint16_t estado, std::string_view tipo, std::string_view cuerpo) {
  std::string r = "HTTP/1.1 " + std::to_string(estado) + " " + razon(estado) + "\r\n";
  r += "Content-Type: " + std::string(tipo) + "\r\n";
  r += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
  r += "Connection: close\r\n\r\n";
  r += cuerpo;
  return r;
}

// HTTP's optional white space: spaces and tabs only.
std::string_view recortar_ows(std::string_view s) { return recortar(s, " \t"); }

bool es_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 32 || c >= 127 ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// A hint about the whole pages inside [desde, hasta); the memory works the same if it is not taken.
void aconsejar(char* desde, char* hasta, int consejo) {
  static const auto pagina = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto a = (reinterpret_cast<std::uintptr_t>(desde) + pagina - 1) & ~(pagina - 1);
  auto b = reinterpret_cast<std::uintptr_t>(hasta) & ~(pagina - 1);
  if (b > a) (void)::madvise(reinterpret_cast<void*>(a), b - a, consejo);
}

std::optional<std::uint64_t> numero(std::string_view s, int base) {
  std::uint64_t n = 0;
  if (s.empty()) return std::nullopt;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return n;
}

// Only a connection still reading its head may be cut to make room: nothing has been asked of it yet.
enum class Fase { cabecera, atendiendo, cortada };

struct Abierta {
  Reloj::time_point llegada;
  Fase fase;
};

struct Compartido {
  LimitesServidor limites;
  std::function<void(PeticionHttp&)> atender;
  mutable std::mutex mutex;
  std::condition_variable sin_conexiones;
  std::condition_variable lugar_libre;
  std::size_t activas = 0;
  std::map<int, Abierta> abiertas;
  bool cerrado = false;

  // False when the connection was cut while its head came in.
  bool empezar_a_atender(int fd) {
    std::lock_guard b(mutex);
    auto& a = abiertas.at(fd);
    if (a.fase == Fase::cortada) return false;
    a.fase = Fase::atendiendo;
    return true;
  }

  // Cuts the oldest connection still reading its head; false when every one is being answered. Its own
  // thread closes the descriptor, so only a shutdown is safe here.
  bool cortar_la_mas_antigua() {
    auto victima = abiertas.end();
    for (auto it = abiertas.begin(); it != abiertas.end(); ++it)
      if (it->second.fase == Fase::cabecera &&
          (victima == abiertas.end() || it->second.llegada < victima->second.llegada))
        victima = it;
    if (victima == abiertas.end()) return false;
    victima->second.fase = Fase::cortada;
    ::shutdown(victima->first, SHUT_RDWR);
    return true;
  }
};

class Conexion : public PeticionHttp {
public:
  Conexion(int fd, const LimitesServidor& limites) : fd_(fd), limites_(limites) {}

  // Reads and parses the request line and header fields. None: nothing can be answered (timeout, the
  // client went away); an error: the request is malformed.
  std::optional<Hecho> leer_cabecera() {
    auto limite = Reloj::now() + limites_.lectura;
    std::size_t fin;
    for (;;) {
      fin = buffer_.find("\r\n\r\n");
      if (fin != std::string::npos) break;
      if (buffer_.size() > limites_.cabecera) return Hecho(fallo("cabecera"));
      if (!recibir(limite)) return std::nullopt;
    }
    std::string_view cabeza(buffer_.data(), fin);
    resto_ = fin + 4;
    auto linea_fin = cabeza.find("\r\n");
    std::string_view primera = cabeza.substr(0, linea_fin);
    auto e1 = primera.find(' ');
    auto e2 = e1 == std::string_view::npos ? e1 : primera.find(' ', e1 + 1);
    if (e2 == std::string_view::npos || primera.find(' ', e2 + 1) != std::string_view::npos)
      return Hecho(fallo("linea"));
    metodo_ = primera.substr(0, e1);
    destino_ = primera.substr(e1 + 1, e2 - e1 - 1);
    auto version = primera.substr(e2 + 1);
    if (!es_token(metodo_) || destino_.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
      return Hecho(fallo("linea"));
    http11_ = version == "HTTP/1.1";
    std::string_view campos = linea_fin == std::string_view::npos ? std::string_view() : cabeza.substr(linea_fin + 2);
    while (!campos.empty()) {
      auto corte = campos.find("\r\n");
      auto linea = campos.substr(0, corte);
      campos = corte == std::string_view::npos ? std::string_view() : campos.substr(corte + 2);
      auto dos_puntos = linea.find(':');
      if (dos_puntos == std::string_view::npos || !es_token(linea.substr(0, dos_puntos))) return Hecho(fallo("campo"));
      if (cabeceras_.size() >= limites_.campos) return Hecho(fallo("campos"));
      cabeceras_.push_back(
          {std::string(linea.substr(0, dos_puntos)), std::string(recortar_ows(linea.substr(dos_puntos + 1)))});
    }
    return encuadre();
  }

  const std::string& metodo() const override { return metodo_; }
  const std::string& destino() const override { return destino_; }
  const std::vector<Cabecera>& cabeceras() const override { return cabeceras_; }

  Resultado<std::string> leer_cuerpo(std::size_t maximo) override {
    if (!largo_ && !troceado_) return std::string();
    if (http11_ && (largo_.value_or(1) > 0) && pide_continuar() && !enviar_todo(fd_, "HTTP/1.1 100 Continue\r\n\r\n"))
      return fallo("continuar");
    limite_cuerpo_ = Reloj::now() + limites_.lectura;
    if (troceado_) return leer_troceado(maximo);
    std::string cuerpo;
    if (!leer_exacto(cuerpo, static_cast<std::size_t>(std::min<std::uint64_t>(*largo_, maximo))))
      return fallo("cuerpo");
    return cuerpo;
  }

  void responder(std::uint16_t estado, std::string_view tipo, std::string_view cuerpo) override {
    if (respondida_) return;
    respondida_ = true;
    (void)enviar_todo(fd_, respuesta_completa(estado, tipo, cuerpo));
  }

  bool respondida() const { return respondida_; }

  // A body left unread must not turn the close into a reset that swallows the answer: stop sending,
  // then read what is still coming for a moment.
  void cerrar_con_calma() {
    ::shutdown(fd_, SHUT_WR);
    auto limite = Reloj::now() + std::chrono::seconds(1);
    std::size_t descartados = 0;
    buffer_.clear();
    resto_ = 0;
    while (descartados < (1u << 20) && recibir(limite)) {
      descartados += buffer_.size();
      buffer_.clear();
    }
  }

private:
  Hecho encuadre() {
    for (auto& c : cabeceras_) {
      if (igual_sin_mayusculas(c.nombre, "Transfer-Encoding")) {
        // Only "chunked" as the last coding frames a request body.
        auto v = recortar_ows(c.valor);
        auto coma = v.rfind(',');
        if (!igual_sin_mayusculas(recortar_ows(coma == std::string_view::npos ? v : v.substr(coma + 1)), "chunked"))
          return fallo("codificacion");
        troceado_ = true;
      } else if (igual_sin_mayusculas(c.nombre, "Content-Length")) {
        auto n = numero(c.valor, 10);
        if (!n || (largo_ && *largo_ != *n)) return fallo("largo");
        largo_ = n;
      }
    }
    if (troceado_) largo_.reset();
    return {};
  }

  bool pide_continuar() const {
    for (auto& c : cabeceras_)
      if (igual_sin_mayusculas(c.nombre, "Expect") && igual_sin_mayusculas(c.valor, "100-continue")) return true;
    return false;
  }

  // Reads what is there into `destino`, waiting while nothing is, until `limite`; none on timeout, end or
  // error. Data already waiting is taken without a poll.
  std::optional<std::size_t> recibir_en(char* destino, std::size_t tam, Reloj::time_point limite) {
    for (;;) {
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
      if (resta <= 0) return std::nullopt;
      ssize_t n = ::recv(fd_, destino, tam, MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return std::nullopt;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(resta));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
    }
  }

  // Appends what arrives before `limite` to the buffer; false on timeout, end or error.
  bool recibir(Reloj::time_point limite) {
    if (resto_ == buffer_.size()) {
      buffer_.clear();
      resto_ = 0;
    }
    char bloque[16384];
    auto n = recibir_en(bloque, sizeof bloque, limite);
    if (!n) return false;
    buffer_.append(bloque, *n);
    return true;
  }

  // Makes at least `n` unread bytes available.
  bool disponer(std::size_t n) {
    while (buffer_.size() - resto_ < n)
      if (!recibir(limite_cuerpo_)) return false;
    return true;
  }

  std::string tomar(std::size_t n) {
    std::string s = buffer_.substr(resto_, n);
    resto_ += n;
    return s;
  }

  // Appends the next `n` bytes of the body to `cuerpo`: what the buffer already holds, then straight
  // from the socket into place, so a body of many megabytes is neither read in small pieces nor copied.
  // Once data flows, its memory is made ready a few megabytes ahead of it: one call per step instead of a
  // fault per page while the data is copied in, which on a virtual machine costs more than the copy
  // itself. Large pages only for a body the allocator maps on its own (above its largest threshold),
  // so the advice goes with the body's memory instead of staying on a heap others reuse.
  bool leer_exacto(std::string& cuerpo, std::size_t n) {
    constexpr std::size_t kAdelanto = 8u << 20, kMapaPropio = 32u << 20;
    bool completo = true;
    const std::size_t antes = cuerpo.size(), fin = antes + n;
    // The size handed to the callback may exceed the one asked for (libstdc++ 12 passes the grown
    // capacity), so the end is our own.
    cuerpo.resize_and_overwrite(fin, [&](char* p, std::size_t) {
      std::size_t hecho = antes;
      std::size_t guardado = std::min(n, buffer_.size() - resto_);
      std::memcpy(p + hecho, buffer_.data() + resto_, guardado);
      resto_ += guardado;
      hecho += guardado;
      const bool grande = fin - hecho >= kAdelanto;
      if (fin >= kMapaPropio) aconsejar(p + hecho, p + fin, MADV_HUGEPAGE);
      std::size_t listo = hecho; // ready up to here
      while (hecho < fin) {
        auto leido = recibir_en(p + hecho, fin - hecho, limite_cuerpo_);
        if (!leido) {
          completo = false;
          break;
        }
        hecho += *leido;
        if (grande && listo < fin && hecho + kAdelanto / 4 > listo) {
          std::size_t hasta = std::min(fin, std::max(listo, hecho) + kAdelanto);
          aconsejar(p + std::max(listo, hecho), p + hasta, MADV_POPULATE_WRITE);
          listo = hasta;
        }
      }
      return hecho;
    });
    return completo;
  }

  Resultado<std::string> leer_linea() {
    for (;;) {
      auto fin = buffer_.find("\r\n", resto_);
      if (fin != std::string::npos) {
        std::string linea = buffer_.substr(resto_, fin - resto_);
        resto_ = fin + 2;
        return linea;
      }
      if (buffer_.size() - resto_ > 4096 || !recibir(limite_cuerpo_)) return fallo("trozo");
    }
  }

  Resultado<std::string> leer_troceado(std::size_t maximo) {
    std::string cuerpo;
    while (cuerpo.size() < maximo) {
      auto linea = VQ_TRY(leer_linea());
      std::string_view tam(linea);
      tam = recortar_ows(tam.substr(0, tam.find(';')));
      auto n = numero(tam, 16);
      if (!n) return fallo("trozo");
      if (*n == 0) break;
      auto quiero = std::min<std::uint64_t>(*n, maximo - cuerpo.size());
      if (!leer_exacto(cuerpo, static_cast<std::size_t>(quiero))) return fallo("cuerpo");
      if (quiero < *n) break; // the limit falls inside this chunk
      if (!disponer(2) || tomar(2) != "\r\n") return fallo("trozo");
    }
    return cuerpo;
  }

  int fd_;
  const LimitesServidor& limites_;
  std::string buffer_;
  std::size_t resto_ = 0; // first unread byte of the buffer
  std::string metodo_, destino_;
  std::vector<Cabecera> cabeceras_;
  bool http11_ = true;
  std::optional<std::uint64_t> largo_;
  bool troceado_ = false;
  Reloj::time_point limite_cuerpo_{};
  bool respondida_ = false;
};

void atender_conexion(const std::shared_ptr<Compartido>& c, Descriptor fd) {
  timeval envio{10, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &envio, sizeof envio);
  {
    Conexion conexion(fd.get(), c->limites);
    auto cabecera = conexion.leer_cabecera();
    if (cabecera && !c->empezar_a_atender(fd.get())) cabecera.reset();
    if (cabecera && !*cabecera) {
      conexion.responder(400, "application/json", c->limites.cuerpo_malformada);
    } else if (cabecera) {
      try {
        c->atender(conexion);
      } catch (...) {
      }
      if (!conexion.respondida()) conexion.responder(500, "application/json", "");
    }
    conexion.cerrar_con_calma();
  }
  // Closed under the lock, so `cerrar` never shuts down a number the system has handed out again.
  std::lock_guard b(c->mutex);
  c->abiertas.erase(fd.get());
  (void)fd.cerrar();
  if (--c->activas == 0) c->sin_conexiones.notify_all();
  c->lugar_libre.notify_one();
}

class ServidorLinux : public ServidorHttp {
public:
  ServidorLinux(Descriptor escucha, std::uint16_t puerto, LimitesServidor limites)
      : escucha_(std::move(escucha)), puerto_(puerto), c_(std::make_shared<Compartido>()) {
    c_->limites = std::move(limites);
  }
  ~ServidorLinux() override { cerrar(); }

  std::uint16_t puerto() const override { return puerto_; }

  Hecho servir(std::function<void(PeticionHttp&)> atender) override {
    c_->atender = std::move(atender);
    try {
      aceptador_ = std::thread([this] { aceptar(); });
    } catch (const std::system_error& e) {
      return fallo(e.what());
    }
    return {};
  }

  void cerrar() override {
    {
      std::lock_guard b(c_->mutex);
      if (c_->cerrado) return;
      c_->cerrado = true;
      for (auto& abierta : c_->abiertas) ::shutdown(abierta.first, SHUT_RDWR);
    }
    c_->lugar_libre.notify_one();
    ::shutdown(escucha_.get(), SHUT_RDWR);
    if (aceptador_.joinable()) aceptador_.join();
    (void)escucha_.cerrar();
    std::unique_lock b(c_->mutex);
    c_->sin_conexiones.wait(b, [&] { return c_->activas == 0; });
  }

  std::size_t activas() const override {
    std::lock_guard b(c_->mutex);
    return c_->activas;
  }

private:
  void aceptar() {
    for (;;) {
      Descriptor fd(::accept4(escucha_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd.valido()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        return; // the listener was shut down
      }
      std::unique_lock b(c_->mutex);
      if (c_->cerrado) return;
      // Idle or trickling connections must not lock games out; the newcomer waits for the cut one's
      // thread to end, so the number of threads stays bounded.
      if (c_->activas >= c_->limites.conexiones && c_->cortar_la_mas_antigua()) {
        c_->lugar_libre.wait(b, [&] { return c_->activas < c_->limites.conexiones || c_->cerrado; });
        if (c_->cerrado) return;
      }
      if (c_->activas >= c_->limites.conexiones) {
        b.unlock();
        // One try without waiting: a busy server does not block on a slow client.
        auto ocupado = respuesta_completa(503, "application/json", c_->limites.cuerpo_ocupado);
        ::send(fd.get(), ocupado.data(), ocupado.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        continue;
      }
      ++c_->activas;
      int numero = fd.get();
      c_->abiertas[numero] = Abierta{Reloj::now(), Fase::cabecera};
      // Started under the lock: a thread that cannot start closes the descriptor it was given before
      // its number leaves the open set, and `cerrar` must not shut that number down meanwhile.
      try {
        std::thread([c = c_, fd = std::move(fd)]() mutable { atender_conexion(c, std::move(fd)); }).detach();
      } catch (const std::system_error&) {
        c_->abiertas.erase(numero);
        if (--c_->activas == 0) c_->sin_conexiones.notify_all();
      }
    }
  }

  Descriptor escucha_;
  std::uint16_t puerto_;
  std::shared_ptr<Compartido> c_;
  std::thread aceptador_;
};

} // namespace

Resultado<std::unique_ptr<ServidorHttp>> abrir_servidor_http(const std::string& ipv4, std::uint16_t puerto,
                                                             LimitesServidor limites) {
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(puerto);
  if (::inet_pton(AF_INET, ipv4.c_str(), &dir.sin_addr) != 1) return fallo("invalid IPv4 address: " + ipv4);
  Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valido()) return fallo(texto_errno());
  socklen_t largo = sizeof dir;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(fd.get(), SOMAXCONN) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
    return fallo(texto_errno());
  return std::unique_ptr<ServidorHttp>(
      std::make_unique<ServidorLinux>(std::move(fd), ntohs(dir.sin_port), std::move(limites)));
}

} // namespace vq::plataforma
