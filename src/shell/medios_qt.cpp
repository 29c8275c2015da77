#include "shell/medios_qt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vq::shell {

// On X11 the launcher owns the selection and serves its forms on request; another client that took the
// selection meanwhile leaves it not owning it.
Hecho MediosQt::poner_en_portapapeles(const std::vector<FormaPortapapeles>& formas) {
  auto* portapapeles = QGuiApplication::clipboard();
  if (!portapapeles) return fallo("No se pudo copiar");
  auto* datos = new QMimeData;
  for (const auto& f : formas)
    datos->setData(QString::fromStdString(f.tipo), QByteArray(f.datos.data(), static_cast<qsizetype>(f.datos.size())));
  portapapeles->setMimeData(datos, QClipboard::Clipboard); // the clipboard takes it over
  if (!portapapeles->ownsClipboard()) return fallo("El portapapeles está ocupado: probá de nuevo");
  return {};
}

} // namespace vq::shell
