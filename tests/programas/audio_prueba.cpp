// Holds a capture of a game's sound until it is killed, as a launcher that dies while recording would.
// Arguments: the game's process id, the data folder, and optionally how many captures of it to start (all
// but the last end again before the report, as a clip that ended while the replay buffer runs). Writes
// "listo" once the capture runs, "fallo: ..." when one could not start.
#include "medios/audio_juego.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const int cuantas = argc == 4 ? std::stoi(argv[3]) : 1;
  std::unique_ptr<vq::medios::AudioJuego> ultima;
  for (int i = 0; i < cuantas; ++i) {
    auto audio = vq::medios::audio_juego_iniciar(static_cast<std::uint32_t>(std::stoul(argv[1])), argv[2]);
    if (!audio) {
      std::printf("fallo: %s\n", audio.error().texto.c_str());
      return 1;
    }
    ultima = std::move(*audio);
  }
  std::printf("listo\n");
  std::fflush(stdout);
  for (;;) pause();
}
