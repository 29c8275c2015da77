#pragma once
// Notifications through the desktop's notification service (org.freedesktop.Notifications).
#include "core/resultado.h"

#include <string>

#include <QMap>
#include <QObject>

namespace vq::shell {

class Shell;

class NotificadorDbus : public QObject {
  Q_OBJECT
public:
  explicit NotificadorDbus(Shell& shell);
  Hecho mostrar(const std::string& titulo, const std::string& texto, const std::string& accion);

private slots:
  void accionInvocada(uint id, const QString& clave);
  void notificacionCerrada(uint id, uint motivo);

private:
  bool admite_marcado();

  Shell& shell_;
  QMap<uint, std::string> acciones_;
  int marcado_ = -1; // unknown until asked
  bool avisado_ = false;
};

} // namespace vq::shell
