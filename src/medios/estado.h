#pragma once
// The capture side's shared state: the capture hotkey as configured and as registered, the slots of
// the running recordings and the switch of the last-30-seconds buffer.
#include "core/comandos.h"
#include "platform/ventanas.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
  // Set by the recorder when a clip ended at its 60 s: its slot is freed whatever the slot's own age says,
  // which started a little later than the recorder's clock.
  std::atomic<bool> al_limite{false};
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
  // Under `mutex_buffer`: why the last start of the buffer failed (its work folder's name held by something not the
  // launcher's, a folder it could not clear or make, no game window, a capture that would not start), which a save
  // answers; none while a start is pending or once one stored its recording.
  std::optional<std::string> fallo_buffer;
  // Set at start, before any game is reported; never changed after.
  VistaOverlay overlay;

  // A start under way in a slot, under that slot's lock: the slot counts as taken, so two starts never both
  // store a recording. A stop that finds only the start cancels it, and the start ends what it made.
  struct Inicio {
    bool en_curso = false;
    bool cancelado = false;
  };
  Inicio iniciando_clip;
  Inicio iniciando_buffer;
  // Buffer stops whose capture has not ended yet: a start waits for them before it clears the work folder
  // that the ending recorder may still be deleting.
  std::mutex mutex_paradas;
  std::condition_variable sin_paradas;
  int paradas_buffer = 0;
  // How long after a game start the buffer starts, and how long a stop gives the recorder to finish by
  // itself; tests shorten them.
  std::chrono::milliseconds espera_buffer = std::chrono::seconds(8);
  std::chrono::milliseconds espera_parada = std::chrono::seconds(10);
};

// Whether a game the page reported as started runs now.
bool hay_juegos(const Capturas& c);

Json estado_capturas(Capturas& c);

void iniciar_estado_capturas(Aplicacion& app, VistaOverlay overlay);
void registrar_estado_capturas(TablaComandos& tabla);

} // namespace vq
