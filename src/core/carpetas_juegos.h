#pragma once
// The folder of every game that runs now: filled when a game is launched or attached, emptied by its
// watcher. Capture and screen share read it to tell a game's window by its process image.
#include "core/aplicacion.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vq {

class CarpetasJuegos {
public:
  using Mapa = std::map<std::string, std::filesystem::path>;

  // Replaces the folder of an id already present.
  void insertar(const std::string& game_id, std::filesystem::path carpeta) {
    bool hay;
    {
      std::lock_guard b(mutex_);
      mapa_.insert_or_assign(game_id, std::move(carpeta));
      hay = !mapa_.empty();
    }
    avisar(hay);
  }
  void quitar(const std::string& game_id) {
    bool hay;
    {
      std::lock_guard b(mutex_);
      if (mapa_.erase(game_id) == 0) return;
      hay = !mapa_.empty();
    }
    avisar(hay);
  }
  // Called after every game that starts or ends, outside the lock, with whether some game still runs.
  void al_cambiar(std::function<void(bool hay_juegos)> oyente) {
    std::lock_guard b(mutex_oyentes_);
    oyentes_.push_back(std::move(oyente));
  }
  // Runs `mirar` over the map under the lock; keep it short.
  template <class F> auto leer(F&& mirar) const {
    std::lock_guard b(mutex_);
    return mirar(static_cast<const Mapa&>(mapa_));
  }

private:
  void avisar(bool hay) {
    std::vector<std::function<void(bool)>> oyentes;
    {
      std::lock_guard b(mutex_oyentes_);
      oyentes = oyentes_;
    }
    for (auto& o : oyentes) o(hay);
  }

  mutable std::mutex mutex_;
  Mapa mapa_;
  std::mutex mutex_oyentes_;
  std::vector<std::function<void(bool)>> oyentes_;
};

inline void iniciar_carpetas_juegos(Aplicacion& app) { app.estados().registrar<CarpetasJuegos>(); }

} // namespace vq
