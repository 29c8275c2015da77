/*
 * Starts and registers the security area; the pass check needs no startup state.
 */
#include "seguridad/seguridad.h"

#include "seguridad/pase.h"
#include "seguridad/seguro.h"

namespace vq {

void iniciar_seguridad(Aplicacion& app) { iniciar_seguro(app); }

void registrar_seguridad(TablaComandos& tabla) {
  registrar_seguro(tabla);
  registrar_pase(tabla);
}

} // namespace vq
