#pragma once
// Small questions about the computer the launcher runs on.
#include "core/comandos.h"
#include "core/rutas.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vq {

// Drops control characters (U+0000-U+001F, U+007F-U+009F) and keeps at most `limite` characters.
std::string limpiar_nombre_equipo(std::string_view texto, std::size_t limite);
std::string nombre_equipo(const LeerEntorno& entorno, const std::filesystem::path& archivo_hostname);
std::optional<std::uint64_t> espacio_libre(const std::filesystem::path& ruta);
std::string version_sistema(const std::filesystem::path& os_release);
bool variable_es_uno(const LeerEntorno& entorno, const char* nombre);

// `linux_es_appimage` answers whether `imagen_propia` of `entorno` and `programa` names an image.
void registrar_sistema(TablaComandos& tabla, LeerEntorno entorno = entorno_del_proceso,
                       std::filesystem::path programa = "/proc/self/exe");

} // namespace vq
