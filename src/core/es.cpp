/*
 * Repeats single system calls until the whole transfer is done, the input ends or a real error
 * comes. Writing and reading each have one loop, which takes the actual call as a lambda, so
 * retries after EINTR behave alike for files, sockets and positioned reads.
 */
#include "core/es.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace vq {

namespace {

template <class Escribir> Hecho escribir_con(std::string_view datos, Escribir escribir) {
  while (!datos.empty()) {
    ssize_t n = escribir(datos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo_so(errno);
    }
    // A short write leaves the rest for the next turn: 4 of 10 bytes written leaves 6.
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

} // namespace

Hecho escribir_todo(int fd, std::string_view datos) {
  return escribir_con(datos, [fd](std::string_view d) { return ::write(fd, d.data(), d.size()); });
}

Hecho enviar_todo(int fd, std::string_view datos) {
  return escribir_con(datos, [fd](std::string_view d) { return ::send(fd, d.data(), d.size(), MSG_NOSIGNAL); });
}

namespace {

// `leer(destino, largo, hecho)` is one read(2) or pread(2) call.
template <class Leer> Resultado<std::size_t> llenar(std::span<char> bloque, Leer leer) {
  std::size_t hecho = 0;
  while (hecho < bloque.size()) {
    ssize_t n = leer(bloque.data() + hecho, bloque.size() - hecho, hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo_so(errno);
    }
    // Zero means the end of the input, and the bytes gathered so far are returned as a success.
    if (n == 0) break;
    hecho += static_cast<std::size_t>(n);
  }
  return hecho;
}

} // namespace

Resultado<std::size_t> leer_hasta(int fd, std::span<char> bloque) {
  return llenar(bloque, [fd](char* p, std::size_t n, std::size_t) { return ::read(fd, p, n); });
}

Resultado<std::size_t> leer_hasta_en(int fd, std::span<char> bloque, std::uint64_t desde) {
  return llenar(bloque, [fd, desde](char* p, std::size_t n, std::size_t hecho) {
    // pread(2) does not move the file's position, so the bytes already read are added here: from
    // 100 with 30 read, the next call starts at 130.
    return ::pread(fd, p, n, static_cast<off_t>(desde + hecho));
  });
}

Resultado<std::string> leer_todo(int fd) {
  std::string contenido;
  char bloque[65536];
  for (;;) {
    auto n = VQ_TRY(leer_hasta(fd, bloque));
    contenido.append(bloque, n);
    // A block not filled marks the end. An input of exactly 65536 bytes takes a second pass, which
    // reads 0. An error in any pass discards what was gathered.
    if (n < sizeof bloque) return contenido;
  }
}

} // namespace vq
