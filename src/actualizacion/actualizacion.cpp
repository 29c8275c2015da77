/*
 * Ties the launcher's self-update to the application: one function registers an Actualizador built
 * from callbacks into the app, the other adds the commands that check for a version and install
 * it. The commands only translate between Actualizador and the page, turning a found manifest into
 * JSON and download notices into events.
 */
#include "actualizacion/actualizacion.h"

#include "actualizacion/actualizador.h"
#include "core/rutas.h"

namespace vq {

namespace {

// A manifest the launcher refuses, or a key it cannot use, is an answer the page shows as such, not a
// failed check: the service was reached.
std::optional<Json> rechazo(const Error& e) {
  if (e.clase == Clase::Integridad) return Json{{"rechazo", "manifiesto"}, {"detalle", e.texto}};
  if (e.clase == Clase::Ausente) return Json{{"rechazo", "clave"}, {"detalle", e.texto}};
  return std::nullopt;
}

} // namespace

void iniciar_actualizacion(Aplicacion& app, std::function<Hecho(const std::filesystem::path&)> relevar) {
  if (!relevar)
    relevar = [](const std::filesystem::path&) -> Hecho { return fallo("este launcher no se puede reiniciar solo"); };
  // The `ocupado` callback keeps a reference to `app` and asks it afresh on each call, so `app`
  // must outlive the registered state.
  app.estados().registrar<Actualizador>(EntornoActualizador{
      .ocupado = [&app] { return app.ocupacion().ocupada(); },
      .imagen = [] { return imagen_propia(); },
      .relevar = std::move(relevar),
  });
}

void registrar_actualizacion(TablaComandos& t) {
  t.agregar(comando("actualizacion_buscar", Modo::Tarea, [](Aplicacion& app, Actualizador& a) -> Resultado<Json> {
    auto m = a.buscar(app.configuracion());
    if (!m) {
      if (auto r = rechazo(m.error())) return *r;
      return std::unexpected(m.error());
    }
    // A JSON null means there is nothing newer, which keeps it apart from a `rechazo` object and
    // from a found version.
    if (!*m) return Json(nullptr);
    return hallazgo_a_json(**m, app.configuracion().version, a.es_appimage());
  }));
  t.agregar(comando("actualizacion_instalar", Modo::Tarea, [](Aplicacion& app, Actualizador& a) -> Hecho {
    auto emitir = [&app](std::string_view evento, const char* clave, std::uint64_t valor) {
      Json carga{{"evento", evento}};
      // Started and Progress carry a number under their own key; Finished passes no key, so its
      // payload holds `evento` alone.
      if (clave) carga[clave] = valor;
      app.emitir("actualizacion-progreso", carga);
    };
    return a.instalar(AvisosImagen{
        .empieza = [&](std::uint64_t total) { emitir("Started", "contentLength", total); },
        .avanza = [&](std::uint64_t trozo) { emitir("Progress", "chunkLength", trozo); },
        .termina = [&] { emitir("Finished", nullptr, 0); },
    });
  }));
}

} // namespace vq
