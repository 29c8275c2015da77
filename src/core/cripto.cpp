#include "core/cripto.h"

#include <cerrno>
#include <sys/random.h>

namespace vq {

Resultado<std::vector<std::uint8_t>> bytes_aleatorios(std::size_t cantidad) {
  std::vector<std::uint8_t> bytes(cantidad);
  std::size_t listos = 0;
  while (listos < cantidad) {
    ssize_t n = ::getrandom(bytes.data() + listos, cantidad - listos, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(texto_errno());
    }
    listos += static_cast<std::size_t>(n);
  }
  return bytes;
}

} // namespace vq
