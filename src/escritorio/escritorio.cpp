/*
 * Passes start-up and command registration on to the parts of the desktop area, and adopts the
 * shell's services into the application's state when they are given.
 */
#include "escritorio/escritorio.h"

#include "escritorio/bandeja.h"
#include "escritorio/notificaciones.h"
#include "escritorio/panel.h"
#include "escritorio/sistema.h"

namespace vq {

void iniciar_escritorio(Aplicacion& app, std::shared_ptr<ServiciosEscritorio> servicios) {
  iniciar_bandeja(app);
  if (servicios) app.estados().adoptar<ServiciosEscritorio>(std::move(servicios));
}

void registrar_escritorio(TablaComandos& tabla) {
  registrar_sistema(tabla);
  registrar_bandeja(tabla);
  registrar_notificaciones(tabla);
  registrar_panel(tabla);
}

} // namespace vq
