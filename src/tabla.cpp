#include "tabla.h"

#include "sistema.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_sistema(t);
  return t;
}

void iniciar_estados([[maybe_unused]] Aplicacion& app) {
  // Order: Downloads, Compartir, Running, Bandeja, Overlay, Capturas, CarpetasJuegos, Vertical, Canal, Seguro.
}

} // namespace vq
