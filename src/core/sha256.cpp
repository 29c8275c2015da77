#include "core/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace vq {

struct Sha256::Estado {
  EVP_MD_CTX* ctx = nullptr;
  ~Estado() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : estado_(std::make_unique<Estado>()) {
  estado_->ctx = EVP_MD_CTX_new();
  if (!estado_->ctx || EVP_DigestInit_ex(estado_->ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 no disponible");
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::agregar(const void* datos, std::size_t largo) { EVP_DigestUpdate(estado_->ctx, datos, largo); }

std::string Sha256::terminar_hex() {
  unsigned char resumen[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  EVP_DigestFinal_ex(estado_->ctx, resumen, &largo);
  static constexpr char digitos[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(largo * 2);
  for (unsigned int i = 0; i < largo; ++i) {
    hex.push_back(digitos[resumen[i] >> 4]);
    hex.push_back(digitos[resumen[i] & 0xF]);
  }
  return hex;
}

Resultado<std::string> sha256_archivo_hex(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallo(texto_errno());
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 sha;
  std::vector<char> bloque(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, bloque.data(), bloque.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fallo(texto_error_so(e));
    }
    if (n == 0) break;
    sha.agregar(bloque.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return sha.terminar_hex();
}

bool mismo_sha256(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

bool es_sha256_hex(std::string_view texto) {
  if (texto.size() != 64) return false;
  for (char c : texto)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

} // namespace vq
