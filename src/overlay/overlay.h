#pragma once
// The overlay area: a window of the launcher over the running game, opened by a global shortcut.
#include "core/comandos.h"
#include "overlay/servicios.h"
#include "overlay/ventana.h"

#include <memory>

namespace vq {

// `ventana` is what the shell provides; without it (tests of other areas) the overlay's commands answer that
// its state is missing. The shortcut and display services are taken from the application's state. `ganchos`
// is what else runs when the page reports a game's start or end (the capture side).
void iniciar_overlay(Aplicacion& app, std::shared_ptr<ServiciosOverlay> ventana, GanchosJuego ganchos);
void registrar_overlay(TablaComandos& tabla);

} // namespace vq
