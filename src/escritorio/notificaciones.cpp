/*
 * Lets the page raise a desktop notification and hear back when it is clicked: the command waits
 * on its own task for the outcome from the UI thread, and a click comes back as an event.
 */
#include "escritorio/notificaciones.h"

#include "escritorio/servicios.h"

namespace vq {

// One pass over the bytes, so an ampersand just written is never escaped again: "a<b" becomes
// "a&lt;b". Multi-byte UTF-8 passes through unchanged.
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

void registrar_notificaciones(TablaComandos& t) {
  // The answer waits for the notification server, which may be slow; the UI thread must not.
  t.agregar(comando("notificar", Modo::TareaBloqueante, claves("titulo", "texto", "accion"),
                    [](Aplicacion& app, ServiciosEscritorio& servicios, const std::string& titulo,
                       const std::string& texto, const std::string& accion) {
                      return esperar_ui<Hecho>(app, [&servicios, titulo, texto, accion](auto listo) {
                        servicios.notificar(titulo, texto, accion, std::move(listo));
                      });
                    }));
}

} // namespace vq
