/*
 * Brings the games area up through two calls: one prepares its parts on the application, the other
 * adds their commands to the table.
 */
#include "juegos/juegos.h"

#include "juegos/cambios.h"
#include "juegos/canal.h"
#include "core/carpetas_juegos.h"
#include "juegos/descargas.h"
#include "juegos/finalizar.h"
#include "juegos/gestion.h"
#include "juegos/instalacion.h"
#include "juegos/instalados.h"
#include "juegos/lanzamiento.h"
#include "juegos/partidas.h"
#include "juegos/vigilancia.h"
#include "juegos/zip.h"

namespace vq {

void iniciar_juegos(Aplicacion& app) {
  iniciar_descargas(app);
  iniciar_carpetas_en_uso(app);
  iniciar_lanzamiento(app);
  iniciar_carpetas_juegos(app);
  iniciar_canal(app);
}

// The launch_game handler takes the Running state that iniciar_lanzamiento creates, so
// iniciar_juegos has to run before that command is served.
void registrar_juegos(TablaComandos& tabla) {
  registrar_instalados(tabla);
  registrar_descargas(tabla);
  registrar_instalacion(tabla);
  registrar_gestion(tabla);
  registrar_lanzamiento(tabla);
  registrar_canal(tabla);
  registrar_finalizar(tabla);
  registrar_cambios(tabla);
  registrar_zip(tabla);
  registrar_partidas(tabla);
}

} // namespace vq
