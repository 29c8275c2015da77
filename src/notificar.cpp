/*
 * Shows desktop notifications for the page through the notifier held in `Notificaciones`, and on
 * activation brings the main window up before emitting the action to the page.
 */
#include "notificar.h"

namespace vq {

// One pass over the input, so added ampersands are not escaped again; text already escaped is, and
// "&lt;" becomes "&amp;lt;".
std::string escapar_marcado(const std::string& texto) {
  std::string s;
  s.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
    case '&': s += "&amp;"; break;
    case '<': s += "&lt;"; break;
    case '>': s += "&gt;"; break;
    case '"': s += "&quot;"; break;
    case '\'': s += "&apos;"; break;
    default: s += c;
    }
  }
  return s;
}

void al_activar_notificacion(Aplicacion& app, const std::string& accion) {
  app.anfitrion().mostrar_ventana_principal();
  app.emitir("notificacion", Json(accion));
}

void iniciar_notificar(Aplicacion& app) { app.estados().registrar<Notificaciones>(); }

void registrar_notificar(TablaComandos& t) {
  t.agregar(comando("notificar", Modo::Ui, std::array<std::string_view, 4>{"app", "titulo", "texto", "accion"},
                    [](Notificaciones& n, const std::string& titulo, const std::string& texto,
                       const std::string& accion) -> Hecho {
                      std::shared_ptr<Notificador> notificador;
                      {
                        // The lock covers only the pointer copy: `mostrar` runs without it, and
                        // the copy keeps the notifier alive meanwhile.
                        std::lock_guard l(n.mutex);
                        notificador = n.notificador;
                      }
                      if (!notificador) return fallo("No hay un servicio de notificaciones en el escritorio");
                      return notificador->mostrar(titulo, texto, accion);
                    }));
}

} // namespace vq
