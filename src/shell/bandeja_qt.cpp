/*
 * Builds the tray icon and its menu, then hands the icon and the status marks to the desktop
 * object. Menu entries report their text id to one shared handler, while a click on the icon
 * itself shows the main window.
 */
#include "shell/bandeja_qt.h"

#include "escritorio/bandeja.h"
#include "shell/escritorio_qt.h"
#include "shell/shell.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cstdio>

namespace vq::shell {

void crear_bandeja(Shell& shell, EscritorioQt& escritorio) {
  Aplicacion& app = shell.app();

  auto* menu = new QMenu();
  auto item = [&](QMenu* dentro, const char* id, const char* texto) {
    QAction* a = dentro->addAction(QString::fromUtf8(texto));
    a->setObjectName(QString::fromUtf8(id));
    // The id is copied into a string because the handler outlives this call, and the status ids
    // come from a temporary string. `app` and `escritorio` are held by reference and must outlive
    // the connection.
    QObject::connect(a, &QAction::triggered, &shell,
                     [&app, &escritorio, id = std::string(id)] { bandeja_evento_menu(app, escritorio, id); });
    return a;
  };
  item(menu, "abrir", "Abrir Velquora");
  item(menu, "biblioteca", "Biblioteca");
  item(menu, "amigos", "Amigos");
  menu->addSeparator();
  QMenu* estado = menu->addMenu(QStringLiteral("Mi estado"));
  std::vector<std::pair<std::string, QPointer<QAction>>> marcas;
  for (auto [id, texto] :
       {std::pair{"conectado", "Conectado"}, std::pair{"ausente", "Ausente"}, std::pair{"invisible", "Invisible"}}) {
    QAction* a = item(estado, (std::string("estado:") + id).c_str(), texto);
    a->setCheckable(true);
    // The actions are in no exclusive group, so Qt does not clear the other marks when one is
    // picked.
    a->setChecked(std::string(id) == "conectado");
    marcas.emplace_back(id, a);
  }
  menu->addSeparator();
  item(menu, "salir", "Salir");

  auto* icono = new QSystemTrayIcon(QIcon(QStringLiteral(":/velquora/icons/32x32.png")), &shell);
  icono->setToolTip(QStringLiteral("Velquora Games"));
  icono->setContextMenu(menu);
  QObject::connect(icono, &QSystemTrayIcon::activated, &shell, [&app](QSystemTrayIcon::ActivationReason r) {
    // Other kinds of activation, such as the one for the context menu, are ignored here.
    if (r == QSystemTrayIcon::Trigger) app.anfitrion().mostrar_ventana_principal();
  });
  icono->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    std::fprintf(stderr,
                 "Velquora Games: el escritorio no tiene bandeja del sistema; el ícono aparecerá cuando la haya\n");

  escritorio.usar_bandeja(icono, std::move(marcas));
}

} // namespace vq::shell
