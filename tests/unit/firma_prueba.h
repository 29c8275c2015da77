/*
 * Builds key and signature fixtures on top of OpenSSL. clave_nueva returns an owning handle, and
 * its raw pointer feeds publica, firmar and the two minisign builders. Those builders stack the
 * helpers: an optional digest, a raw signature, base64 per line, then base64 over the finished
 * text.
 */
#pragma once
// Ed25519 keys and signatures made at test time, and base64 written as the platform writes it.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vq::prueba {

// Bits collect in acumulado and leave six at a time. The byte 0x4D gives 19, 'T', and leaves two
// bits, which become 16, 'Q', so the result is "TQ==" or, with url, "TQ".
inline std::string base64(std::string_view bytes, bool url) {
  const char* alfabeto = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texto;
  std::uint32_t acumulado = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    acumulado = (acumulado << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      texto.push_back(alfabeto[(acumulado >> bits) & 0x3F]);
    }
  }
  // Two or four leftover bits are filled with zeros on the right to make a last character.
  if (bits > 0) texto.push_back(alfabeto[(acumulado << (6 - bits)) & 0x3F]);
  while (!url && texto.size() % 4 != 0) texto.push_back('=');
  return texto;
}
inline std::string b64url(std::string_view b) { return base64(b, true); }

using Clave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline Clave clave_nueva() {
  EVP_PKEY* k = nullptr;
  auto* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_keygen(ctx, &k);
  EVP_PKEY_CTX_free(ctx);
  return Clave(k, EVP_PKEY_free);
}

inline std::string publica(EVP_PKEY* k) {
  std::string b(32, '\0');
  // In: the room in the buffer; out: the bytes written, 32 for a raw Ed25519 public key.
  std::size_t n = b.size();
  EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(b.data()), &n);
  return base64(b, false);
}

inline std::string firmar(EVP_PKEY* k, std::string_view mensaje) {
  std::string firma(64, '\0');
  std::size_t n = firma.size();
  auto* md = EVP_MD_CTX_new();
  // No digest is named because Ed25519 hashes inside the algorithm, which also requires the
  // one-shot EVP_DigestSign.
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k);
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(firma.data()), &n,
                 reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size());
  EVP_MD_CTX_free(md);
  return firma;
}

// The signing tool's text forms (minisign): a key configured as the base64 of its two lines, a package's
// signature served as the base64 of its four.
inline const std::string kIdPrueba = std::string("\x0f\x4f\x35\xd9\xb0\x8e\x73\xc6", 8);

inline std::string blake2b512(std::string_view datos) {
  std::string d(64, '\0');
  unsigned int n = 0;
  auto* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_blake2b512(), nullptr);
  EVP_DigestUpdate(md, datos.data(), datos.size());
  EVP_DigestFinal_ex(md, reinterpret_cast<unsigned char*>(d.data()), &n);
  EVP_MD_CTX_free(md);
  return d;
}

inline std::string clave_minisign(EVP_PKEY* k, const std::string& id = kIdPrueba) {
  std::string b(32, '\0');
  std::size_t n = b.size();
  EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(b.data()), &n);
  // The inner line encodes 2 + 8 + 32 = 42 bytes, so 56 characters without padding. The comment
  // line is fixed text and does not follow id.
  return base64("untrusted comment: minisign public key: 0123456789ABCDEF\n" + base64("Ed" + id + b, false) + "\n",
                false);
}

struct OpcionesFirma {
  // True signs the BLAKE2b-512 digest and tags the line "ED"; false signs the package bytes and
  // tags it "Ed".
  bool sobre_digesto = true;
  std::string id = kIdPrueba;
  std::string comentario = "timestamp:1790000000\tfile:Velquora.AppImage";
  // The trusted comment the global signature was made over, when another than the one shown.
  std::optional<std::string> comentario_firmado;
};

inline std::string firma_minisign(EVP_PKEY* k, std::string_view paquete, const OpcionesFirma& o = {}) {
  auto firma = firmar(k, o.sobre_digesto ? blake2b512(paquete) : std::string(paquete));
  // The global signature covers the 64 raw signature bytes followed by the comment text, without
  // its "trusted comment: " label. Setting comentario_firmado makes it disagree with the comment
  // shown.
  auto global = firmar(k, firma + o.comentario_firmado.value_or(o.comentario));
  return base64("untrusted comment: signature from minisign secret key\n" +
                    base64(std::string(o.sobre_digesto ? "ED" : "Ed") + o.id + firma, false) +
                    "\ntrusted comment: " + o.comentario + "\n" + base64(global, false) + "\n",
                false);
}

} // namespace vq::prueba
