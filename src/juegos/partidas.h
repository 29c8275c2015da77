#pragma once
// A game's saves folder: setting the player's saves aside while a review build runs, and deleting
// saves. Every exchange is journaled beside the folder, so one cut short by a crash is finished at the
// next call with both sets of saves intact.
#include "core/comandos.h"
#include "core/resultado.h"
#include "core/rutas.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vq {

using Carpetas = std::vector<std::filesystem::path>;

// Folders a saves folder keeps clear of.
struct Protegidas {
  // The launcher's own (its data, the secure store, the captures root, the install folders): a saves
  // folder is neither one of them, nor above one, nor inside one.
  Carpetas propias;
  // The user's own (home, data, configuration, cache, documents): neither one of them nor above one.
  Carpetas generales;
};

Protegidas carpetas_protegidas(const Rutas& rutas, const Carpetas& instalaciones,
                               const LeerEntorno& entorno = entorno_del_proceso);

// An absolute path, without "..", at least four folders deep, with a name short enough for the
// exchange's files beside it, and clear of the protected folders and of every game folder (also once
// its links are resolved). The answer is the path without "." or empty names.
Resultado<std::filesystem::path> validate_saves_dir(const std::string& ruta, const Protegidas& protegidas);

// Called after each step that changes the disk; lets a test stop the process there.
using AlPaso = std::function<void(int paso)>;

Resultado<bool> review_saves_enter(const std::string& saves_dir, const Protegidas& protegidas, const AlPaso& paso = {});
Resultado<bool> review_saves_exit(const std::string& saves_dir, const Protegidas& protegidas, const AlPaso& paso = {});
Hecho review_saves_delete(const std::string& saves_dir, const Protegidas& protegidas);
Resultado<bool> borrar_partidas(const std::string& dir, const Protegidas& protegidas);

void registrar_partidas(TablaComandos& tabla);

} // namespace vq
