#pragma once
// Launching games: checks, the game's environment, the group that ends with the launcher, and the
// watchers that report each game's end.
#include "canal.h"
#include "carpetas_juegos.h"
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

// The games that run now: launched ones and attached ones.
class Running {
public:
  explicit Running(plataforma::Procesos& procesos = plataforma::procesos_del_sistema()) : procesos_(&procesos) {}

  bool insertar(const std::string& game_id); // false when it was already there
  void quitar(const std::string& game_id);
  bool contiene(const std::string& game_id) const;

  plataforma::Procesos& procesos() const { return *procesos_; }

  // Watchers are counted so the launcher's end can wait for them, and stay quiet once it has begun.
  void vigilante_empieza();
  void vigilante_termina();
  bool cerrando() const;
  // Ends every launched game and waits (bounded) for the watchers.
  void cerrar(std::chrono::milliseconds limite = std::chrono::seconds(3));

private:
  plataforma::Procesos* procesos_;
  mutable std::mutex mutex_;
  std::set<std::string> ids_;
  mutable std::mutex mutex_vigilantes_;
  std::condition_variable sin_vigilantes_;
  std::size_t vigilantes_ = 0;
  bool cerrando_ = false;
};

// One running game as its watcher knows it.
struct JuegoVigilado {
  Aplicacion* app;
  Running* running;
  Canal* canal;
  CarpetasJuegos* carpetas;
  std::string game_id;
  std::optional<std::string> token; // its channel session, when one was made
  std::chrono::steady_clock::time_point inicio;
};

// What every watcher does once its game has ended: drops the token, then the id from `Running`, then
// from `CarpetasJuegos`, then sends `game-exited` (not while the launcher ends).
void fin_de_juego(const JuegoVigilado& juego, std::optional<std::int32_t> codigo);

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

void iniciar_launch(Aplicacion& app);
void registrar_launch(TablaComandos& tabla);

} // namespace vq
