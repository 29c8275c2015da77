/*
 * Shows desktop notifications over the session bus and hands a click on one back to the
 * application. Before anything is sent it must know whether the server reads markup in the body,
 * so requests queue until that answer, or its failure, releases them. The id the server returns
 * for a notification keys its stored action, which the click signal looks up and the closed signal
 * drops. Both method calls are asynchronous, so their replies arrive through the event loop.
 */
#include "shell/notificaciones_dbus.h"

#include "escritorio/notificaciones.h"

#include "shell/shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdio>
#include <utility>

namespace vq::shell {

namespace {
constexpr char kServicio[] = "org.freedesktop.Notifications";
constexpr char kRuta[] = "/org/freedesktop/Notifications";
} // namespace

NotificadorDbus::NotificadorDbus(Shell& shell) : QObject(&shell), shell_(shell) {
  auto bus = QDBusConnection::sessionBus();
  // SLOT() names the slots as text: renaming one or changing its parameter types still compiles,
  // but the signal no longer arrives.
  bus.connect(kServicio, kRuta, kServicio, QStringLiteral("ActionInvoked"), this, SLOT(accionInvocada(uint, QString)));
  bus.connect(kServicio, kRuta, kServicio, QStringLiteral("NotificationClosed"), this,
              SLOT(notificacionCerrada(uint, uint)));
}

void NotificadorDbus::mostrar(const std::string& titulo, const std::string& texto, const std::string& accion,
                              std::function<void(Hecho)> al_mostrar) {
  Pedido p{titulo, texto, accion, std::move(al_mostrar)};
  if (marcado_ >= 0) return enviar(std::move(p));
  esperando_marcado_.push_back(std::move(p));
  // Only the request that finds the queue empty asks the server. Three quick calls at the start
  // make one GetCapabilities call and leave together when it ends.
  if (esperando_marcado_.size() == 1) preguntar_marcado();
}

void NotificadorDbus::preguntar_marcado() {
  auto m = QDBusMessage::createMethodCall(kServicio, kRuta, kServicio, QStringLiteral("GetCapabilities"));
  auto* w = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m, 2000), this);
  connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* llamada) {
    llamada->deleteLater();
    QDBusPendingReply<QStringList> r = *llamada;
    // Without an answer it stays unknown and is asked again next time.
    if (r.isValid()) marcado_ = r.value().contains(QStringLiteral("body-markup")) ? 1 : 0;
    // The queue is emptied even when the question failed, so the next request finds it empty and
    // asks again.
    for (auto& p : std::exchange(esperando_marcado_, {})) enviar(std::move(p));
  });
}

void NotificadorDbus::enviar(Pedido p) {
  const auto& c = shell_.app().configuracion();
  QVariantMap pistas{{QStringLiteral("desktop-entry"), QString::fromStdString(c.identificador)}};
  // Unknown: escaping is the safe side.
  auto cuerpo = marcado_ != 0 ? escapar_marcado(p.texto) : p.texto;
  auto m = QDBusMessage::createMethodCall(kServicio, kRuta, kServicio, QStringLiteral("Notify"));
  // The argument types must match the method's signature, hence 0u and not 0. That zero replaces
  // no earlier notification, and -1 leaves the display time to the server.
  m << QString::fromStdString(c.producto) << 0u << QString::fromStdString(c.identificador)
    << QString::fromStdString(p.titulo) << QString::fromStdString(cuerpo)
    << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << pistas << -1;
  auto* w = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m, 3000), this);
  connect(w, &QDBusPendingCallWatcher::finished, this,
          [this, accion = std::move(p.accion), al_mostrar = std::move(p.al_mostrar)](QDBusPendingCallWatcher* llamada) {
            llamada->deleteLater();
            QDBusPendingReply<uint> r = *llamada;
            if (!r.isValid()) {
              if (!avisado_) {
                avisado_ = true;
                std::fprintf(stderr, "Velquora Games: no hay servicio de notificaciones (%s)\n",
                             r.error().message().toLocal8Bit().constData());
              }
              // The service may be a different one when it comes back, so what was learnt about
              // markup is forgotten.
              marcado_ = -1;
              return al_mostrar(fallo(r.error().message().toStdString()));
            }
            acciones_.insert(r.value(), accion);
            al_mostrar({});
          });
}

void NotificadorDbus::accionInvocada(uint id, const QString&) {
  // Ids not in the map, such as those of other programs' notifications, are ignored. The entry
  // stays until the notification is closed.
  auto it = acciones_.find(id);
  if (it == acciones_.end()) return;
  al_activar_notificacion(shell_.app(), it.value());
}

void NotificadorDbus::notificacionCerrada(uint id, uint) { acciones_.remove(id); }

} // namespace vq::shell
