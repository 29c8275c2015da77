#pragma once
// SHA-256 through OpenSSL (hardware-accelerated where the processor allows), fed in pieces.
#include "core/resultado.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vq {

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void agregar(const void* datos, std::size_t largo);
  // 64 lower-case hexadecimal characters; the object is spent afterwards.
  std::string terminar_hex();

private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// The digest of a file's contents, read in 1 MiB blocks; the error is the system's text.
Resultado<std::string> sha256_archivo_hex(const std::filesystem::path& ruta);
// The same for an open file, from its first byte whatever its position; the position stays.
Resultado<std::string> sha256_descriptor_hex(int fd);

// Digest texts match when they have the same length and differ at most in the case of ASCII letters.
bool mismo_sha256(std::string_view a, std::string_view b);

// Exactly 64 hexadecimal characters, either case.
bool es_sha256_hex(std::string_view texto);
// The same in lower case only, as a digest is written where it is compared byte for byte.
bool es_sha256_minusculas(std::string_view texto);

} // namespace vq
