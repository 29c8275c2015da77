#pragma once
// JPEG pictures of captured frames: the full image and the thumbnail, and the frames of a screen share.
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

// Packed BGRA pixels (alpha ignored) as a baseline JPEG at most `alto_max` high and 16:9 of that wide, never enlarged
// (sides even, at least 2); 4:2:0 below quality 90, else 4:4:4. A frame that keeps its size is encoded from its own
// bytes. Fewer bytes than ancho × alto × 4, or a side of 0, is "Cuadro inválido"; more are accepted. Made for
// many frames a second on few threads: each thread keeps its own encoder and resizer.
Resultado<std::string> codificar_cuadro(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                        std::uint32_t alto_max, std::uint8_t calidad);

} // namespace vq
