#include "medios/grabacion.h"

#include "core/hilos.h"

#include "core/rutas.h"
#include "medios/marca.h"
#include "medios/pantalla.h"
#include "medios/registro.h"
#include "medios/sesion.h"

#include <cerrno>
#include <cstdio>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClipEnCurso = "Ya se está grabando un clip";
constexpr const char* kSinBuffer = "Activá \"Guardar los últimos 30 s\" en Ajustes → Capturas";
constexpr const char* kNadaGrabado = "Todavía no hay nada grabado";
constexpr const char* kBufferCortado = "La grabación de los últimos 30 s se cortó: ya no se puede guardar";

std::string texto_ajeno(const std::string& carpeta) {
  return "La carpeta " + carpeta + " no es de Velquora Games: los últimos 30 s no se graban";
}
std::string texto_sin_vaciar(const std::string& carpeta, const std::string& error) {
  return "No se pudo vaciar la carpeta " + carpeta + " de los últimos 30 s: " + error;
}
constexpr float kEdadParaGuardar = 2.0f;

struct Ranura {
  std::mutex& mutex;
  std::optional<Grabacion>& grabacion;
  Capturas::Inicio& inicio;
};

Ranura ranura(Capturas& c, bool es_buffer) {
  if (es_buffer) return {c.mutex_buffer, c.grabacion_buffer, c.iniciando_buffer};
  return {c.mutex_clip, c.grabacion_clip, c.iniciando_clip};
}

// Under the slot's lock: the recording leaves its slot for good. A buffer's stop is counted from here until
// its capture has ended, so a start that comes meanwhile waits before it touches the work folder.
Grabacion sacar(Capturas& c, Ranura r, bool es_buffer) {
  auto g = std::move(*r.grabacion);
  r.grabacion.reset();
  if (es_buffer) {
    std::lock_guard p(c.mutex_paradas);
    ++c.paradas_buffer;
  }
  return g;
}

// After `sacar`: the recorder is told to stop, given its time, and its capture ended.
void terminar(Capturas& c, Grabacion g, bool es_buffer) {
  g.control->detener = true;
  parar_captura(std::move(g.sesion_captura), c.espera_parada);
  if (es_buffer) {
    std::lock_guard p(c.mutex_paradas);
    --c.paradas_buffer;
    c.sin_paradas.notify_all();
  }
}

// The slot as one start holds it, from the check to the store; let go on every way out.
class Reserva {
public:
  Reserva(Capturas& c, bool es_buffer) : c_(c), es_buffer_(es_buffer) {}
  Reserva(const Reserva&) = delete;
  Reserva& operator=(const Reserva&) = delete;
  ~Reserva() {
    if (!activa_) return;
    auto r = ranura(c_, es_buffer_);
    std::lock_guard b(r.mutex);
    r.inicio = {};
  }
  // Under the slot's lock.
  void tomar(Ranura r) {
    r.inicio = {true, false};
    activa_ = true;
  }
  // A start that failed, unless a stop cancelled it: true when its failure is to be told.
  bool fallar() {
    auto r = ranura(c_, es_buffer_);
    std::lock_guard b(r.mutex);
    return !r.inicio.cancelado;
  }
  // Stores the recording; false when a stop came meanwhile, and the recording has been ended here instead.
  bool guardar(Grabacion g) {
    auto r = ranura(c_, es_buffer_);
    std::optional<Grabacion> cancelada;
    {
      std::lock_guard b(r.mutex);
      activa_ = false;
      const bool cancelado = r.inicio.cancelado;
      r.inicio = {};
      r.grabacion = std::move(g);
      if (cancelado) cancelada = sacar(c_, r, es_buffer_);
    }
    if (!cancelada) return true;
    terminar(c_, std::move(*cancelada), es_buffer_);
    return false;
  }

private:
  Capturas& c_;
  bool es_buffer_;
  bool activa_ = false;
};

Resultado<Capturas*> capturas(Aplicacion& app) {
  auto* c = app.estado<Capturas>();
  if (!c) return fallo(Clase::Ausente, "capture state missing");
  return c;
}

// Why a start of the buffer failed, as the save answers it; the folder when its name is held by something not the
// launcher's.
struct FalloBuffer {
  std::string texto;
  std::optional<std::string> ajena;
};

// The buffer's work folder, empty and marked. One whose name something not the launcher's holds stays as it is: the
// buffer then does not run, and the page hears why.
std::expected<fs::path, FalloBuffer> preparar_carpeta_buffer(const Aplicacion& app) {
  const auto del_sistema = [](const Error& e) { return std::unexpected(FalloBuffer{e.texto, std::nullopt}); };
  auto raiz = raiz_capturas(app.rutas());
  if (raiz.empty()) return std::unexpected(FalloBuffer{"unknown path", std::nullopt});
  auto carpeta = raiz / "_buffer";
  // Segments of an earlier run are never joined with this one's; an earlier launcher's folder of segments and joins
  // alone, made before folders were marked, goes too. The root may be a folder of the user's, whose own "_buffer"
  // stays.
  auto vaciada = quitar_carpeta_marcada(carpeta, es_archivo_del_buffer);
  std::error_code ec;
  fs::create_directories(raiz, ec);
  if (ec) return del_sistema(error_so(ec.value()));
  if (!fs::create_directory(carpeta, ec)) {
    if (ec && ec.value() != EEXIST) return del_sistema(error_so(ec.value()));
    // The launcher's own, which it could not clear: the user can free what was refused.
    if (!vaciada)
      return std::unexpected(FalloBuffer{texto_sin_vaciar(carpeta.string(), vaciada.error().texto), std::nullopt});
    // Whatever else still has the name (a folder, a file, a link) is not the launcher's.
    return std::unexpected(FalloBuffer{texto_ajeno(carpeta.string()), carpeta.string()});
  }
  if (auto marcada = marcar_carpeta(carpeta); !marcada) {
    fs::remove(carpeta, ec);
    return del_sistema(marcada.error());
  }
  return carpeta;
}

// The start of the buffer past its reservation.
std::expected<Grabacion, FalloBuffer> arrancar_buffer(Aplicacion& app, plataforma::Ventanas& ventanas, Capturas& c) {
  const auto del_sistema = [](const Error& e) { return std::unexpected(FalloBuffer{e.texto, std::nullopt}); };
  auto objetivo = buscar_ventana_juego(app, ventanas);
  if (!objetivo) return del_sistema(objetivo.error());
  {
    std::unique_lock p(c.mutex_paradas);
    c.sin_paradas.wait(p, [&] { return c.paradas_buffer == 0; });
  }
  auto carpeta = preparar_carpeta_buffer(app);
  if (!carpeta) return std::unexpected(std::move(carpeta.error()));
  auto control = std::make_shared<ControlGrabacion>();
  auto sesion = iniciar_grabacion(app, ventanas, objetivo->ventana, objetivo->juego, std::move(*carpeta), control,
                                  ModoGrabacion::buffer);
  if (!sesion) return del_sistema(sesion.error());
  return Grabacion{std::move(objetivo->juego), std::chrono::steady_clock::now(), std::move(control),
                   std::move(*sesion)};
}

} // namespace

Resultado<bool> iniciar_clip(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto* c = VQ_TRY(capturas(app));
  Reserva reserva(*c, false);
  {
    auto r = ranura(*c, false);
    std::lock_guard b(r.mutex);
    if (r.grabacion || r.inicio.en_curso) return fallo(kClipEnCurso);
    reserva.tomar(r);
  }
  auto objetivo = VQ_TRY(buscar_ventana_juego(app, ventanas));
  auto carpeta = VQ_TRY(carpeta_juego(app, objetivo.juego));
  auto control = std::make_shared<ControlGrabacion>();
  auto sesion = VQ_TRY(iniciar_grabacion(app, ventanas, objetivo.ventana, objetivo.juego, std::move(carpeta), control,
                                         ModoGrabacion::clip));
  Grabacion g{std::move(objetivo.juego), std::chrono::steady_clock::now(), std::move(control), std::move(sesion)};
  if (!reserva.guardar(std::move(g))) return false;
  emitir_capturas(app, "clip-iniciado", Json{{"maxSegundos", 60.0}});
  return true;
}

Hecho iniciar_buffer(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto* c = VQ_TRY(capturas(app));
  Reserva reserva(*c, true);
  std::optional<Grabacion> muerta;
  {
    auto r = ranura(*c, true);
    std::lock_guard b(r.mutex);
    if (r.inicio.en_curso) return {};
    if (r.grabacion) {
      if (!r.grabacion->control->terminado) return {};
      muerta = sacar(*c, r, true);
    }
    reserva.tomar(r);
    // Pending again: a save meanwhile is told there is nothing yet.
    c->fallo_buffer.reset();
  }
  if (muerta) terminar(*c, std::move(*muerta), true);
  auto g = arrancar_buffer(app, ventanas, *c);
  if (!g) {
    // The buffer does not run: the page hears why, and every save answers it until a start succeeds.
    if (reserva.fallar()) {
      auto& f = g.error();
      std::fprintf(stderr, "Velquora Games: %s\n", f.texto.c_str());
      {
        std::lock_guard b(c->mutex_buffer);
        c->fallo_buffer = f.texto;
      }
      Json datos{{"activo", false}};
      if (f.ajena) datos["carpeta"] = *f.ajena;
      datos["error"] = f.texto;
      emitir_capturas(app, "buffer", datos);
    }
    return fallo(std::move(g.error().texto));
  }
  if (reserva.guardar(std::move(*g))) emitir_capturas(app, "buffer", Json{{"activo", true}});
  return {};
}

namespace {

// Empties the slot, cancelling a start in progress; the recording it held, if any.
std::optional<Grabacion> vaciar(Capturas& c, bool es_buffer) {
  auto r = ranura(c, es_buffer);
  std::lock_guard b(r.mutex);
  if (r.inicio.en_curso) r.inicio.cancelado = true;
  if (!r.grabacion) return std::nullopt;
  return sacar(c, r, es_buffer);
}

} // namespace

void detener_grabacion(Aplicacion& app, bool es_buffer) {
  auto* c = app.estado<Capturas>();
  if (!c) return;
  if (auto g = vaciar(*c, es_buffer)) terminar(*c, std::move(*g), es_buffer);
}

void detener_grabaciones(Aplicacion& app) {
  auto buffer = hilo_nuevo([&app] { detener_grabacion(app, true); });
  detener_grabacion(app, false);
  if (buffer) buffer->join();
  else detener_grabacion(app, true);
}

void detener_grabacion_aparte(Aplicacion& app, bool es_buffer) {
  auto* c = app.estado<Capturas>();
  if (!c) return;
  auto vaciada = vaciar(*c, es_buffer);
  if (!vaciada) return;
  auto g = std::make_shared<Grabacion>(std::move(*vaciada));
  // Told at once, so the recorder stops taking frames now; only the wait goes elsewhere.
  g->control->detener = true;
  auto esperar = [c, g, es_buffer] { terminar(*c, std::move(*g), es_buffer); };
  if (!app.runtime().bloqueante(esperar)) esperar();
}

void iniciar_buffer_diferido(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto* c = app.estado<Capturas>();
  if (!c) return;
  {
    // A failure of an earlier game's start is not this one's.
    std::lock_guard b(c->mutex_buffer);
    c->fallo_buffer.reset();
  }
  app.runtime().despues(c->espera_buffer, [&app, &ventanas] {
    (void)app.runtime().bloqueante([&app, &ventanas] {
      auto* c = app.estado<Capturas>();
      // Looked at again after the wait: a switch turned off meanwhile is the user's choice, and a buffer
      // started after the last game ended would have no game end left to stop it.
      if (!c || !c->buffer_habilitado || !hay_juegos(*c)) return;
      (void)iniciar_buffer(app, ventanas);
      // The switch or the last game may have gone while it started, and that stop found nothing to stop.
      if (!c->buffer_habilitado || !hay_juegos(*c)) detener_grabacion_aparte(app, true);
    });
  });
}

Hecho buffer_guardar(Capturas& c, std::chrono::steady_clock::time_point ahora) {
  std::lock_guard b(c.mutex_buffer);
  if (!c.grabacion_buffer) {
    // With the switch on, the buffer either failed to start, and why is kept, or has not started yet (it starts a
    // few seconds after the game): "switch it on" would send the user to a switch that is on.
    if (!c.buffer_habilitado) return fallo(kSinBuffer);
    if (c.fallo_buffer) return fallo(*c.fallo_buffer);
    return fallo(kNadaGrabado);
  }
  // A buffer whose window closed or whose recorder failed would take the request and save nothing.
  if (c.grabacion_buffer->control->terminado) return fallo(kBufferCortado);
  if (edad(*c.grabacion_buffer, ahora) < kEdadParaGuardar) return fallo(kNadaGrabado);
  auto& control = *c.grabacion_buffer->control;
  control.guardar = true;
  // Ended since the look above, before it took the request: nothing would ever make the save.
  if (control.terminado && control.guardar.exchange(false)) return fallo(kBufferCortado);
  return {};
}

void registrar_grabacion(TablaComandos& t, plataforma::Ventanas& ventanas) {
  // On the blocking pool: a start waits for the window system and the sound server, a stop for the capture.
  t.agregar(
      comando("clip_alternar", Modo::TareaBloqueante, [&ventanas](Aplicacion& app, Capturas& c) -> Resultado<bool> {
        bool grabando;
        {
          std::lock_guard b(c.mutex_clip);
          grabando = c.grabacion_clip.has_value();
        }
        if (grabando) {
          detener_grabacion(app, false);
          return false;
        }
        return iniciar_clip(app, ventanas);
      }));
  t.agregar(comando("buffer_guardar", Modo::Tarea, [](Capturas& c) { return buffer_guardar(c); }));
}

} // namespace vq
