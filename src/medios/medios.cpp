#include "medios/medios.h"

#include "medios/biblioteca.h"
#include "medios/estado.h"
#include "medios/pantalla.h"
#include "medios/subidas.h"

namespace vq {

void iniciar_medios(Aplicacion& app) {
  iniciar_estado_capturas(app);
  iniciar_subidas(app);
}

void registrar_medios(TablaComandos& tabla) {
  registrar_biblioteca(tabla);
  registrar_estado_capturas(tabla);
  registrar_pantalla(tabla);
  registrar_subidas(tabla);
}

} // namespace vq
