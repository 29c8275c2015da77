#pragma once
// Ed25519 keys and signatures made at test time, and base64 written as the platform writes it.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vq::prueba {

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
  std::size_t n = b.size();
  EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(b.data()), &n);
  return base64(b, false);
}

inline std::string firmar(EVP_PKEY* k, std::string_view mensaje) {
  std::string firma(64, '\0');
  std::size_t n = firma.size();
  auto* md = EVP_MD_CTX_new();
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k);
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(firma.data()), &n,
                 reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size());
  EVP_MD_CTX_free(md);
  return firma;
}

} // namespace vq::prueba
