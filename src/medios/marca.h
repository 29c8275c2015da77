#pragma once
// The launcher's own work folders below the captures root: the replay buffer's and an export's. The root may be a
// folder of the user's (VELQUORA_CAPTURAS_DIR), so a folder there is the launcher's only when it holds the mark it
// was given as it was made; nothing is ever cleared from a folder without it.
#include "core/resultado.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace vq {

// Gives a folder the launcher has just made its mark.
Hecho marcar_carpeta(const std::filesystem::path& carpeta);

// Removes a marked folder (a real folder, not a link to one, holding the mark as a regular file) with all it holds,
// the mark last: one cut short meanwhile still holds it. A folder without the mark goes only when empty (one cut
// short before its mark) or, given `propio`, when all it holds are regular files whose names `propio` knows as the
// launcher's (the work files of a launcher from before folders were marked); anything else, a link among them,
// stays as it is with whatever it holds or reaches, and is no failure. A removal refused in a folder taken as the
// launcher's stops the clear: its failure names the entry, with the system's reason.
Hecho quitar_carpeta_marcada(const std::filesystem::path& carpeta,
                             const std::function<bool(std::string_view)>& propio = {});

} // namespace vq
