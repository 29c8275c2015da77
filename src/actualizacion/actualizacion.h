#pragma once
// The launcher's own update on Linux: the signed manifest from the update service and, when the launcher
// runs as an AppImage, the new image put in place of the old one and started.
#include "core/comandos.h"

#include <filesystem>
#include <functional>

namespace vq {

// The launcher never restarts while `Aplicacion::ocupacion` is held. `relevar` starts the new image in the
// launcher's place and quits (the shell's; none without a shell).
void iniciar_actualizacion(Aplicacion& app, std::function<Hecho(const std::filesystem::path&)> relevar);
void registrar_actualizacion(TablaComandos& tabla);

} // namespace vq
