#pragma once
// The media area: screenshots of a running game, the captures library on disk and uploads to the
// platform's storage. The only area that links the imaging and capture libraries.
#include "core/comandos.h"
#include "medios/atajo.h"
#include "medios/estado.h"
#include "medios/servicios.h"

#include <memory>

namespace vq {

// `overlay` tells the capture side which games the overlay was told of and what window it covers; the
// overlay's game starts and ends call `capturas_juego_iniciado` and `capturas_juego_cerrado`. `servicios`
// is the shell's part (none without a window: the clipboard is then out of reach).
void iniciar_medios(Aplicacion& app, VistaOverlay overlay, std::shared_ptr<ServiciosMedios> servicios = nullptr);
void registrar_medios(TablaComandos& tabla);

} // namespace vq
