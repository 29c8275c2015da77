#pragma once
// Starting and stopping the two kinds of recording, the manual clip and the replay buffer, and the
// buffer's save request: the commands `clip_alternar` and `buffer_guardar`, and what the game start and
// end hooks and `capturas_configurar` use.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "platform/ventanas.h"

namespace vq {

Hecho iniciar_clip(Aplicacion& app, plataforma::Ventanas& ventanas);
// Does nothing while the buffer runs or is being started.
Hecho iniciar_buffer(Aplicacion& app, plataforma::Ventanas& ventanas);
// Empties the slot, then raises the stop flag and waits for the capture to end; an empty slot is a no-op.
void detener_grabacion(Aplicacion& app, bool es_buffer);
// Sleeps 8 s, then starts the buffer; failures are dropped.
void hilo_buffer_diferido(Aplicacion& app, plataforma::Ventanas& ventanas);

void registrar_grabacion(TablaComandos& tabla, plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());

} // namespace vq
