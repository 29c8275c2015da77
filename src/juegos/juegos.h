#pragma once
// The games area: downloads, installs, the installed-games registry, game folders, launching, exit
// watchers and the local channel.
#include "core/comandos.h"

namespace vq {

void iniciar_juegos(Aplicacion& app);
void registrar_juegos(TablaComandos& tabla);

} // namespace vq
