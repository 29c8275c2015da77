#pragma once
// Start with the system: an XDG autostart entry that starts the launcher minimised.
#include "core/resultado.h"
#include "core/rutas.h"

#include <filesystem>
#include <string>

namespace vq {

struct Autoarranque {
  std::filesystem::path archivo; // <autostart folder>/<identifier>.desktop
  std::string programa;          // the executable (or the AppImage)
  std::string nombre;

  std::string entrada() const;
  bool activo() const;
  Hecho activar() const;
  Hecho desactivar() const;
};

// The program a user starts for `ejecutable`: a package installs the launcher as <prefix>/lib/<name>/<program> and
// puts it on the PATH as the link <prefix>/bin/<name>; that link when it leads to `ejecutable`, else `ejecutable`.
std::filesystem::path programa_en_path(const std::filesystem::path& ejecutable);

// This launcher's entry: it starts the AppImage the launcher runs from (`imagen_propia` of `entorno` and
// `programa`), else `programa_en_path(ejecutable)`.
Autoarranque autoarranque_propio(std::filesystem::path archivo, std::string nombre, std::string ejecutable,
                                 const LeerEntorno& entorno = entorno_del_proceso,
                                 const std::filesystem::path& programa = "/proc/self/exe");

// Quotes one argument of an Exec line as desktop entries require.
std::string citar_exec(const std::string& argumento);

} // namespace vq
