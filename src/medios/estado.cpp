#include "medios/estado.h"

namespace vq {

float edad(const Grabacion& g, std::chrono::steady_clock::time_point ahora) {
  auto d = ahora - g.inicio;
  auto segundos = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - segundos);
  return static_cast<float>(segundos.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

bool hay_juegos(const Capturas& c) { return c.overlay.hay_juegos && c.overlay.hay_juegos(); }

Json estado_capturas(Capturas& c) {
  std::lock_guard clip(c.mutex_clip);
  std::lock_guard buffer(c.mutex_buffer);
  Json j_clip = nullptr, j_buffer = nullptr;
  if (c.grabacion_clip) {
    std::optional<std::string> error;
    {
      std::lock_guard b(c.grabacion_clip->control->mutex_error);
      error = c.grabacion_clip->control->ultimo_error;
    }
    j_clip = Json{{"error", error ? Json(*error) : Json(nullptr)},
                  {"juego", c.grabacion_clip->juego},
                  {"segundos", edad(*c.grabacion_clip)}};
  }
  if (c.grabacion_buffer)
    j_buffer = Json{{"juego", c.grabacion_buffer->juego}, {"segundos", edad(*c.grabacion_buffer)}};
  Json atajo = nullptr;
  // A registration in progress holds this lock while it waits for the event loop, which may be this
  // thread: the poll then shows no hotkey for a moment instead of blocking every window.
  if (std::unique_lock r(c.mutex_registrado, std::try_to_lock); r.owns_lock() && c.atajo_registrado)
    atajo = *c.atajo_registrado;
  return Json{{"atajo", atajo}, {"buffer", j_buffer}, {"clip", j_clip}};
}

void iniciar_estado_capturas(Aplicacion& app, VistaOverlay overlay) {
  app.estados().registrar<Capturas>().overlay = std::move(overlay);
}

void registrar_estado_capturas(TablaComandos& t) {
  t.agregar(comando("capturas_estado", Modo::Ui, [](Capturas& c) { return estado_capturas(c); }));
}

} // namespace vq
