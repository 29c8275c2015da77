#pragma once
// Starting and stopping the two kinds of recording, the manual clip and the replay buffer, and the
// buffer's save request: the commands `clip_alternar` and `buffer_guardar`, and what the game start and
// end hooks and `capturas_configurar` use.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "medios/estado.h"
#include "platform/ventanas.h"

#include <chrono>

namespace vq {

// True once the clip runs; false when a stop that came while it started ended it again.
Resultado<bool> iniciar_clip(Aplicacion& app, plataforma::Ventanas& ventanas);
// Does nothing while the buffer runs or is being started. A buffer that ended by itself (its window closed,
// a failure) records nothing any more: it is let go and a new one started.
Hecho iniciar_buffer(Aplicacion& app, plataforma::Ventanas& ventanas);
// Empties the slot, then raises the stop flag and waits for the capture to end; an empty slot is a no-op.
// A start under way in that slot is cancelled: it ends what it made instead of storing it.
void detener_grabacion(Aplicacion& app, bool es_buffer);
// Both at once, waiting for both: the clip is finished and kept, the buffer let go, and the game's sound goes
// back where it played.
void detener_grabaciones(Aplicacion& app);
// The same, but the wait for the capture runs on the blocking pool: the slot is empty and the recorder told
// to stop when this returns.
void detener_grabacion_aparte(Aplicacion& app, bool es_buffer);
// After `Capturas::espera_buffer`, starts the buffer if the switch is still on and a game still runs;
// failures are dropped. Returns at once.
void iniciar_buffer_diferido(Aplicacion& app, plataforma::Ventanas& ventanas);

// Asks the running buffer to save its last 30 s; null, or why nothing will be saved.
Hecho buffer_guardar(Capturas& c, std::chrono::steady_clock::time_point ahora = std::chrono::steady_clock::now());

void registrar_grabacion(TablaComandos& tabla, plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());

} // namespace vq
