#pragma once
// How juego_cuadros writes each frame's number into its picture, and how a test reads it back from a
// captured or decoded picture: 16 bits as black and white cells across the top of the window, and below
// them the same bits inverted, so a cell pair that does not disagree marks a picture without a number.
// The cells scale with the picture and are large enough to come through H.264 unharmed.
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace vq::prueba::cuadros {

inline constexpr int kBits = 16;

struct Celda {
  int x, y, ancho, alto;
};

// Cell `bit` of row `fila` (0: the bits, 1: inverted) in a picture of ancho × alto.
inline Celda celda(int ancho, int alto, int fila, int bit) {
  const int w = ancho / kBits, h = alto / 8;
  return {bit * w, fila * h, w, h};
}

// Whether that cell is white for `numero`.
inline bool blanca(std::uint32_t numero, int fila, int bit) {
  const bool uno = (numero >> bit) & 1u;
  return fila == 0 ? uno : !uno;
}

// The number in a picture whose brightness (0-255) at (x, y) `luz` gives; none when the picture holds none.
template <class Luz> std::optional<std::uint32_t> leer(int ancho, int alto, Luz luz) {
  auto media = [&](const Celda& c) {
    int suma = 0;
    for (int dy = -2; dy < 2; ++dy)
      for (int dx = -2; dx < 2; ++dx) suma += luz(c.x + c.ancho / 2 + dx, c.y + c.alto / 2 + dy);
    return suma / 16;
  };
  if (ancho / kBits < 8 || alto / 8 < 8) return std::nullopt;
  std::uint32_t numero = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    const int a = media(celda(ancho, alto, 0, bit)), b = media(celda(ancho, alto, 1, bit));
    if (std::abs(a - b) < 64) return std::nullopt;
    if (a > b) numero |= 1u << bit;
  }
  return numero;
}

// Brightness of a BGRA pixel.
inline int luz_bgra(const std::uint8_t* p) { return (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8; }

} // namespace vq::prueba::cuadros
