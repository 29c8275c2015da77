#pragma once
// JPEG pictures of captured frames: the full image and the thumbnail.
#include "core/resultado.h"

#include <cstdint>
#include <span>
#include <string>

namespace vq {

struct ImagenJpeg {
  std::string bytes;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// The height of a picture scaled down to `ancho_max` (rounded, at least 1); never scaled up.
std::uint32_t alto_reducido(std::uint32_t ancho, std::uint32_t alto, std::uint32_t ancho_max);

// BGRA pixels (alpha ignored) as a baseline JPEG without chroma subsampling. With `limitar`, a picture
// wider than `ancho_max` is first reduced by area averaging to that width, keeping its shape. Fewer
// bytes than ancho × alto × 4 is "Cuadro inválido"; more are accepted.
Resultado<ImagenJpeg> codificar_jpeg(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                     bool limitar, std::uint32_t ancho_max, std::uint8_t calidad);

} // namespace vq
