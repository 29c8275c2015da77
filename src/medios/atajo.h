#pragma once
// The capture hotkey: taken for the whole desktop while a game the overlay was told of runs, released when
// the last one ends; each press takes a screenshot of the game on a thread of its own and tells the page by
// `capturas`.
#include "core/comandos.h"
#include "medios/estado.h"
#include "platform/atajos.h"
#include "platform/ventanas.h"

namespace vq {

// Keeps the registered hotkey in step with the configured one while a game runs, and holds none otherwise.
Hecho registrar_atajo(Aplicacion& app, Capturas& c, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas);
// The capture side of a game start and end the page reported to the overlay.
void capturas_juego_iniciado(Aplicacion& app, plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());
void capturas_juego_cerrado(Aplicacion& app, bool ninguno_queda,
                            plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());

void registrar_atajo_capturas(TablaComandos& tabla,
                              plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());

} // namespace vq
