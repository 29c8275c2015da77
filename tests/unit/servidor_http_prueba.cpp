/*
 * Runs a small HTTP/1.1 server on loopback that serves in-memory or on-disk resources and can be
 * scripted to misbehave. One thread accepts connections and starts a thread for each; that thread
 * parses requests, records them, picks a script and resource, then sends headers and body.
 * Resources, scripts, recorded requests, open sockets and the stall state are shared under one
 * mutex, with a condition variable for stalled transfers. A test can wait until transfers are
 * held, then release them; destruction wakes and joins the threads.
 */
#include "servidor_http_prueba.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vq::prueba {

using namespace std::chrono_literals;

namespace {

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL turns a hung-up peer into a
// false return instead of SIGPIPE.
bool enviar(int fd, std::string_view datos) {
  while (!datos.empty()) {
    ssize_t n = ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

} // namespace

ServidorHttp::ServidorHttp() {
  escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int si = 1;
  ::setsockopt(escucha_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(escucha_, 64) != 0)
    throw std::runtime_error("no se pudo abrir el servidor de prueba");
  // The bind used port 0, so the kernel picked a free port; getsockname reads it back for url().
  socklen_t largo = sizeof dir;
  ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo);
  puerto_ = ntohs(dir.sin_port);
  aceptador_ = std::thread([this] {
    // sendfile has no MSG_NOSIGNAL: a client that hangs up mid-file must cost an EPIPE, not the test
    // process. The connection threads inherit this mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    aceptar();
  });
}

ServidorHttp::~ServidorHttp() {
  parando_ = true;
  {
    std::lock_guard b(mutex_);
    // Shutdown wakes threads blocked in recv or send but leaves the descriptors open; each
    // connection thread closes its own.
    for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
  }
  cambio_.notify_all();
  // The acceptor is joined first because it appends to conexiones_; after that the vector can be
  // walked without the lock.
  aceptador_.join();
  for (auto& h : conexiones_) h.join();
  ::close(escucha_);
}

std::string ServidorHttp::url(const std::string& ruta) const {
  return "http://127.0.0.1:" + std::to_string(puerto_) + ruta;
}

void ServidorHttp::poner(const std::string& ruta, std::string contenido) {
  std::lock_guard b(mutex_);
  // The size must be read before contenido is moved from.
  auto largo = contenido.size();
  recursos_[ruta] = Recurso{std::make_shared<const std::string>(std::move(contenido)), {}, largo};
}

void ServidorHttp::poner_archivo(const std::string& ruta, const std::filesystem::path& archivo) {
  std::lock_guard b(mutex_);
  recursos_[ruta] = Recurso{nullptr, archivo, std::filesystem::file_size(archivo)};
}

// Appends scripts that are used up one per request for this path, in order. Once the queue is
// empty, the script from guion_fijo applies, if there is one.
void ServidorHttp::guion(const std::string& ruta, std::vector<Guion> siguientes) {
  std::lock_guard b(mutex_);
  for (auto& g : siguientes) guiones_[ruta].push_back(std::move(g));
}

void ServidorHttp::guion_fijo(const std::string& ruta, Guion g) {
  std::lock_guard b(mutex_);
  fijos_[ruta] = std::move(g);
}

void ServidorHttp::liberar() {
  {
    std::lock_guard b(mutex_);
    // Transfers held at this moment remember the old number and wake; one that stalls later
    // records the new number and needs another call.
    ++generacion_;
  }
  cambio_.notify_all();
}

std::vector<PeticionVista> ServidorHttp::peticiones() {
  std::lock_guard b(mutex_);
  return vistas_;
}

std::size_t ServidorHttp::peticiones_de(const std::string& ruta) {
  std::lock_guard b(mutex_);
  std::size_t n = 0;
  for (auto& v : vistas_) n += v.ruta == ruta;
  return n;
}

// Returns false if n stalls are not reached within 10 seconds. The count is cumulative: releasing
// a transfer does not lower it.
bool ServidorHttp::esperar_detenidas(int n) {
  std::unique_lock b(mutex_);
  return cambio_.wait_for(b, 10s, [&] { return detenidas_ >= n; });
}

void ServidorHttp::aceptar() {
  while (!parando_) {
    pollfd p{escucha_, POLLIN, 0};
    // The 50 ms timeout lets the loop notice parando_ even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int si = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    std::lock_guard b(mutex_);
    sockets_.push_back(fd);
    conexiones_.emplace_back([this, fd] { atender(fd); });
  }
}

void ServidorHttp::atender(int fd) {
  std::string pendiente;
  char bufer[8192];
  while (!parando_) {
    auto fin = pendiente.find("\r\n\r\n");
    if (fin == std::string::npos) {
      ssize_t n = ::recv(fd, bufer, sizeof bufer, 0);
      if (n <= 0) break;
      pendiente.append(bufer, static_cast<std::size_t>(n));
      continue;
    }
    std::string cabeza = pendiente.substr(0, fin);
    // Bytes after the blank line stay in pendiente, since they may already belong to the next
    // request on this connection.
    pendiente.erase(0, fin + 4);
    auto espacio = cabeza.find(' ');
    // For "GET /a HTTP/1.1" the first space is at 3 and the second at 6, so this takes 2
    // characters from 4: "/a".
    auto ruta = cabeza.substr(espacio + 1, cabeza.find(' ', espacio + 1) - espacio - 1);
    std::optional<std::string> rango;
    for (std::size_t i = cabeza.find("\r\n"); i != std::string::npos; i = cabeza.find("\r\n", i + 2)) {
      auto linea = cabeza.substr(i + 2, cabeza.find("\r\n", i + 2) - i - 2);
      if (linea.size() > 6 && strncasecmp(linea.c_str(), "range:", 6) == 0)
        rango = linea.substr(linea.find_first_not_of(' ', 6));
    }
    {
      std::lock_guard b(mutex_);
      vistas_.push_back({ruta, rango});
    }
    int ahora = ++activas_;
    // Raises maximo_ to the peak of simultaneous responses. A failed exchange reloads m, so the
    // loop ends once another thread has stored an equal or higher value.
    for (int m = maximo_; ahora > m && !maximo_.compare_exchange_weak(m, ahora);) {
    }
    bool seguir = responder(fd, ruta, rango);
    --activas_;
    if (!seguir) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // Closed under the lock the stop's shutdowns take, so they never reach a number reused meanwhile.
  std::lock_guard b(mutex_);
  std::erase(sockets_, fd);
  ::close(fd);
}

// Returns whether the connection can serve another request. Script and resource are copied under
// the lock, so the slow sending runs without it. A redirect takes precedence over a forced status,
// and that over the 404 for an unknown path.
bool ServidorHttp::responder(int fd, const std::string& ruta, const std::optional<std::string>& rango) {
  Guion g;
  Recurso r;
  bool existe;
  {
    std::lock_guard b(mutex_);
    auto& cola = guiones_[ruta];
    if (!cola.empty()) {
      g = cola.front();
      cola.pop_front();
    } else if (fijos_.contains(ruta)) {
      g = fijos_[ruta];
    }
    existe = recursos_.contains(ruta);
    if (existe) r = recursos_[ruta];
  }
  if (!g.redirigir.empty())
    return enviar(fd, "HTTP/1.1 302 Found\r\nLocation: " + g.redirigir + "\r\nContent-Length: 0\r\n\r\n");
  if (g.estado != 0 || !existe) {
    int estado = g.estado ? g.estado : 404;
    return enviar(fd, "HTTP/1.1 " + std::to_string(estado) + " X\r\nContent-Length: 0\r\n\r\n");
  }
  std::uint64_t desde = 0;
  // stoull stops at the dash, so "bytes=400-" gives 400; an end position is not read, and the body
  // runs to the end of the resource.
  if (rango && !g.ignorar_rango && rango->starts_with("bytes=")) desde = std::stoull(rango->substr(6));
  std::string cab;
  if (desde > 0 && desde >= r.largo) {
    cab = "HTTP/1.1 416 X\r\nContent-Range: " + g.rango.value_or("bytes */" + std::to_string(r.largo)) +
          "\r\nContent-Length: 0\r\n\r\n";
    return enviar(fd, cab);
  }
  // With 1000 bytes and a start of 400, this yields "bytes 400-999/1000" and a default
  // Content-Length of 600. A start of 0 gets a plain 200.
  if (desde > 0) {
    cab = "HTTP/1.1 206 X\r\nContent-Range: " +
          g.rango.value_or("bytes " + std::to_string(desde) + "-" + std::to_string(r.largo - 1) + "/" +
                           std::to_string(r.largo)) +
          "\r\n";
  } else {
    cab = "HTTP/1.1 200 X\r\n";
    if (g.rango) cab += "Content-Range: " + *g.rango + "\r\n";
  }
  if (g.sin_largo) cab += "Connection: close\r\n";
  else if (g.fragmentado) cab += "Transfer-Encoding: chunked\r\n";
  else cab += "Content-Length: " + std::to_string(g.largo.value_or(r.largo - desde)) + "\r\n";
  cab += "\r\n";
  if (!enviar(fd, cab)) return false;
  bool completo = enviar_cuerpo(fd, r, desde, r.largo, g);
  if (completo && g.fragmentado) completo = enviar(fd, "0\r\n\r\n");
  // Without a length, only closing marks the end of the body; with a scripted length, the
  // announced size may not match what was sent, so the connection is not reused.
  return completo && !g.sin_largo && !g.largo;
}

bool ServidorHttp::enviar_cuerpo(int fd, const Recurso& r, std::uint64_t desde, std::uint64_t hasta, const Guion& g) {
  int archivo = r.datos ? -1 : ::open(r.archivo.c_str(), O_RDONLY | O_CLOEXEC);
  auto inicio = std::chrono::steady_clock::now();
  std::uint64_t enviados = 0;
  bool bien = true;
  for (std::uint64_t pos = desde; pos < hasta && bien;) {
    // Checked only while bytes remain, so a cut equal to the body length lets the response
    // complete.
    if (enviados >= g.cortar_tras) {
      if (!g.detener) {
        bien = false;
        break;
      }
      std::unique_lock b(mutex_);
      int gen = generacion_;
      ++detenidas_;
      cambio_.notify_all();
      // Holds the transfer open until liberar() changes the generation or the server stops; either
      // way the response ends truncated.
      cambio_.wait(b, [&] { return generacion_ != gen || parando_; });
      bien = false;
      break;
    }
    std::uint64_t tope = g.bytes_por_segundo ? 4096 : 1 << 20;
    // Never steps past the cut: with 10 bytes left and a cut after 4, the first step is 4 and the
    // next pass stops.
    std::uint64_t paso = std::min(std::min(hasta - pos, g.cortar_tras - enviados), tope);
    if (g.fragmentado) {
      char tam[32];
      std::snprintf(tam, sizeof tam, "%llx\r\n", static_cast<unsigned long long>(paso));
      std::string trozo = tam;
      if (r.datos) trozo += std::string_view(*r.datos).substr(pos, paso);
      bien = enviar(fd, trozo + "\r\n");
    } else if (r.datos) {
      bien = enviar(fd, std::string_view(*r.datos).substr(pos, paso));
    } else {
      off_t off = static_cast<off_t>(pos);
      for (std::uint64_t resta = paso; resta > 0 && bien;) {
        ssize_t n = ::sendfile(fd, archivo, &off, resta);
        bien = n > 0;
        if (bien) resta -= static_cast<std::uint64_t>(n);
      }
    }
    pos += paso;
    enviados += paso;
    if (g.bytes_por_segundo) {
      // The due time counts from the start, so time spent sending is not added to the delay: 4096
      // bytes at 8192 per second are due at 0.5 s.
      auto debido = inicio + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(enviados) / g.bytes_por_segundo));
      std::this_thread::sleep_until(debido);
    }
    if (parando_) bien = false;
  }
  if (archivo >= 0) ::close(archivo);
  return bien;
}

} // namespace vq::prueba
