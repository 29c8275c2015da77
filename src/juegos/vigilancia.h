#pragma once
// The games that run now and the watchers that report each game's end.
#include "core/aplicacion.h"
#include "core/carpetas_juegos.h"
#include "platform/procesos.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vq {

// The games that run now: launched ones and attached ones.
class Running {
public:
  // While any game runs, it holds a turn of `ocupacion` (when given): the launcher does not restart under it.
  explicit Running(plataforma::Procesos& procesos = plataforma::procesos_del_sistema(), Ocupacion* ocupacion = nullptr)
      : procesos_(&procesos), ocupacion_(ocupacion) {}

  bool insertar(const std::string& game_id); // false when it was already there
  void quitar(const std::string& game_id);
  bool contiene(const std::string& game_id) const;
  bool vacio() const;

  plataforma::Procesos& procesos() const { return *procesos_; }

  // Watchers are counted so the launcher's end can wait for them, and stay quiet once it has begun.
  void vigilante_empieza();
  void vigilante_termina();
  bool cerrando() const;
  // Ends every launched game and waits (bounded) for the watchers.
  void cerrar(std::chrono::milliseconds limite = std::chrono::seconds(3));

private:
  plataforma::Procesos* procesos_;
  Ocupacion* ocupacion_;
  mutable std::mutex mutex_;
  std::set<std::string> ids_;
  Ocupacion::Turno turno_;
  mutable std::mutex mutex_vigilantes_;
  std::condition_variable sin_vigilantes_;
  std::size_t vigilantes_ = 0;
  bool cerrando_ = false;
};

// One running game as its watcher knows it.
struct JuegoVigilado {
  Aplicacion* app;
  Running* running;
  CarpetasJuegos* carpetas;
  std::string game_id;
  std::function<void()> cerrar_sesion; // ends its channel session, when one was made
  std::chrono::steady_clock::time_point inicio;
};

// What every watcher does once its game has ended: ends its channel session, then the id from `Running`, then
// from `CarpetasJuegos`, then sends `game-exited` (not while the launcher ends).
void fin_de_juego(const JuegoVigilado& juego, std::optional<std::int32_t> codigo);

// Watches a game started elsewhere through its process handle until it ends or the launcher ends.
void vigilar_pid(JuegoVigilado juego, std::unique_ptr<plataforma::ProcesoAjeno> proceso);

} // namespace vq
