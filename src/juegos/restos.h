#pragma once
// What an install leaves behind it, and what it may take away when cancelled.
#include "core/aplicacion.h"
#include "juegos/manifiesto.h"

#include <filesystem>
#include <vector>

namespace vq {

// A cancelled update or repair keeps the game: a registered game's folder holds its marker, or is one
// of the registry's folders. Those are compared by identity, since one folder has many spellings (a
// link, a trailing separator, "." or ".."). When the registry cannot be read, the folder is kept.
bool es_de_un_juego_registrado(const Aplicacion& app, const std::filesystem::path& dest, bool con_marcador);

// What an earlier run left that this one cannot use: temporaries beside the game files, and in the
// staging folder everything but the partial downloads of the files still to fetch, which resume.
void limpiar_restos(const std::filesystem::path& dest, const std::filesystem::path& staging,
                    const std::vector<Pendiente>& pendientes);

} // namespace vq
