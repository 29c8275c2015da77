#pragma once
// The folder of every game that runs now: filled when a game is launched or attached, emptied by its
// watcher. Capture and screen share read it to tell a game's window by its process image.
#include "core/aplicacion.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace vq {

class CarpetasJuegos {
public:
  using Mapa = std::map<std::string, std::filesystem::path>;

  // Replaces the folder of an id already present.
  void insertar(const std::string& game_id, std::filesystem::path carpeta) {
    std::lock_guard b(mutex_);
    mapa_.insert_or_assign(game_id, std::move(carpeta));
  }
  void quitar(const std::string& game_id) {
    std::lock_guard b(mutex_);
    mapa_.erase(game_id);
  }
  // Runs `mirar` over the map under the lock; keep it short.
  template <class F> auto leer(F&& mirar) const {
    std::lock_guard b(mutex_);
    return mirar(static_cast<const Mapa&>(mapa_));
  }

private:
  mutable std::mutex mutex_;
  Mapa mapa_;
};

inline void iniciar_carpetas_juegos(Aplicacion& app) { app.estados().registrar<CarpetasJuegos>(); }

} // namespace vq
