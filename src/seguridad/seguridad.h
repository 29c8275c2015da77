#pragma once
// The security area: the encrypted store of the page's secrets and the offline sign-in pass.
#include "core/comandos.h"

namespace vq {

void iniciar_seguridad(Aplicacion& app);
void registrar_seguridad(TablaComandos& tabla);

} // namespace vq
