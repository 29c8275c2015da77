/*
 * Turns a page's feature request into a grant or a refusal: the signal handler passes each request
 * to a check on window label, feature and origin, and hands the verdict back to the same page.
 */
#include "shell/permisos_web.h"

#include "shell/esquema.h"

namespace vq::shell {

bool decidir_permiso(const QUrl& origen, QWebEnginePage::Feature pedido, const QString& ventana) {
  // The overlay only mirrors the main window's call: it never opens the microphone.
  if (ventana != QStringLiteral("main")) return false;
  if (pedido != QWebEnginePage::MediaAudioCapture) return false;
  return origen.scheme() == QLatin1String(kEsquema) && origen.host() == QStringLiteral("app") &&
         origen.userInfo().isEmpty() && origen.port() == -1;
}

void aplicar_permisos(QWebEnginePage& pagina, const QString& ventana) {
  // The page is also the connection's context, so the handler goes away with it and the captured
  // reference cannot outlive it.
  QObject::connect(&pagina, &QWebEnginePage::featurePermissionRequested, &pagina,
                   [&pagina, ventana](const QUrl& origen, QWebEnginePage::Feature pedido) {
                     pagina.setFeaturePermission(origen, pedido,
                                                 decidir_permiso(origen, pedido, ventana)
                                                     ? QWebEnginePage::PermissionGrantedByUser
                                                     : QWebEnginePage::PermissionDeniedByUser);
                   });
}

} // namespace vq::shell
