#pragma once
// What the recorder's finished files become: a clip's work file, or the replay buffer's newest segments
// joined into one work file of the game's folder, made into a clip capture (the MP4, its thumbnail and its
// record) there. A work file that plays but cannot become a capture stays, and the error names it.
#include "core/aplicacion.h"
#include "medios/grabador.h"
#include "medios/registro.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace vq {

// Moves the finished MP4 into the game's folder under a new capture id (where it cannot be moved, a copy,
// the source removed once the copy is whole) and gives it its thumbnail and record. A failure before the
// move leaves the source where it is and nothing in the folder: an MP4 without a record would be a file the
// library never shows. One after the move leaves the clip in place and names it in the error's text.
Resultado<Item> finalizar_clip(const Aplicacion& app, std::string_view juego, const std::filesystem::path& origen,
                               std::optional<ImagenJpeg> miniatura);

// The finishing the app's recorders use.
std::shared_ptr<AcabadoClips> crear_acabado_clips(const Aplicacion& app);

} // namespace vq
