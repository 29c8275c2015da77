#include "core/rutas.h"

#include <cstdlib>
#include <unistd.h>

namespace vq {

std::optional<std::string> entorno_del_proceso(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v) return std::nullopt;
  return std::string(v);
}

namespace {

// XDG says relative values are invalid and must be ignored.
std::optional<std::filesystem::path> absoluta(const LeerEntorno& entorno, const char* nombre) {
  auto v = entorno(nombre);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

} // namespace

Rutas Rutas::del_usuario(const std::string& identificador, const std::string& producto, const LeerEntorno& entorno) {
  std::filesystem::path casa = absoluta(entorno, "HOME").value_or("/tmp");
  auto datos = absoluta(entorno, "XDG_DATA_HOME").value_or(casa / ".local/share");
  auto config = absoluta(entorno, "XDG_CONFIG_HOME").value_or(casa / ".config");
  auto ejecucion = absoluta(entorno, "XDG_RUNTIME_DIR");

  Rutas r;
  r.datos_app = datos / identificador;
  r.datos_locales = datos / producto;
  r.base_local = absoluta(entorno, "LOCALAPPDATA").value_or(datos);
  r.documentos = absoluta(entorno, "XDG_DOCUMENTS_DIR").value_or(casa / "Documents");
  r.autoarranque = config / "autostart";
  // Without a runtime folder the socket lives in a private folder of the data directory.
  r.ejecucion = ejecucion ? *ejecucion / identificador : r.datos_app / "run";
  return r;
}

} // namespace vq
