#pragma once
// The running game's own sound, for clips: only the streams of the game's process tree, taken from the
// sound server (PulseAudio, or PipeWire's PulseAudio server). Each stream is recorded alone from the monitor
// of the output it plays on, wherever the player sends it; nothing is moved, so the player hears the game
// as before.
// 48 kHz, 2 channels, 16-bit signed little-endian, interleaved; one frame is 4 bytes.
#include "core/resultado.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace vq::medios {

inline constexpr std::size_t kBytesCuadroAudio = 4;
// The newest two seconds are kept for the recorder to take.
inline constexpr std::size_t kLimiteAudio = 384'000;

struct CompartidoAudio;
struct Montaje;

class AudioJuego {
public:
  AudioJuego(std::shared_ptr<Montaje> montaje, std::shared_ptr<CompartidoAudio> compartido);
  AudioJuego(const AudioJuego&) = delete;
  AudioJuego& operator=(const AudioJuego&) = delete;
  // Leaves the capture; the last one of all waits for the set-up to end.
  ~AudioJuego();

private:
  friend std::vector<std::uint8_t> audio_juego_tomar(AudioJuego& audio);
  std::shared_ptr<Montaje> montaje_;
  std::shared_ptr<CompartidoAudio> compartido_;
};

// Starts capturing what the process `pid` and its descendants play, now and later. The sound server is set up
// once for all the captures: a capture of a game already heard (`pid` in the tree of one of its captures) shares
// its recordings and gets the same sound from then on; a capture of another game gets that game's sound alone,
// and the first game's captures keep theirs. Blocks at most 3 s, whatever the set-up waits for (an earlier
// capture still ending, the start-up repair, a server that does not answer): past that the capture is refused
// with "El audio del juego no respondió" and the set-up it started ends by itself.
// `carpeta_datos` is where an earlier launcher kept the record of the streams it moved, repaired first.
// No sound server is an error; a game that plays nothing gives nothing.
Resultado<std::unique_ptr<AudioJuego>> audio_juego_iniciar(std::uint32_t pid,
                                                           const std::filesystem::path& carpeta_datos);

// Every whole frame captured and not yet taken, oldest first.
std::vector<std::uint8_t> audio_juego_tomar(AudioJuego& audio);

// Puts back the streams and removes the sink that an earlier launcher, which moved the game's streams to a
// sink of its own, left behind when it ended without stopping its capture. Nothing to do, or no sound
// server, is success.
Hecho audio_juego_reparar(const std::filesystem::path& carpeta_datos);

} // namespace vq::medios
