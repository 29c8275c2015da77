#pragma once
// The desktop services the shell provides to the desktop area: tray icon, presence marks,
// notifications and the portal panel. Used on the UI thread only.
#include "escritorio/servicios.h"

#include <QAction>
#include <QPointer>
#include <QSystemTrayIcon>

#include <string>
#include <utility>
#include <vector>

namespace vq::shell {

class NotificadorDbus;
class VentanaPanel;

class EscritorioQt : public ServiciosEscritorio {
public:
  // The pieces are built during start-up, after the areas already hold this object.
  void usar_bandeja(QSystemTrayIcon* icono, std::vector<std::pair<std::string, QPointer<QAction>>> marcas);
  void usar_notificador(NotificadorDbus* notificador) { notificador_ = notificador; }
  void usar_panel(VentanaPanel* panel) { panel_ = panel; }

  Resultado<ImagenRgba> emblema() override;
  bool hay_bandeja() const override;
  Hecho poner_icono(const ImagenRgba& imagen, const std::string& tooltip) override;
  void marcar_presencia(const std::string& estado) override;
  void notificar(const std::string& titulo, const std::string& texto, const std::string& accion,
                 std::function<void(Hecho)> al_mostrar) override;
  Hecho abrir_panel(const std::string& url, bool admin) override;

private:
  QPointer<QSystemTrayIcon> icono_;
  std::vector<std::pair<std::string, QPointer<QAction>>> marcas_;
  NotificadorDbus* notificador_ = nullptr;
  VentanaPanel* panel_ = nullptr;
};

} // namespace vq::shell
