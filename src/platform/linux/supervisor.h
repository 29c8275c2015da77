#pragma once
// Every game runs under a supervisor of its own: a small program beside the launcher
// (`velquora_supervisor`) that forks the game, adopts whatever the game leaves behind (it is their
// subreaper), and kills all of it when the launcher asks or ends. The launcher reaches it only through a
// socket, never by a process number.
#include "core/resultado.h"
#include "platform/procesos.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace vq::plataforma {

struct Supervisado {
  int canal; // the launcher's end of the socket
  pid_t juego;
};

// Where the supervisor program is: beside the launcher's own executable.
std::filesystem::path programa_supervisor();

// Starts the supervisor and its game; returns once the game has been exec'd. The error is the system's
// text.
Resultado<Supervisado> supervisar(const Arranque& arranque);

// Blocks until the game itself ends: its exit status, or minus the signal that ended it; none when the
// supervisor vanished first.
std::optional<std::int32_t> fin_del_juego(int canal);

// Asks the supervisor to end everything of its game.
void pedir_fin(int canal);

// Asks every supervisor started here that still lives to end everything of its game.
void terminar_supervisados();

} // namespace vq::plataforma
