#pragma once
// Notifications through the desktop's notification service (org.freedesktop.Notifications).
#include "core/resultado.h"

#include <functional>
#include <string>
#include <vector>

#include <QMap>
#include <QObject>

namespace vq::shell {

class Shell;

class NotificadorDbus : public QObject {
  Q_OBJECT
public:
  explicit NotificadorDbus(Shell& shell);
  // Never waits on the bus: `al_mostrar` gets the server's answer later, on the UI thread.
  void mostrar(const std::string& titulo, const std::string& texto, const std::string& accion,
               std::function<void(Hecho)> al_mostrar);

private slots:
  void accionInvocada(uint id, const QString& clave);
  void notificacionCerrada(uint id, uint motivo);

private:
  struct Pedido {
    std::string titulo, texto, accion;
    std::function<void(Hecho)> al_mostrar;
  };
  void preguntar_marcado();
  void enviar(Pedido p);

  Shell& shell_;
  QMap<uint, std::string> acciones_;
  int marcado_ = -1;                      // unknown until asked
  std::vector<Pedido> esperando_marcado_; // not empty while the server is being asked
  bool avisado_ = false;
};

} // namespace vq::shell
