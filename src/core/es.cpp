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

Resultado<std::size_t> leer_hasta(int fd, std::span<char> bloque) {
  std::size_t hecho = 0;
  while (hecho < bloque.size()) {
    ssize_t n = ::read(fd, bloque.data() + hecho, bloque.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo_so(errno);
    }
    if (n == 0) break;
    hecho += static_cast<std::size_t>(n);
  }
  return hecho;
}

Resultado<std::string> leer_todo(int fd) {
  std::string contenido;
  char bloque[65536];
  for (;;) {
    auto n = VQ_TRY(leer_hasta(fd, bloque));
    contenido.append(bloque, n);
    if (n < sizeof bloque) return contenido;
  }
}

} // namespace vq
