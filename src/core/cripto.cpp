/*
 * Provides random bytes, secret comparison, base64, Ed25519 signature checks and BLAKE2b-512
 * digests on top of OpenSSL and the kernel's generator. A public key given as text goes through
 * clave_ed25519, which decodes it strictly and verifies that it is a curve point, and the result
 * is what firma_ed25519_valida takes. Malformed input yields false or an empty optional, failed
 * random generation returns an error, and the Blake2b512 constructor throws if the algorithm can't
 * be started.
 */
#include "core/cripto.h"

#include "core/texto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <sys/random.h>

namespace vq {

namespace {

struct LiberarBn {
  void operator()(BIGNUM* n) const { BN_free(n); }
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// RFC 8032 section 5.1.3: the encoded point decompresses (y below p, x² = (y² − 1)/(d·y² + 1) has a root,
// and x = 0 does not come with the sign bit set).
bool punto_valido(const ClaveEd25519& codificado) {
  ClaveEd25519 y_bytes = codificado;
  // The encoding is little-endian, so the top bit of the last byte is bit 255. It carries the sign
  // of x and must be cleared before the rest is read as y.
  bool signo = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;
  std::unique_ptr<BN_CTX, LiberarBn> ctx(BN_CTX_new());
  if (!ctx) return false;
  BN_CTX_start(ctx.get());
  // These numbers belong to the context and are given back by BN_CTX_end, so none is freed singly.
  BIGNUM *p = BN_CTX_get(ctx.get()), *y = BN_CTX_get(ctx.get()), *y2 = BN_CTX_get(ctx.get()),
         *u = BN_CTX_get(ctx.get()), *v = BN_CTX_get(ctx.get()), *d = BN_CTX_get(ctx.get()), *t = BN_CTX_get(ctx.get()),
         *x2 = BN_CTX_get(ctx.get());
  // Testing the last pointer covers them all, since after one BN_CTX_get fails the later ones fail
  // too. p is built as 2^255 − 19, and a y of p or more is refused as a second spelling of a
  // smaller value.
  bool bien = x2 && BN_set_bit(p, 255) && BN_sub_word(p, 19) && BN_lebin2bn(y_bytes.data(), 32, y) && BN_cmp(y, p) < 0;
  // d = −121665 / 121666
  bien = bien && BN_set_word(t, 121666) && BN_mod_inverse(d, t, p, ctx.get()) && BN_mul_word(d, 121665) &&
         BN_nnmod(d, d, p, ctx.get()) && BN_sub(d, p, d);
  // Computes u = y² − 1 and v = d·y² + 1, then x² = u/v. For y = 0 the subtraction gives −1, which
  // BN_nnmod brings back into range as p − 1.
  bien = bien && BN_mod_sqr(y2, y, p, ctx.get()) && BN_copy(u, y2) && BN_sub_word(u, 1) &&
         BN_mod_mul(v, d, y2, p, ctx.get()) && BN_add_word(v, 1) && BN_nnmod(v, v, p, ctx.get()) &&
         BN_mod_inverse(t, v, p, ctx.get()) && BN_nnmod(u, u, p, ctx.get()) && BN_mod_mul(x2, u, t, p, ctx.get());
  if (bien) {
    // Happens for y = 1, for instance, where u is 0. Zero has no negative, so a set sign bit would
    // be a second encoding of the same point.
    if (BN_is_zero(x2)) {
      bien = !signo;
    } else {
      // With a null first argument the root is newly allocated, so it is freed here, unlike the
      // context's numbers. Only its existence matters.
      BIGNUM* raiz = BN_mod_sqrt(nullptr, x2, p, ctx.get());
      bien = raiz != nullptr;
      BN_free(raiz);
    }
  }
  BN_CTX_end(ctx.get());
  ERR_clear_error(); // "not a square" is an answer here, not an error to leave queued
  return bien;
}

} // namespace

Resultado<std::vector<std::uint8_t>> bytes_aleatorios(std::size_t cantidad) {
  std::vector<std::uint8_t> bytes(cantidad);
  std::size_t listos = 0;
  while (listos < cantidad) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes after the bytes already filled. A request for zero bytes never enters it.
    ssize_t n = ::getrandom(bytes.data() + listos, cantidad - listos, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(texto_errno());
    }
    listos += static_cast<std::size_t>(n);
  }
  return bytes;
}

bool mismo_secreto(std::string_view a, std::string_view b) {
  // Sizes must match first because CRYPTO_memcmp reads a.size() bytes from both sides. Its running
  // time doesn't depend on where the contents differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string a_base64(std::string_view bytes) {
  static constexpr char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texto;
  texto.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t stop bytes from 0x80 up being sign-extended over their neighbours.
    // "Man" becomes 0x4D616E, split into 19, 22, 5 and 46, which is "TWFu".
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) texto.push_back(alfabeto[(n >> s) & 63]);
  }
  // One or two bytes are left over, and zero bits fill the last character: "M" gives 19 and 16, so
  // "TQ==".
  if (std::size_t resto = bytes.size() - i; resto > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (resto == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    texto.push_back(alfabeto[(n >> 18) & 63]);
    texto.push_back(alfabeto[(n >> 12) & 63]);
    texto.push_back(resto == 2 ? alfabeto[(n >> 6) & 63] : '=');
    texto.push_back('=');
  }
  return texto;
}

// Strict RFC 4648 decoding: the standard alphabet with canonical "=" padding, or the URL-safe one with
// none; leftover bits of the last character must be zero, so each text has exactly one form.
std::optional<std::string> base64_estricto(std::string_view texto, bool url) {
  std::size_t relleno = 0;
  if (!url) {
    if (texto.size() % 4 != 0) return std::nullopt;
    while (relleno < 2 && relleno < texto.size() && texto[texto.size() - 1 - relleno] == '=') ++relleno;
    texto.remove_suffix(relleno);
  }
  std::size_t resto = texto.size() % 4;
  // A lone final character holds 6 bits, too few for a byte. Padding must also complete the group:
  // one "=" after three characters, two after two. Any further "=" stays in the text and fails in
  // valor.
  if (resto == 1 || (relleno > 0 && resto != 4 - relleno)) return std::nullopt;
  auto valor = [url](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == (url ? '-' : '+')) return 62;
    if (c == (url ? '_' : '/')) return 63;
    return -1;
  };
  std::string bytes;
  std::uint32_t acumulado = 0;
  int bits = 0;
  for (char c : texto) {
    int v = valor(c);
    if (v < 0) return std::nullopt;
    // At most 12 bits are pending after this step, so the 24-bit mask drops only bits already
    // written out.
    acumulado = (acumulado << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((acumulado >> bits) & 0xFF));
    }
  }
  // "TQ==" leaves four zero bits and passes; "TR==" would decode to the same byte but leaves 0001,
  // so it is refused.
  if ((acumulado & ((1u << bits) - 1)) != 0) return std::nullopt;
  return bytes;
}

bool firma_ed25519_valida(const ClaveEd25519& clave, std::string_view mensaje, std::string_view firma) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                                                    clave.data(), clave.size()),
                                                        EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // An empty view may carry a null pointer, so an empty message points at this byte instead, with
  // length 0.
  static const unsigned char vacio = 0;
  auto* datos = mensaje.empty() ? &vacio : reinterpret_cast<const unsigned char*>(mensaje.data());
  // Ed25519 takes no separate digest, hence the null arguments, and verifies the whole message in
  // one call. Comparing with 1 matters because OpenSSL may report errors as negative values, which
  // would otherwise count as true.
  bool bien = k && md && EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, k.get()) == 1 &&
              EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(firma.data()), firma.size(), datos,
                               mensaje.size()) == 1;
  // A failed verification leaves entries in the thread's OpenSSL error queue, where a later call
  // could mistake them for its own.
  ERR_clear_error();
  return bien;
}

std::optional<ClaveEd25519> clave_ed25519(std::string_view texto) {
  // Surrounding blanks are trimmed first because the decoder rejects them. A 32-byte key takes 44
  // characters, the last being "=".
  auto bytes = base64_estricto(recortar(texto), false);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  ClaveEd25519 clave;
  std::copy(bytes->begin(), bytes->end(), clave.begin());
  if (!punto_valido(clave)) return std::nullopt;
  return clave;
}

struct Blake2b512::Estado {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Blake2b512::Blake2b512() : estado_(std::make_unique<Estado>()) {
  if (!estado_->ctx || EVP_DigestInit_ex(estado_->ctx.get(), EVP_blake2b512(), nullptr) != 1)
    throw std::runtime_error("BLAKE2b no disponible");
}
// Defined here, after Estado is complete, because the unique_ptr needs the full type to destroy
// it.
Blake2b512::~Blake2b512() = default;
// A moved-from object has no state left, so it may only be assigned to or destroyed.
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;

// Pieces count as one continuous text: "ab" and then "c" give the digest of "abc".
void Blake2b512::agregar(std::string_view trozo) { EVP_DigestUpdate(estado_->ctx.get(), trozo.data(), trozo.size()); }

// Returns the 64 raw bytes, not hexadecimal text. This finalises the context without restarting
// it, so it is called once, after the last agregar.
std::string Blake2b512::terminar() {
  std::string digesto(64, '\0');
  unsigned int largo = 0;
  EVP_DigestFinal_ex(estado_->ctx.get(), reinterpret_cast<unsigned char*>(digesto.data()), &largo);
  digesto.resize(largo);
  return digesto;
}

} // namespace vq
