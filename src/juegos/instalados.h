#pragma once
// The installed-games registry: installed.json in the application data folder, read anew by every
// call and rewritten whole, plus the marker file inside each registered game folder.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/json.h"
#include "core/resultado.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vq {

struct InstalledGame {
  std::string gameId; // the game's slug; the registry's key
  std::string version;
  std::string installDir;
  std::string exePath;
  std::string installedAt; // ISO 8601 text written by the page, stored as is
  std::vector<std::string> launchArgs;
  std::optional<std::string> savesDir;
  std::optional<std::string> title;
  std::optional<std::string> versionFija; // a version the user pinned; the page skips its updates
};

// The record in its stored form: keys in declaration order, `savesDir` always, `title` and
// `versionFija` only when present.
Json a_json(const InstalledGame& juego);

// The whole registry in file order. A missing file is an empty registry; a file that cannot be read or
// is not a list of valid records is an error, never an empty list.
Resultado<std::vector<InstalledGame>> leer_instalados(const Aplicacion& app);

// What `get_installed` answers: the registered games whose executable is on disk, in registry order.
// Each kept game's folder gets its marker file when it has the marker folder but no marker yet.
Resultado<std::vector<InstalledGame>> juegos_instalados(const Aplicacion& app);

Hecho guardar_instalado(const Aplicacion& app, const InstalledGame& juego);
Hecho quitar_instalado(const Aplicacion& app, const std::string& game_id);

// The registry file's text in its pretty form.
std::string texto_registro(const std::vector<InstalledGame>& juegos);

void registrar_instalados(TablaComandos& tabla);

} // namespace vq

template <> struct vq::Decodificar<vq::InstalledGame> {
  static vq::Resultado<vq::InstalledGame> de(const vq::Json& valor);
};
