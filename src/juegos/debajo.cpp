/*
 * Walks down from a duplicate of the caller's descriptor, opening each name relative to the folder
 * before it.
 */
#include "juegos/debajo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vq {

Resultado<Descriptor> abrir_debajo(int raiz, std::span<const std::string> carpetas, Crear crear) {
  // The duplicate leaves `raiz` to its owner and is itself the answer when `carpetas` is empty.
  Descriptor actual(::fcntl(raiz, F_DUPFD_CLOEXEC, 0));
  if (!actual.valido()) return fallo_so(errno);
  for (const auto& nombre : carpetas) {
    if (crear == Crear::si && ::mkdirat(actual.get(), nombre.c_str(), 0755) != 0 && errno != EEXIST)
      return fallo_so(errno);
    Descriptor siguiente(::openat(actual.get(), nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!siguiente.valido()) return fallo_so(errno);
    actual = std::move(siguiente);
  }
  return actual;
}

} // namespace vq
