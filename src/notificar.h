#pragma once
// Desktop notifications for the page: two lines of text and an action reported back when clicked.
#include "core/comandos.h"

#include <memory>
#include <mutex>
#include <string>

namespace vq {

class Notificador {
public:
  virtual ~Notificador() = default;
  virtual Hecho mostrar(const std::string& titulo, const std::string& texto, const std::string& accion) = 0;
};

// The platform's notifier, set by the shell at start.
struct Notificaciones {
  std::mutex mutex;
  std::shared_ptr<Notificador> notificador;
};

// Text from other users must stay text where the notification server renders markup.
std::string escapar_marcado(const std::string& texto);
// A click on a notification: the window comes forward and the page hears the action.
void al_activar_notificacion(Aplicacion& app, const std::string& accion);

void iniciar_notificar(Aplicacion& app);
void registrar_notificar(TablaComandos& tabla);

} // namespace vq
