#pragma once
// The one owner of an open file descriptor: it closes it once, when it goes, unless it was handed over.
#include "core/resultado.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vq {

class Descriptor {
public:
  Descriptor() = default;
  // Takes `fd` as it comes from the system call: a negative number owns nothing.
  explicit Descriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  Descriptor(Descriptor&& otro) noexcept : fd_(otro.soltar()) {}
  Descriptor& operator=(Descriptor&& otro) noexcept {
    if (this != &otro) {
      (void)cerrar_ya();
      fd_ = otro.soltar();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { (void)cerrar_ya(); }

  int get() const noexcept { return fd_; }
  bool valido() const noexcept { return fd_ >= 0; }

  // Hands the descriptor over to whatever closes it from now on (fdopendir's folder stream); -1 when none.
  [[nodiscard]] int soltar() noexcept { return std::exchange(fd_, -1); }

  // Closes it now. The error is close(2)'s: for a written file, its data may not have been stored.
  // The descriptor is gone either way (Linux never leaves it open, so it is not closed twice).
  Hecho cerrar() {
    if (cerrar_ya() != 0) return fallo(texto_errno());
    return {};
  }

private:
  int cerrar_ya() noexcept { return fd_ < 0 ? 0 : ::close(soltar()); }

  int fd_ = -1;
};

// Both ends of a pipe.
struct Tubo {
  Descriptor lectura, escritura;
};

inline Resultado<Tubo> crear_tubo(int banderas = O_CLOEXEC) {
  int fds[2];
  if (::pipe2(fds, banderas) != 0) return fallo(texto_errno());
  return Tubo{Descriptor(fds[0]), Descriptor(fds[1])};
}

} // namespace vq
