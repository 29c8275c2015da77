#pragma once
// The capture hotkey: taken for the whole desktop while a game runs, released when the last one ends;
// each press takes a screenshot of the game on a thread of its own and tells the page by `capturas`.
#include "core/comandos.h"
#include "medios/estado.h"
#include "platform/atajos.h"
#include "platform/ventanas.h"

namespace vq {

// Keeps the registered hotkey in step with the configured one.
Hecho registrar_atajo(Aplicacion& app, Capturas& c, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas);
void capturas_juego_iniciado(Aplicacion& app, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas);
void capturas_juego_cerrado(Aplicacion& app, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas);

// Follows the running games: the first start takes the hotkey, the end of the last releases it.
void iniciar_atajo_capturas(Aplicacion& app, plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());
void registrar_atajo_capturas(TablaComandos& tabla,
                              plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());

} // namespace vq
