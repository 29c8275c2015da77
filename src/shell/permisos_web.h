#pragma once
// What a web page of ours may use beyond the page itself: the microphone, for calls, in the main window only.
// Every window and page connects through here; a request left unanswered would hang the page's media call.
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

namespace vq::shell {

// `ventana`: the label of the window showing the page ("main", "overlay"); empty for a page that is not
// one of ours (the portal, a refused pop-up).
bool decidir_permiso(const QUrl& origen, QWebEnginePage::Feature pedido, const QString& ventana);

// Answers every permission request of `pagina` by `decidir_permiso`.
void aplicar_permisos(QWebEnginePage& pagina, const QString& ventana);

} // namespace vq::shell
