#pragma once
// Desktop notifications for the page: two lines of text and an action reported back when clicked.
#include "core/comandos.h"

#include <string>

namespace vq {

// Text from other users must stay text where the notification server renders markup.
std::string escapar_marcado(const std::string& texto);
// A click on a notification: the window comes forward and the page hears the action.
void al_activar_notificacion(Aplicacion& app, const std::string& accion);

void registrar_notificaciones(TablaComandos& tabla);

} // namespace vq
