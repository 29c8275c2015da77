#pragma once
// The in-game overlay: its state, its window over the game's monitor, the shortcut that opens and closes it.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "overlay/servicios.h"
#include "platform/atajos.h"
#include "platform/pantallas.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vq {

struct JuegoOverlay {
  std::string gameId;
  std::string titulo;
  std::uint64_t inicio = 0; // ms since the Unix epoch
};
Json a_json(const JuegoOverlay& j);

// The capture side of a game's start and end, handed over at start: called after the list of games changed
// and its lock was let go.
struct GanchosJuego {
  std::function<void()> iniciado;
  std::function<void(bool ninguno_queda)> cerrado;
};

class Overlay {
public:
  using Despues = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using Reloj = std::function<std::uint64_t()>; // ms since the Unix epoch

  // `despues` runs work once after a delay (the runtime's timers when empty); `reloj` tells the time of a
  // game's start (the system clock when empty).
  // The display and shortcut services must outlive the overlay.
  Overlay(std::shared_ptr<ServiciosOverlay> ventana, plataforma::Pantallas& pantallas, plataforma::Atajos& atajos,
          Despues despues = {}, Reloj reloj = {});

  ServiciosOverlay& ventana() { return *ventana_; }
  plataforma::Pantallas& pantallas() { return pantallas_; }
  plataforma::Atajos& atajos() { return atajos_; }
  const Despues& despues() const { return despues_; }
  std::uint64_t ahora() const { return reloj_(); }

  std::mutex mutex_deseado;
  std::string atajo_deseado = "Shift+F7";
  std::mutex mutex_registrado; // held across every call into the shortcut service, never across a wait for the UI
  std::optional<std::string> atajo_registrado;
  std::mutex mutex_juegos;
  std::map<std::string, JuegoOverlay> juegos;
  std::atomic<plataforma::IdVentana> ventana_juego{0};
  std::atomic<std::uint64_t> generacion{0};
  std::atomic<bool> habilitado{true};
  std::atomic<bool> abierto{false};
  // The game the overlay opened over (the UI thread's own): when it ends, the overlay closes.
  std::string juego_abierto;
  // Set before the first game is reported, never changed after.
  GanchosJuego ganchos;

  std::size_t cuantos_juegos();

private:
  std::shared_ptr<ServiciosOverlay> ventana_;
  plataforma::Pantallas& pantallas_;
  plataforma::Atajos& atajos_;
  Despues despues_;
  Reloj reloj_;
};

// On the UI thread: the window, made when missing.
Hecho ventana_overlay(Overlay& o);
// On the UI thread: the window over the whole monitor of `referencia`, else over the primary monitor, else
// where it was.
void ajustar_a_monitor(Overlay& o, plataforma::IdVentana referencia);
// What the overlay cannot be worked over: a game that holds the whole keyboard. Full screen alone is no
// reason on X11: borderless full screen carries the same window state, and the overlay draws over it.
bool pantalla_exclusiva(Overlay& o);
// On the UI thread: what the overlay's shortcut does.
void alternar_overlay(Aplicacion& app, Overlay& o);
// On the UI thread: closes an open overlay; with `devolver_foco`, the game gets the keyboard back.
void cerrar_overlay(Aplicacion& app, Overlay& o, bool devolver_foco);
// Off the UI thread: the wanted shortcut becomes the overlay's while a game runs and the overlay is on;
// otherwise the overlay holds none. The error is "No se pudo registrar {}: {}".
Hecho aplicar_atajo(Aplicacion& app, Overlay& o);
// Releases the overlay's shortcut, unless a game runs with the overlay on by now.
void quitar_atajo(Overlay& o);

void registrar_ventana_overlay(TablaComandos& t);

} // namespace vq
