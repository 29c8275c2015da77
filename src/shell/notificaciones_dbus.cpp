#include "shell/notificaciones_dbus.h"

#include "escritorio/notificaciones.h"

#include "shell/shell.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

#include <cstdio>

namespace vq::shell {

namespace {
constexpr char kServicio[] = "org.freedesktop.Notifications";
constexpr char kRuta[] = "/org/freedesktop/Notifications";
} // namespace

NotificadorDbus::NotificadorDbus(Shell& shell) : QObject(&shell), shell_(shell) {
  auto bus = QDBusConnection::sessionBus();
  bus.connect(kServicio, kRuta, kServicio, QStringLiteral("ActionInvoked"), this, SLOT(accionInvocada(uint, QString)));
  bus.connect(kServicio, kRuta, kServicio, QStringLiteral("NotificationClosed"), this,
              SLOT(notificacionCerrada(uint, uint)));
}

bool NotificadorDbus::admite_marcado() {
  if (marcado_ < 0) {
    QDBusInterface i(kServicio, kRuta, kServicio, QDBusConnection::sessionBus());
    i.setTimeout(2000);
    QDBusReply<QStringList> r = i.call(QStringLiteral("GetCapabilities"));
    if (!r.isValid()) return true; // unknown: escaping is the safe side
    marcado_ = r.value().contains(QStringLiteral("body-markup")) ? 1 : 0;
  }
  return marcado_ == 1;
}

Hecho NotificadorDbus::mostrar(const std::string& titulo, const std::string& texto, const std::string& accion) {
  QDBusInterface i(kServicio, kRuta, kServicio, QDBusConnection::sessionBus());
  i.setTimeout(3000);
  const auto& c = shell_.app().configuracion();
  QVariantMap pistas{{QStringLiteral("desktop-entry"), QString::fromStdString(c.identificador)}};
  auto cuerpo = admite_marcado() ? escapar_marcado(texto) : texto;
  QDBusReply<uint> r =
      i.call(QStringLiteral("Notify"), QString::fromStdString(c.producto), 0u, QString::fromStdString(c.identificador),
             QString::fromStdString(titulo), QString::fromStdString(cuerpo),
             QStringList{QStringLiteral("default"), QStringLiteral("Abrir")}, pistas, -1);
  if (!r.isValid()) {
    if (!avisado_) {
      avisado_ = true;
      std::fprintf(stderr, "Velquora Games: no hay servicio de notificaciones (%s)\n",
                   r.error().message().toLocal8Bit().constData());
    }
    marcado_ = -1;
    return fallo(r.error().message().toStdString());
  }
  acciones_.insert(r.value(), accion);
  return {};
}

void NotificadorDbus::accionInvocada(uint id, const QString&) {
  auto it = acciones_.find(id);
  if (it == acciones_.end()) return;
  al_activar_notificacion(shell_.app(), it.value());
}

void NotificadorDbus::notificacionCerrada(uint id, uint) { acciones_.remove(id); }

} // namespace vq::shell
