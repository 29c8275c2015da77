/*
 * Builds the surroundings of a test: a temporary folder that cleans up after itself, a fixed
 * configuration and an application whose paths are derived from a given folder.
 */
#include "app_prueba.h"

#include <cstdlib>
#include <stdexcept>

namespace vq::prueba {

CarpetaTemporal::CarpetaTemporal() : CarpetaTemporal(std::filesystem::temp_directory_path()) {}

CarpetaTemporal::CarpetaTemporal(const std::filesystem::path& dentro) {
  std::string plantilla = (dentro / "velquora-prueba-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so plantilla holds the real name afterwards.
  if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
  ruta_ = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
  std::error_code ec;
  // A test may have taken permissions away from the folder, which would block the removal. Errors
  // go to ec because a destructor must not throw.
  std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(ruta_, ec);
}

Configuracion configuracion_prueba() {
  Configuracion c;
  c.producto = "Velquora Games";
  c.version = VELQUORA_VERSION;
  c.identificador = "com.velquoragames.launcher";
  c.servicios.api = "http://127.0.0.1:1";
  return c;
}

namespace {
Rutas rutas_en(const std::filesystem::path& carpeta) {
  return Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games", [carpeta](const char* n) {
    std::string nombre = n;
    if (nombre == "HOME") return std::optional<std::string>(carpeta.string());
    if (nombre == "XDG_RUNTIME_DIR") return std::optional<std::string>((carpeta / "run").string());
    // Any other variable reads as unset, so the real user's settings can't leak in.
    return std::optional<std::string>();
  });
}
} // namespace

AppPrueba::AppPrueba(const std::filesystem::path& carpeta)
    : app(configuracion_prueba(), rutas_en(carpeta), anfitrion) {}

} // namespace vq::prueba
