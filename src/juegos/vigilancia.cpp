/*
 * Keeps the ids of running games, holding one turn of `ocupacion_` while there are some, and
 * counts watchers so that closing can wait for them. A watcher polls its process and, at its end,
 * hands over to `fin_de_juego`, which takes the game out of the shared records and reports it. The
 * ids and the turn have one mutex; the watcher count and the closing flag have another.
 */
#include "juegos/vigilancia.h"

#include "core/hilos.h"

namespace vq {

bool Running::insertar(const std::string& game_id) {
  std::lock_guard b(mutex_);
  if (!ids_.insert(game_id).second) return false;
  // Only the first id takes the turn: a second game adds none, and `quitar` releases it with the
  // last id.
  if (ids_.size() == 1 && ocupacion_) turno_ = ocupacion_->tomar();
  return true;
}

void Running::quitar(const std::string& game_id) {
  std::lock_guard b(mutex_);
  if (ids_.erase(game_id) > 0 && ids_.empty()) turno_.soltar();
}

bool Running::vacio() const {
  std::lock_guard b(mutex_);
  return ids_.empty();
}

bool Running::contiene(const std::string& game_id) const {
  std::lock_guard b(mutex_);
  return ids_.contains(game_id);
}

void Running::vigilante_empieza() {
  std::lock_guard b(mutex_vigilantes_);
  ++vigilantes_;
}

void Running::vigilante_termina() {
  std::lock_guard b(mutex_vigilantes_);
  if (--vigilantes_ == 0) sin_vigilantes_.notify_all();
}

bool Running::cerrando() const {
  std::lock_guard b(mutex_vigilantes_);
  return cerrando_;
}

void Running::cerrar(std::chrono::milliseconds limite) {
  {
    // Set before the games are ended, so watchers that see them die already find the flag and send
    // no event.
    std::lock_guard b(mutex_vigilantes_);
    cerrando_ = true;
  }
  procesos_->terminar_todos();
  std::unique_lock b(mutex_vigilantes_);
  sin_vigilantes_.wait_for(b, limite, [&] { return vigilantes_ == 0; });
}

void fin_de_juego(const JuegoVigilado& juego, std::optional<std::int32_t> codigo) {
  if (juego.cerrar_sesion) juego.cerrar_sesion();
  juego.running->quitar(juego.game_id);
  juego.carpetas->quitar(juego.game_id);
  auto transcurrido = std::chrono::steady_clock::now() - juego.inicio;
  // Whole seconds, cut down: 59.9 s gives 59. The floor of zero keeps a negative value from
  // turning huge in the unsigned cast.
  auto segundos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(transcurrido).count());
  if (juego.running->cerrando()) return; // games ended by the launcher's own end are not reported
  juego.app->emitir("game-exited", Json{{"gameId", juego.game_id},
                                        {"code", codigo ? Json(*codigo) : Json(nullptr)},
                                        {"seconds", static_cast<std::uint64_t>(segundos)}});
}

void vigilar_pid(JuegoVigilado juego, std::unique_ptr<plataforma::ProcesoAjeno> proceso) {
  // Counted before the thread exists, so `cerrar` cannot miss it; every path out must call
  // `vigilante_termina` once.
  juego.running->vigilante_empieza();
  std::shared_ptr<plataforma::ProcesoAjeno> compartido = std::move(proceso);
  auto vigilante = hilo_nuevo([juego, compartido]() mutable {
    // The seconds reported count from here, when the watch begins.
    juego.inicio = std::chrono::steady_clock::now();
    // Short waits on the process handle: its end is seen at once, and the launcher's end soon.
    while (!compartido->termino(std::chrono::milliseconds(250)))
      if (juego.running->cerrando()) return juego.running->vigilante_termina();
    fin_de_juego(juego, std::nullopt);
    juego.running->vigilante_termina();
  });
  if (vigilante) return vigilante->detach();
  // Unwatched, it would stay "running" for the whole run: report it ended instead.
  fin_de_juego(juego, std::nullopt);
  juego.running->vigilante_termina();
}

} // namespace vq
