#include "medios/medios.h"

#include "medios/atajo.h"
#include "medios/biblioteca.h"
#include "medios/estado.h"
#include "medios/pantalla.h"
#include "medios/subidas.h"

namespace vq {

void iniciar_medios(Aplicacion& app, VistaOverlay overlay) {
  iniciar_estado_capturas(app, std::move(overlay));
  iniciar_subidas(app);
}

void registrar_medios(TablaComandos& tabla) {
  registrar_biblioteca(tabla);
  registrar_estado_capturas(tabla);
  registrar_pantalla(tabla);
  registrar_subidas(tabla);
  registrar_atajo_capturas(tabla);
}

} // namespace vq
