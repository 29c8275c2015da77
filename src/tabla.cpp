#include "tabla.h"

#include "bandeja.h"
#include "canal.h"
#include "carpetas_juegos.h"
#include "downloads.h"
#include "finalizar.h"
#include "gestion.h"
#include "install.h"
#include "installed.h"
#include "launch.h"
#include "notificar.h"
#include "panel.h"
#include "pase.h"
#include "seguro.h"
#include "sistema.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_sistema(t);
  registrar_bandeja(t);
  registrar_notificar(t);
  registrar_panel(t);
  registrar_installed(t);
  registrar_downloads(t);
  registrar_install(t);
  registrar_gestion(t);
  registrar_launch(t);
  registrar_canal(t);
  registrar_finalizar(t);
  registrar_seguro(t);
  registrar_pase(t);
  return t;
}

void iniciar_estados([[maybe_unused]] Aplicacion& app) {
  // Order: Downloads, Compartir, Running, Bandeja, Overlay, Capturas, CarpetasJuegos, Vertical, Canal, Seguro.
  iniciar_downloads(app);
  iniciar_launch(app);
  iniciar_bandeja(app);
  iniciar_carpetas_juegos(app);
  iniciar_canal(app);
  iniciar_seguro(app);
  iniciar_notificar(app);
  iniciar_panel(app);
}

} // namespace vq
