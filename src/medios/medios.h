#pragma once
// The media area: screenshots of a running game, the captures library on disk and uploads to the
// platform's storage. The only area that links the imaging and capture libraries.
#include "core/comandos.h"

namespace vq {

void iniciar_medios(Aplicacion& app);
void registrar_medios(TablaComandos& tabla);

} // namespace vq
