#pragma once
// The per-user folders the launcher keeps its files in (XDG base directories).
#include "core/resultado.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vq {

using LeerEntorno = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> entorno_del_proceso(const char* nombre);

// A folder that cannot be resolved (no XDG variable and no HOME) stays empty: never a shared folder.
struct Rutas {
  std::filesystem::path datos_app;     // installed.json, seguro/ (named after the identifier)
  std::filesystem::path datos_locales; // launcher.json, Juegos (named after the product)
  std::filesystem::path base_local;    // Capturas, Herramientas
  std::filesystem::path documentos;
  std::filesystem::path autoarranque; // the XDG autostart folder
  std::filesystem::path ejecucion;    // per-user runtime folder (sockets)

  static Rutas del_usuario(const std::string& identificador, const std::string& producto,
                           const LeerEntorno& entorno = entorno_del_proceso);
  // "unknown path" when the data or runtime folder could not be resolved: the launcher cannot start.
  Hecho comprobar() const;
  // Makes both data folders the user's alone (0700), whoever made them and whatever the umask: they tell
  // which games are installed and where.
  Hecho preparar() const;
};

// The AppImage the launcher runs from, or empty. The AppImage runtime names it in APPIMAGE and the folder
// it mounted in APPDIR; both are inherited by whatever such a launcher starts, so they count only when
// `programa` (this process's own executable) lies inside that APPDIR. Nothing else may believe APPIMAGE.
std::filesystem::path imagen_propia(const LeerEntorno& entorno = entorno_del_proceso,
                                    const std::filesystem::path& programa = "/proc/self/exe");

// The captures root: VELQUORA_CAPTURAS_DIR as given, else LOCALAPPDATA (or the user's local data
// folder, never the shared temporary folder) with "Velquora Games/Capturas". Read at every call.
std::filesystem::path raiz_capturas(const Rutas& rutas, const LeerEntorno& entorno = entorno_del_proceso);

} // namespace vq
