#pragma once
// Pictures for the tests of what turns captured frames into images.
#include <cstdint>
#include <vector>

namespace vq::prueba {

// Packed BGRA of one colour, every pixel (b, g, r, a).
inline std::vector<std::uint8_t> liso(std::uint32_t ancho, std::uint32_t alto, std::uint8_t b, std::uint8_t g,
                                      std::uint8_t r, std::uint8_t a) {
  std::vector<std::uint8_t> p(std::size_t{ancho} * alto * 4);
  for (std::size_t i = 0; i < p.size(); i += 4) {
    p[i] = b;
    p[i + 1] = g;
    p[i + 2] = r;
    p[i + 3] = a;
  }
  return p;
}

} // namespace vq::prueba
