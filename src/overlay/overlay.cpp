#include "overlay/overlay.h"

#include "core/rutas.h"
#include "overlay/juegos_overlay.h"
#include "overlay/ventana.h"

namespace vq {

void iniciar_overlay(Aplicacion& app, std::shared_ptr<ServiciosOverlay> ventana, GanchosJuego ganchos) {
  auto* atajos = app.estado<plataforma::Atajos>();
  auto* pantallas = app.estado<plataforma::Pantallas>();
  if (!ventana || !atajos || !pantallas) return;
  // The services are the application's state too, and live as long as it.
  auto& o = app.estados().registrar<Overlay>(std::move(ventana), *pantallas, *atajos);
  // Before the made-up game below: its start reaches the capture side too.
  o.ganchos = std::move(ganchos);
  if (pide_overlay_de_prueba(entorno_del_proceso("VELQUORA_PRUEBA_OVERLAY"))) overlay_de_prueba(app, o);
}

void registrar_overlay(TablaComandos& tabla) {
  registrar_ventana_overlay(tabla);
  registrar_juegos_overlay(tabla);
}

} // namespace vq
