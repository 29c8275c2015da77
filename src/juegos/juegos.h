#pragma once
// The games area: downloads, installs, the installed-games registry, game folders, launching, exit
// watchers and the local channel.
#include "core/comandos.h"

namespace vq {

void iniciar_juegos(Aplicacion& app);
void registrar_juegos(TablaComandos& tabla);

// Whether a game runs or a download or install is under way: the launcher must not restart now.
bool juegos_ocupados(const Aplicacion& app);

} // namespace vq
