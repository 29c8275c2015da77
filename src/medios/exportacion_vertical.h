#pragma once
// A span of one clip made into a 1080x1920 video beside it: the request checked, a private work folder
// below the captures root, the page's text image, the framing (the action framing follows the crop script
// of the analysis), one encode by the video tool with its progress as `vertical` events, and the result
// moved beside the clip as "<id>-9x16.mp4".
#include "core/aplicacion.h"
#include "core/resultado.h"
#include "medios/herramienta_video.h"
#include "medios/vertical.h"

#include <string_view>

namespace vq {

// Synchronous and long: run it off the UI thread. Reads `vertical.cancelar` while the tool runs and answers
// `kCancelado` once it is set; the work folder is gone when it returns, whatever it answers.
Resultado<ResultadoVertical> preparar_vertical(const EmitirVertical& emitir, const Vertical& vertical,
                                               HerramientaVideo& herramienta, const Aplicacion& app,
                                               std::string_view juego, std::string_view id, const Opciones& opciones);

} // namespace vq
