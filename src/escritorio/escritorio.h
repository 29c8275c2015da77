#pragma once
// The desktop area: tray, notifications, the portal panel, start with the system, single instance
// and questions about the computer.
#include "core/comandos.h"
#include "escritorio/servicios.h"

#include <memory>

namespace vq {

// `servicios` is what the shell provides; without it (tests of other areas) the commands that need it
// answer that it is missing.
void iniciar_escritorio(Aplicacion& app, std::shared_ptr<ServiciosEscritorio> servicios);
void registrar_escritorio(TablaComandos& tabla);

} // namespace vq
