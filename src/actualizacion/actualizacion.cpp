#include "actualizacion/actualizacion.h"

#include "actualizacion/actualizador.h"
#include "core/rutas.h"

#include <chrono>

namespace vq {

namespace {

std::uint64_t ahora_ms() {
  auto desde_1970 = std::chrono::system_clock::now().time_since_epoch();
  if (desde_1970.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(desde_1970).count());
}

// The AppImage runtime names the image it mounted; only an absolute path to a file counts.
std::filesystem::path imagen_propia() {
  auto v = entorno_del_proceso("APPIMAGE");
  if (!v || v->empty()) return {};
  std::filesystem::path ruta(*v);
  std::error_code ec;
  if (!ruta.is_absolute() || !std::filesystem::is_regular_file(ruta, ec)) return {};
  return ruta;
}

} // namespace

void iniciar_actualizacion(Aplicacion& app, std::function<bool()> ocupado,
                           std::function<Hecho(const std::filesystem::path&)> relevar) {
  if (!relevar)
    relevar = [](const std::filesystem::path&) -> Hecho { return fallo("este launcher no se puede reiniciar solo"); };
  app.estados().registrar<Actualizador>(EntornoActualizador{
      .ocupado = std::move(ocupado),
      .imagen = imagen_propia,
      .ahora_ms = ahora_ms,
      .relevar = std::move(relevar),
  });
}

void registrar_actualizacion(TablaComandos& t) {
  t.agregar(comando("actualizacion_buscar", Modo::Tarea, [](Aplicacion& app, Actualizador& a) -> Resultado<Json> {
    auto m = VQ_TRY(a.buscar(app.configuracion()));
    if (!m) return Json(nullptr);
    return hallazgo_a_json(*m, app.configuracion().version, a.es_appimage());
  }));
  t.agregar(comando("actualizacion_instalar", Modo::Tarea, [](Aplicacion& app, Actualizador& a) -> Hecho {
    auto emitir = [&app](std::string_view evento, const char* clave, std::uint64_t valor) {
      Json carga{{"evento", evento}};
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
