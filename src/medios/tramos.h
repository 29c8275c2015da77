#pragma once
// The replay buffer's MP4 segments: joined into one clip without re-encoding, and a file's video length
// and picture size.
#include "core/resultado.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace vq::medios {

// Joins the segments, oldest first, into `salida` and returns the joined video's length in milliseconds.
// The output is created once the first segment has been read and is never removed here, not even after a
// failure: the caller removes it.
Resultado<std::uint32_t> unir_tramos(std::span<const std::filesystem::path> tramos,
                                     const std::filesystem::path& salida);

struct DatosVideo {
  std::uint32_t ms = 0;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// The first video track's length (truncated, never rounded up) and picture size.
Resultado<DatosVideo> duracion_mp4(const std::filesystem::path& ruta);

} // namespace vq::medios
