#pragma once
// What the web engine is started with. `--automation <port>` opens the engine's debugging endpoint on the loopback
// with no secret: whoever runs on this computer could drive the page, and through it every command. Only builds
// made for tests know the flag; no build lets the engine open one through its own switches, and no program the
// launcher starts is told the port (aparte).
#include "core/resultado.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::shell {

#ifdef VELQUORA_AUTOMATIZACION
inline constexpr bool kAutomatizacion = true;
#else
inline constexpr bool kAutomatizacion = false;
#endif

struct Motor {
  std::optional<int> puerto;           // the test endpoint's
  std::vector<std::string> argumentos; // the toolkit's, which it hands on to the engine
  std::string banderas;                // the engine's switches
};

// The engine's own switches for a debugging endpoint, with one dash or two.
bool abre_depuracion(std::string_view argumento);

// From the program's arguments and the engine's switches the environment held, without ours. A port that is not
// one is an error in a build for tests; other builds take the flag and its value for no more than words.
Resultado<Motor> motor_de(const std::vector<std::string>& args, std::string_view banderas_previas,
                          bool con_automatizacion = kAutomatizacion);

} // namespace vq::shell
