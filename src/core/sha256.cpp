/*
 * Computes SHA-256 digests as hexadecimal text and compares or checks such texts. The constructor
 * readies an OpenSSL context, agregar feeds it any number of pieces and terminar_hex closes it.
 * The file functions drive that sequence over an open descriptor, so a file of any size needs one
 * block of memory.
 */
#include "core/sha256.h"

#include "core/descriptor.h"
#include "core/es.h"
#include "core/texto.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <stdexcept>
#include <vector>

namespace vq {

struct Sha256::Estado {
  EVP_MD_CTX* ctx = nullptr;
  ~Estado() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : estado_(std::make_unique<Estado>()) {
  estado_->ctx = EVP_MD_CTX_new();
  // When this throws, estado_ is already built, so its destructor still frees the context.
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
  return hex_minusculas({resumen, largo});
}

Resultado<std::string> sha256_descriptor_hex(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 sha;
  std::vector<char> bloque(1 << 20);
  // Reads at an explicit offset, so the descriptor's own position plays no part.
  for (std::uint64_t desde = 0;;) {
    auto n = leer_hasta_en(fd, bloque, desde);
    if (!n) return std::unexpected(n.error());
    sha.agregar(bloque.data(), *n);
    desde += *n;
    // A block that is not filled marks the end. A file of exactly 1 MiB fills the first block and
    // takes a second read of 0 bytes, which adds nothing to the digest.
    if (*n < bloque.size()) return sha.terminar_hex();
  }
}

Resultado<std::string> sha256_archivo_hex(const std::filesystem::path& ruta) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valido()) return fallo(texto_errno());
  return sha256_descriptor_hex(fd.get());
}

bool mismo_sha256(std::string_view a, std::string_view b) { return igual_sin_mayusculas(a, b); }

bool es_sha256_hex(std::string_view texto) {
  if (texto.size() != 64) return false;
  for (char c : texto)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool es_sha256_minusculas(std::string_view texto) {
  return es_sha256_hex(texto) && texto.find_first_of("ABCDEF") == std::string_view::npos;
}

} // namespace vq
