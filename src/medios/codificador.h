#pragma once
// The video encoder of clips and replay segments: what the recorder asks of it, and the real one (H.264,
// AAC and MP4 through the FFmpeg libraries).
#include "core/resultado.h"
#include "platform/ventanas.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace vq {

using plataforma::CuadroGrabado;

// The sound the recorder hands over: 48 kHz, signed 16-bit, stereo interleaved; 4 bytes a sample frame.
inline constexpr std::uint32_t muestras_por_segundo = 48'000;
inline constexpr std::uint32_t bytes_por_muestra = 4;

struct Tamano {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  bool operator==(const Tamano&) const = default;
};

// The picture written for a source of that size: fitted into 1920 × 1080 (1080 × 1920 when taller
// than wide), never enlarged, both sides even and at least 2.
Tamano tamano_salida(std::uint32_t ancho, std::uint32_t alto);

class Codificador {
public:
  virtual ~Codificador() = default;
  // Stamped with its capture time minus the first frame's. A frame of another size than the source is
  // laid top-left on opaque black at the source size. A failure of the background work since the last
  // call is returned here. Never waits for the encoding of earlier frames.
  virtual Hecho enviar_cuadro(const CuadroGrabado& cuadro) = 0;
  // Whole sample frames, laid end to end after those sent before. Refused without an audio stream.
  virtual Hecho enviar_audio(std::span<const std::uint8_t> pcm) = 0;
  // Ends both streams and waits until the file is complete. Dropping an encoder without it is allowed:
  // its file stays unfinished.
  virtual Hecho finalizar() = 0;
  // Frames left out so far because the encoding had fallen behind.
  virtual std::uint64_t descartados() const = 0;
};

// Creates (or replaces) the file at `ruta` for frames of `ancho` × `alto`, with an audio stream only
// when `con_audio`. Called from any thread; each encoder is used by one thread at a time.
using FabricaCodificador =
    std::function<Resultado<std::unique_ptr<Codificador>>(std::uint32_t ancho, std::uint32_t alto,
                                                          const std::filesystem::path& ruta, bool con_audio)>;

// The real encoder: libx264 at 8 Mbit/s and 60/1, AAC 160 kbit/s 48 kHz stereo, MP4. Frames are encoded
// on a thread of its own behind a short queue.
Resultado<std::unique_ptr<Codificador>> crear_codificador_mp4(std::uint32_t ancho, std::uint32_t alto,
                                                              const std::filesystem::path& ruta, bool con_audio);

} // namespace vq
