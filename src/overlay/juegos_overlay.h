#pragma once
// What the page tells the overlay: games starting and ending, its settings, notices, and the view's buttons.
#include "core/comandos.h"
#include "overlay/ventana.h"

#include <optional>
#include <string>

namespace vq {

// The overlay side of a game's start: recorded always; with the overlay on, its window made and its shortcut
// taken. Off the UI thread.
Hecho juego_iniciado(Aplicacion& app, Overlay& o, const std::string& game_id, const std::string& titulo);

// Whether the value of VELQUORA_PRUEBA_OVERLAY asks for the made-up game at start.
bool pide_overlay_de_prueba(const std::optional<std::string>& valor);
// Reports the made-up game "prueba" as started, as a task.
void overlay_de_prueba(Aplicacion& app, Overlay& o);

void registrar_juegos_overlay(TablaComandos& t);

} // namespace vq
