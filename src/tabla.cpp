#include "tabla.h"

#include "installed.h"
#include "sistema.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_sistema(t);
  registrar_installed(t);
  return t;
}

void iniciar_estados([[maybe_unused]] Aplicacion& app) {
  // Order: Downloads, Compartir, Running, Bandeja, Overlay, Capturas, CarpetasJuegos, Vertical, Canal, Seguro.
}

} // namespace vq
