#pragma once
#include "core/comandos.h"

namespace vq {
// Every command the page can call; a component's commands are added when the component exists.
TablaComandos tabla_de_comandos();
// Creates the shared state objects, in a fixed order, before the event loop starts.
void iniciar_estados(Aplicacion& app);
} // namespace vq
