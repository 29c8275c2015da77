#pragma once
// The capture side's shared state: the capture hotkey as configured and as registered, the slots of
// the running recordings and the switch of the last-30-seconds buffer.
#include "core/comandos.h"
#include "platform/ventanas.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vq {

// Shared by a recording's slot and the recorder on its capture thread.
struct ControlGrabacion {
  std::mutex mutex_error;
  std::optional<std::string> ultimo_error;
  std::atomic<bool> detener{false};
  std::atomic<bool> guardar{false};
  // Set by the recorder once it has finished for good (limit reached, window closed, failure): the slot
  // no longer holds a live recording, whatever its age says.
  std::atomic<bool> terminado{false};
};

struct Grabacion {
  std::string juego;
  std::chrono::steady_clock::time_point inicio;
  std::shared_ptr<ControlGrabacion> control;
  // The running capture whose thread owns the recorder.
  std::unique_ptr<plataforma::CapturaEnCurso> sesion_captura;
};

// Seconds since `inicio`, in single precision as the recorder compares them.
float edad(const Grabacion& g, std::chrono::steady_clock::time_point ahora = std::chrono::steady_clock::now());

// What the capture side learns from the overlay, which it cannot see. Without an overlay: no game, no window.
struct VistaOverlay {
  // Whether a game the page reported as started has not been reported as ended.
  std::function<bool()> hay_juegos;
  // While the overlay is open, the game window it opened over; 0 otherwise.
  std::function<plataforma::IdVentana()> ventana_juego;
};

struct Capturas {
  std::mutex mutex_deseado;
  std::string atajo_deseado;
  // Held across a registration with the shortcut service; the event loop's thread only tries it.
  std::mutex mutex_registrado;
  // Held while the capture side is readied or let go, so the last of those queued sees the games as they stand.
  std::mutex mutex_reserva;
  std::optional<std::string> atajo_registrado;
  std::mutex mutex_clip;
  std::optional<Grabacion> grabacion_clip;
  std::mutex mutex_buffer;
  std::optional<Grabacion> grabacion_buffer;
  std::atomic<bool> buffer_habilitado{false};
  // Set at start, before any game is reported; never changed after.
  VistaOverlay overlay;
};

Json estado_capturas(Capturas& c);

void iniciar_estado_capturas(Aplicacion& app, VistaOverlay overlay);
void registrar_estado_capturas(TablaComandos& tabla);

} // namespace vq
