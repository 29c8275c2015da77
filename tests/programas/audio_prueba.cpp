// Holds a capture of a game's sound until it is killed, as a launcher that dies while recording would.
// Arguments: the game's process id, the data folder. Writes "listo" once the capture runs, "fallo: ..."
// when it could not start.
#include "medios/audio_juego.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto audio = vq::medios::audio_juego_iniciar(static_cast<std::uint32_t>(std::stoul(argv[1])), argv[2]);
  if (!audio) {
    std::printf("fallo: %s\n", audio.error().texto.c_str());
    return 1;
  }
  std::printf("listo\n");
  std::fflush(stdout);
  for (;;) pause();
}
