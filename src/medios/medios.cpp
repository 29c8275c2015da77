#include "medios/medios.h"

#include "core/reloj.h"
#include "medios/atajo.h"
#include "medios/audio_juego.h"
#include "medios/biblioteca.h"
#include "medios/compartir.h"
#include "medios/compartir_vivo.h"
#include "medios/estado.h"
#include "medios/exportacion_vertical.h"
#include "medios/acabado.h"
#include "medios/grabacion.h"
#include "medios/herramienta_video.h"
#include "medios/pantalla.h"
#include "medios/sesion.h"
#include "medios/subidas.h"
#include "medios/vertical.h"

namespace vq {

void iniciar_medios(Aplicacion& app, VistaOverlay overlay, std::shared_ptr<ServiciosMedios> servicios) {
  iniciar_estado_capturas(app, std::move(overlay));
  if (servicios) app.estados().adoptar<ServiciosMedios>(std::move(servicios));
  // A launcher that quits mid-export leaves a tool running in its own group: end it with us, and wait for the
  // export to unwind, so neither its tool nor its work folder outlives us.
  app.al_terminar([&vertical = app.estados().registrar<Vertical>()] { terminar_exportacion(vertical); });
  app.estados().registrar<MediosGrabador>(medios_del_sistema(app.rutas().datos_app)).acabado = crear_acabado_clips(app);
  iniciar_subidas(app);
  // A share still streaming at quit ends with its capture's thread joined, not cut off mid-frame.
  app.al_terminar(
      [&compartir = app.estados().registrar<Compartir>()] { terminar_compartir(compartir, std::chrono::seconds(3)); });
  // Sound streams a launcher that died while recording left on its sink go back; off the start-up path,
  // since a sound server may take seconds to answer.
  (void)app.runtime().bloqueante([carpeta = app.rutas().datos_app] { (void)medios::audio_juego_reparar(carpeta); });
  // The same for the work files of clips a crash cut short; a clip started meanwhile keeps its own.
  // Nothing else stops the recordings at quit.
  app.al_terminar([&app] { detener_grabaciones(app); });
  // And the work folders of exports it ended during.
  if (auto raiz = raiz_capturas(app.rutas()); !raiz.empty())
    (void)app.runtime().bloqueante([raiz, desde = ahora_ms(), antes = std::filesystem::file_time_type::clock::now()] {
      (void)quitar_clips_sin_terminar(raiz, desde);
      quitar_trabajos_verticales(raiz, antes);
    });
}

void registrar_medios(TablaComandos& tabla) {
  registrar_biblioteca(tabla);
  registrar_estado_capturas(tabla);
  registrar_pantalla(tabla);
  registrar_fuentes_compartir(tabla);
  registrar_subidas(tabla);
  registrar_atajo_capturas(tabla);
  registrar_grabacion(tabla);
  registrar_herramienta_video(tabla);
  registrar_vertical(tabla);
  registrar_compartir_vivo(tabla);
  tabla.agregar(comando_vertical_exportar(pasos_vertical()));
}

} // namespace vq
