#include "tabla.h"

#include "escritorio/escritorio.h"
#include "juegos/juegos.h"
#include "medios/medios.h"
#include "seguridad/seguridad.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_escritorio(t);
  registrar_juegos(t);
  registrar_medios(t);
  registrar_seguridad(t);
  return t;
}

void iniciar_areas(Aplicacion& app, const ServiciosShell& servicios) {
  iniciar_juegos(app);
  iniciar_escritorio(app, servicios.escritorio);
  iniciar_seguridad(app);
  iniciar_medios(app);
}

} // namespace vq
