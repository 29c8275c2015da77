/*
 * Joins the areas into one program: it fills the command table from each area's registration and
 * starts the areas with the services they need. Areas that depend on each other are linked by
 * small callbacks built here, which look up shared state in the application when they are called.
 * The application is captured by reference, so it must outlive them.
 */
#include "tabla.h"

#include "actualizacion/actualizacion.h"
#include "escritorio/escritorio.h"
#include "juegos/juegos.h"
#include "medios/medios.h"
#include "overlay/overlay.h"
#include "platform/atajos.h"
#include "platform/pantallas.h"
#include "seguridad/seguridad.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_escritorio(t);
  registrar_juegos(t);
  registrar_medios(t);
  registrar_seguridad(t);
  registrar_overlay(t);
  registrar_actualizacion(t);
  return t;
}

VistaOverlay vista_del_overlay(Aplicacion& app) {
  return VistaOverlay{[&app] {
                        // The overlay's state is looked up on each call because this view is
                        // handed to the media area before the overlay area starts; until the state
                        // exists the answer is no games.
                        auto* o = app.estado<Overlay>();
                        return o && o->cuantos_juegos() > 0;
                      },
                      [&app]() -> plataforma::IdVentana {
                        auto* o = app.estado<Overlay>();
                        // Gives 0, for no window, while the overlay is closed or its state is
                        // absent.
                        return o && o->abierto.load() ? o->ventana_juego.load() : 0;
                      }};
}

GanchosJuego ganchos_de_capturas(Aplicacion& app) {
  return GanchosJuego{[&app] { capturas_juego_iniciado(app); },
                      [&app](bool ninguno_queda) { capturas_juego_cerrado(app, ninguno_queda); }};
}

void iniciar_areas(Aplicacion& app, const ServiciosShell& servicios) {
  // Operating-system services more than one area uses, made once: one set of global shortcuts, so two areas
  // can never take the same combination.
  app.estados().adoptar<plataforma::Atajos>(plataforma::atajos_x11());
  app.estados().adoptar<plataforma::Pantallas>(plataforma::pantallas_x11());
  // Started after the shared shortcuts and screens are in place, so that every area finds them.
  iniciar_juegos(app);
  iniciar_escritorio(app, servicios.escritorio);
  iniciar_seguridad(app);
  iniciar_medios(app, vista_del_overlay(app), servicios.medios);
  iniciar_overlay(app, servicios.overlay, ganchos_de_capturas(app));
  iniciar_actualizacion(app, servicios.relevar);
}

} // namespace vq
