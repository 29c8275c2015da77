#pragma once
// Game-file contents for the install tests: reproducible bytes, their digest and their zstd form.
#include "core/sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <zstd.h>

namespace vq::prueba {

inline std::string bytes_de(std::size_t n, unsigned semilla) {
  std::string s(n, '\0');
  std::uint32_t x = semilla * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Stretches of noise between repeated text, so zstd both shrinks it and has real blocks to decode.
inline std::string comprimible(std::size_t n, unsigned semilla) {
  std::string s = bytes_de(n, semilla);
  for (std::size_t i = 0; i < n; ++i)
    if ((i / 4096) % 3 != 0) s[i] = "velquora games "[i % 15];
  return s;
}

inline std::string sha_de(std::string_view s) {
  Sha256 h;
  h.agregar(s.data(), s.size());
  return h.terminar_hex();
}

inline std::string zstd_de(std::string_view s, int nivel = 3) {
  std::string out(ZSTD_compressBound(s.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), nivel));
  return out;
}

} // namespace vq::prueba
