#pragma once
// The rules of a game folder, shared by installs, verification, finishing and removal: the marker
// folder, manifest paths, the resume file and removal without following links.
#include "core/resultado.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vq {

inline constexpr const char* kCarpetaMarcador = ".velquora";

// A game folder is an absolute path holding the marker folder (links followed).
Hecho es_instalacion(const std::string& dir);

// Checks a manifest path and joins its components under `dir`. Refused: a leading separator or drive
// letter, a first component "." or the marker folder, any "..", and a path that names `dir` itself.
Resultado<std::filesystem::path> join_manifest_path(const std::filesystem::path& dir, std::string_view ruta);

// The resume file `.velquora/progreso.json`: manifest path -> digest of the installed file.
using MapaProgreso = std::unordered_map<std::string, std::string>;

// None when the file is missing, unreadable or not an object of texts.
std::optional<MapaProgreso> load_progress(const std::filesystem::path& dir);
// Rewrites the whole file; does nothing when the marker folder is missing, and never reports.
void save_progress(const std::filesystem::path& dir, const MapaProgreso& mapa);

// Removes the folder and everything below it without ever following a link; the error is the
// system's text, and what was removed before it stays removed.
Hecho borrar_arbol(const std::filesystem::path& carpeta);

} // namespace vq
