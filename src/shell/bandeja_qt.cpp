#include "shell/bandeja_qt.h"

#include "bandeja.h"
#include "shell/shell.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>

namespace vq::shell {

namespace {

class IconoQt : public IconoBandeja {
public:
  explicit IconoQt(QSystemTrayIcon* icono) : icono_(icono) {}

  Resultado<ImagenRgba> imagen_base() override {
    QImage png;
    if (!png.load(QStringLiteral(":/velquora/icons/32x32.png"), "PNG")) return fallo("No se pudo leer el emblema");
    png = png.convertToFormat(QImage::Format_RGBA8888);
    ImagenRgba i{png.width(), png.height(), {}};
    i.pixeles.resize(static_cast<std::size_t>(i.ancho) * i.alto * 4);
    for (int y = 0; y < i.alto; ++y)
      std::memcpy(&i.pixeles[static_cast<std::size_t>(y) * i.ancho * 4], png.constScanLine(y),
                  static_cast<std::size_t>(i.ancho) * 4);
    return i;
  }

  Hecho poner_imagen(const ImagenRgba& i) override {
    QImage img(i.pixeles.data(), i.ancho, i.alto, i.ancho * 4, QImage::Format_RGBA8888);
    icono_->setIcon(QIcon(QPixmap::fromImage(img.copy())));
    return {};
  }

  Hecho poner_tooltip(const std::string& texto) override {
    icono_->setToolTip(QString::fromStdString(texto));
    return {};
  }

private:
  QSystemTrayIcon* icono_;
};

} // namespace

Hecho crear_bandeja(Shell& shell) {
  Aplicacion& app = shell.app();
  Bandeja* b = app.estado<Bandeja>();
  if (!b) return fallo("state not managed: Bandeja");

  auto* menu = new QMenu();
  auto item = [&](QMenu* dentro, const char* id, const char* texto) {
    QAction* a = dentro->addAction(QString::fromUtf8(texto));
    a->setObjectName(QString::fromUtf8(id));
    QObject::connect(a, &QAction::triggered, &shell,
                     [&app, b, id = std::string(id)] { bandeja_evento_menu(app, *b, id); });
    return a;
  };
  item(menu, "abrir", "Abrir Velquora");
  item(menu, "biblioteca", "Biblioteca");
  item(menu, "amigos", "Amigos");
  menu->addSeparator();
  QMenu* estado = menu->addMenu(QStringLiteral("Mi estado"));
  std::vector<std::pair<std::string, Bandeja::Marca>> marcas;
  for (auto [id, texto] : {std::pair{"conectado", "Conectado"}, std::pair{"ausente", "Ausente"},
                           std::pair{"invisible", "Invisible"}}) {
    QAction* a = item(estado, (std::string("estado:") + id).c_str(), texto);
    a->setCheckable(true);
    a->setChecked(std::string(id) == "conectado");
    marcas.emplace_back(id, [a](bool v) { a->setChecked(v); });
  }
  menu->addSeparator();
  item(menu, "salir", "Salir");

  auto* icono = new QSystemTrayIcon(QIcon(QStringLiteral(":/velquora/icons/32x32.png")), &shell);
  icono->setToolTip(QStringLiteral("Velquora Games"));
  icono->setContextMenu(menu);
  QObject::connect(icono, &QSystemTrayIcon::activated, &shell, [&app](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) app.anfitrion().mostrar_ventana_principal();
  });
  icono->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    std::fprintf(stderr, "Velquora Games: el escritorio no tiene bandeja del sistema; el ícono aparecerá cuando la haya\n");

  bandeja_guardar(*b, std::make_shared<IconoQt>(icono), std::move(marcas));
  return {};
}

} // namespace vq::shell
