#pragma once
// Small cryptographic helpers shared by components.
#include "core/resultado.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Bytes from the system's cryptographic random source (getrandom); the error is the system's text.
Resultado<std::vector<std::uint8_t>> bytes_aleatorios(std::size_t cantidad);

// Whether two secrets are equal, taking the same time wherever they differ (only their lengths may show).
bool mismo_secreto(std::string_view a, std::string_view b);

// Strict RFC 4648 decoding: the standard alphabet with canonical "=" padding, or (`url`) the URL-safe one
// with none; leftover bits must be zero, so each text has exactly one form.
std::optional<std::string> base64_estricto(std::string_view texto, bool url);
// Standard RFC 4648 base64 with "=" padding.
std::string a_base64(std::string_view bytes);

using ClaveEd25519 = std::array<std::uint8_t, 32>;

// An Ed25519 public key from its standard base64 text (blanks around it allowed); nothing unless it is
// 32 bytes that decode to a point of the curve.
std::optional<ClaveEd25519> clave_ed25519(std::string_view texto);

// Whether `firma` is a valid Ed25519 signature of exactly the bytes of `mensaje`.
bool firma_ed25519_valida(const ClaveEd25519& clave, std::string_view mensaje, std::string_view firma);

// BLAKE2b with a 64-byte digest, fed in pieces: what signatures over large files sign instead of the file.
class Blake2b512 {
public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(Blake2b512&&) noexcept;
  Blake2b512& operator=(Blake2b512&&) noexcept;

  void agregar(std::string_view trozo);
  // The 64 raw bytes; the object is spent afterwards.
  std::string terminar();

private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

} // namespace vq
