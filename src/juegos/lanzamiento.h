#pragma once
// Launching games: checks, the game's environment, the group that ends with the launcher, and the
// watchers that report each game's end.
#include "juegos/canal.h"
#include "core/carpetas_juegos.h"
#include "juegos/vigilancia.h"
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "platform/procesos.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vq {

Hecho validar_argumentos(const std::vector<std::string>& args);

// The launcher's own environment ("NAME=value") with the page's VELQUORA_ variables on top, then the
// channel's two.
std::vector<std::string> entorno_de_juego(const std::vector<std::string>& propio,
                                          const std::map<std::string, std::string>& pagina,
                                          const std::optional<SesionCanal>& sesion);

Resultado<std::uint32_t> launch_game(Aplicacion& app, Running& running, Canal& canal, CarpetasJuegos& carpetas,
                                     const std::string& game_id, const std::string& path,
                                     const std::optional<std::map<std::string, std::string>>& env,
                                     const std::optional<std::vector<std::string>>& args);

void iniciar_lanzamiento(Aplicacion& app);
void registrar_lanzamiento(TablaComandos& tabla);

} // namespace vq
