#pragma once
// Every game runs under a supervisor of its own: a small process that forks the game, adopts whatever
// the game leaves behind (it is their subreaper), and kills all of it when the launcher asks or ends.
// The launcher reaches it only through a socket, never by a process number.
#include "core/resultado.h"

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace vq::plataforma {

// Turns the game's own process into the game (exec); async-signal-safe only. On failure it writes its
// errno to `aviso` and ends.
using VolverseJuego = void (*)(const void* datos, pid_t supervisor, int aviso);

struct Supervisado {
  int canal; // the launcher's end of the socket
  pid_t juego;
};

// Starts the supervisor and its game; returns once the game has been exec'd. The error is the system's
// text.
Resultado<Supervisado> supervisar(VolverseJuego volverse, const void* datos);

// Blocks until the game itself ends: its exit status, or minus the signal that ended it; none when the
// supervisor vanished first.
std::optional<std::int32_t> fin_del_juego(int canal);

// Asks the supervisor to end everything of its game.
void pedir_fin(int canal);

// Asks every supervisor started here that still lives to end everything of its game.
void terminar_supervisados();

} // namespace vq::plataforma
