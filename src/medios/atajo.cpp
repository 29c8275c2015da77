#include "medios/atajo.h"

#include "core/hilos.h"
#include "medios/grabacion.h"
#include "medios/pantalla.h"

namespace vq {

namespace {

// The name the capture hotkey is held under in the shared shortcut service.
constexpr const char* kNombre = "captura";

// Every press gets its own thread: presses are neither merged nor limited.
void lanzar_captura_atajo(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto hilo = hilo_nuevo([&app, &ventanas] {
    auto item = guardar_captura(app, ventanas);
    if (item) emitir_capturas(app, "captura", item_a_json(*item));
    else emitir_capturas(app, "error", Json(item.error().texto));
  });
  if (hilo) hilo->detach();
  else emitir_capturas(app, "error", Json("No se pudo capturar: " + hilo.error().texto));
}

// Under the lock of `atajo_registrado`; true when something was let go.
bool soltar_registrado(Capturas& c, plataforma::Atajos& atajos) {
  if (!c.atajo_registrado) return false;
  c.atajo_registrado.reset();
  (void)atajos.quitar(kNombre);
  return true;
}

// The capture side is kept ready while the hotkey is held and let go once it is not. Whether it is held is
// read when the work runs, under one lock, so changes queued in any order settle as the hotkey stands.
void ajustar_reserva(Aplicacion& app, plataforma::Ventanas& ventanas) {
  (void)app.runtime().bloqueante([&app, &ventanas] {
    auto* c = app.estado<Capturas>();
    if (!c) return;
    std::lock_guard r(c->mutex_reserva);
    bool tomado;
    {
      std::lock_guard b(c->mutex_registrado);
      tomado = c->atajo_registrado.has_value();
    }
    if (tomado) ventanas.preparar();
    else ventanas.soltar();
  });
}

} // namespace

Hecho registrar_atajo(Aplicacion& app, Capturas& c, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas) {
  std::string deseado;
  {
    std::lock_guard b(c.mutex_deseado);
    deseado = c.atajo_deseado;
  }
  // The service does its work on a thread of its own, so holding this lock across it waits for nobody
  // that could be waiting for us.
  std::lock_guard r(c.mutex_registrado);
  // Decided here, from the games as they stand: a start and an end reported at once, in either order, never
  // leave the hotkey taken with no game, nor released while one runs.
  if (!hay_juegos(c) || deseado.empty()) {
    if (soltar_registrado(c, atajos)) ajustar_reserva(app, ventanas);
    return {};
  }
  if (c.atajo_registrado == deseado) return {};
  const bool habia = soltar_registrado(c, atajos);
  auto hecho = atajos.registrar(kNombre, deseado, [&app, &ventanas] { lanzar_captura_atajo(app, ventanas); });
  if (!hecho) {
    if (habia) ajustar_reserva(app, ventanas);
    return fallo("No se pudo registrar " + deseado + ": " + hecho.error().texto);
  }
  c.atajo_registrado = deseado;
  // The first press should find the capture side ready.
  ajustar_reserva(app, ventanas);
  return {};
}

void capturas_juego_iniciado(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto* c = app.estado<Capturas>();
  auto* atajos = app.estado<plataforma::Atajos>();
  if (!c) return;
  if (atajos) (void)registrar_atajo(app, *c, *atajos, ventanas);
  // The game's window needs a moment to come up; each start asks again, and a buffer already running stays.
  if (c->buffer_habilitado) iniciar_buffer_diferido(app, ventanas);
}

void capturas_juego_cerrado(Aplicacion& app, bool ninguno_queda, plataforma::Ventanas& ventanas) {
  auto* c = app.estado<Capturas>();
  auto* atajos = app.estado<plataforma::Atajos>();
  if (!ninguno_queda || !c) return;
  std::lock_guard r(c->mutex_registrado);
  // A start reported since the end counted no game left keeps the hotkey and the recordings.
  if (hay_juegos(*c)) return;
  if (atajos && soltar_registrado(*c, *atajos)) ajustar_reserva(app, ventanas);
  // The slots are emptied and the recorders told at once; their captures are waited for off this task, so
  // the overlay closes without waiting for a clip to be saved.
  detener_grabacion_aparte(app, true);
  detener_grabacion_aparte(app, false);
}

void registrar_atajo_capturas(TablaComandos& t, plataforma::Ventanas& ventanas) {
  // On the blocking pool: starting the buffer waits for the window system and the sound server.
  t.agregar(comando("capturas_configurar", Modo::TareaBloqueante, claves("atajo", "buffer"),
                    [&ventanas](Aplicacion& app, Capturas& c, plataforma::Atajos& atajos, const std::string& atajo,
                                bool buffer) -> Hecho {
                      {
                        std::lock_guard b(c.mutex_deseado);
                        c.atajo_deseado = atajo;
                      }
                      c.buffer_habilitado = buffer;
                      // With no game running the new hotkey and switch wait for the next start.
                      auto registrado = registrar_atajo(app, c, atajos, ventanas);
                      // The switch is the user's whatever became of the hotkey: a bad key text must not keep
                      // the buffer recording after it was turned off.
                      if (hay_juegos(c)) {
                        if (buffer) (void)iniciar_buffer(app, ventanas);
                        // A switch-off or a last game end during the start found nothing to stop.
                        if (!c.buffer_habilitado || !hay_juegos(c)) detener_grabacion_aparte(app, true);
                      }
                      return registrado;
                    }));
}

} // namespace vq
