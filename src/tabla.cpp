#include "tabla.h"

#include "actualizacion/actualizacion.h"
#include "escritorio/escritorio.h"
#include "juegos/juegos.h"
#include "seguridad/seguridad.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_escritorio(t);
  registrar_juegos(t);
  registrar_seguridad(t);
  registrar_actualizacion(t);
  return t;
}

void iniciar_areas(Aplicacion& app, const ServiciosShell& servicios) {
  iniciar_juegos(app);
  iniciar_escritorio(app, servicios.escritorio);
  iniciar_seguridad(app);
  iniciar_actualizacion(
      app, [&app] { return juegos_ocupados(app); }, servicios.relevar);
}

} // namespace vq
