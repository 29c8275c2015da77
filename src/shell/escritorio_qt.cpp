/*
 * Carries the desktop area's requests to the tray icon, its menu actions, the notifier and the
 * panel, all borrowed and handed in after construction. While a piece is absent, setting the icon
 * succeeds without effect, whereas notifying and opening the panel report a failure. Images cross
 * as packed RGBA, four bytes a pixel.
 */
#include "shell/escritorio_qt.h"

#include "shell/notificaciones_dbus.h"
#include "shell/panel_qt.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstring>

namespace vq::shell {

void EscritorioQt::usar_bandeja(QSystemTrayIcon* icono, std::vector<std::pair<std::string, QPointer<QAction>>> marcas) {
  icono_ = icono;
  marcas_ = std::move(marcas);
}

bool EscritorioQt::hay_bandeja() const { return icono_ && QSystemTrayIcon::isSystemTrayAvailable(); }

Resultado<ImagenRgba> EscritorioQt::emblema() {
  QImage png;
  if (!png.load(QStringLiteral(":/velquora/icons/32x32.png"), "PNG")) return fallo("No se pudo leer el emblema");
  png = png.convertToFormat(QImage::Format_RGBA8888);
  ImagenRgba i{png.width(), png.height(), {}};
  i.pixeles.resize(static_cast<std::size_t>(i.ancho) * i.alto * 4);
  // Copied by rows, so the result stays packed whatever QImage's stride: at a width of 32, row 2
  // starts at byte 256.
  for (int y = 0; y < i.alto; ++y)
    std::memcpy(&i.pixeles[static_cast<std::size_t>(y) * i.ancho * 4], png.constScanLine(y),
                static_cast<std::size_t>(i.ancho) * 4);
  return i;
}

Hecho EscritorioQt::poner_icono(const ImagenRgba& i, const std::string& tooltip) {
  if (!icono_) return {};
  QImage img(i.pixeles.data(), i.ancho, i.alto, i.ancho * 4, QImage::Format_RGBA8888);
  // `img` only borrows the caller's pixels; copy() gives the icon pixels of its own.
  icono_->setIcon(QIcon(QPixmap::fromImage(img.copy())));
  icono_->setToolTip(QString::fromStdString(tooltip));
  return {};
}

void EscritorioQt::marcar_presencia(const std::string& estado) {
  for (auto& [clave, accion] : marcas_)
    if (accion) accion->setChecked(clave == estado);
}

void EscritorioQt::notificar(const std::string& titulo, const std::string& texto, const std::string& accion,
                             std::function<void(Hecho)> al_mostrar) {
  // Here the callback runs before this method returns.
  if (!notificador_) return al_mostrar(fallo("No hay un servicio de notificaciones en el escritorio"));
  notificador_->mostrar(titulo, texto, accion, std::move(al_mostrar));
}

Hecho EscritorioQt::abrir_panel(const std::string& url, bool admin) {
  if (!panel_) return fallo("No se puede abrir el panel");
  return panel_->abrir(url, admin);
}

} // namespace vq::shell
