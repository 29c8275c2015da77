/*
 * Works out the user's folders from environment variables, read through a function the caller can
 * replace. del_usuario prefers an absolute value from the environment, falls back to a folder
 * under HOME, and leaves a path empty when neither resolves. comprobar turns the empty paths the
 * launcher cannot do without into an error, and preparar runs that check before it creates
 * anything. The captures root and the AppImage path are worked out apart, at each call.
 */
#include "core/rutas.h"

#include "core/archivos.h"

#include <algorithm>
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

bool dentro_de(const std::filesystem::path& ruta, const std::filesystem::path& carpeta) {
  // Compares whole path components, not characters: /a/b holds /a/b/c but not /a/bc. The folder
  // itself does not count as inside, since something of the path must be left over.
  auto [fin_carpeta, fin_ruta] = std::mismatch(carpeta.begin(), carpeta.end(), ruta.begin(), ruta.end());
  return fin_carpeta == carpeta.end() && fin_ruta != ruta.end();
}
} // namespace

Rutas Rutas::del_usuario(const std::string& identificador, const std::string& producto, const LeerEntorno& entorno) {
  auto casa = absoluta(entorno, "HOME");
  auto bajo_casa = [&](const char* variable, const char* relativa) -> std::filesystem::path {
    if (auto v = absoluta(entorno, variable)) return *v;
    return casa ? *casa / relativa : std::filesystem::path();
  };
  auto datos = bajo_casa("XDG_DATA_HOME", ".local/share");
  auto config = bajo_casa("XDG_CONFIG_HOME", ".config");
  auto ejecucion = absoluta(entorno, "XDG_RUNTIME_DIR");
  // An empty base stays empty; joining a name to it would give a relative path, which would land
  // in the working folder.
  auto dentro = [](const std::filesystem::path& base, const std::string& nombre) {
    return base.empty() ? base : base / nombre;
  };

  Rutas r;
  r.datos_app = dentro(datos, identificador);
  r.datos_locales = dentro(datos, producto);
  r.base_local = absoluta(entorno, "LOCALAPPDATA").value_or(datos);
  r.documentos = bajo_casa("XDG_DOCUMENTS_DIR", "Documents");
  r.autoarranque = dentro(config, "autostart");
  // Without a runtime folder the socket lives in a private folder of the data directory.
  r.ejecucion = ejecucion ? *ejecucion / identificador : dentro(r.datos_app, "run");
  return r;
}

Hecho Rutas::comprobar() const {
  if (datos_app.empty() || datos_locales.empty() || ejecucion.empty()) return fallo("unknown path");
  return {};
}

Hecho Rutas::preparar() const {
  VQ_TRY(comprobar());
  // Only reached when comprobar passes, so neither path is empty here. The runtime folder is
  // checked but not created.
  for (const auto& carpeta : {datos_app, datos_locales}) VQ_TRY(crear_carpeta_privada(carpeta));
  return {};
}

std::filesystem::path raiz_capturas(const Rutas& rutas, const LeerEntorno& entorno) {
  // Taken without the absolute-path test used for the XDG variables, and it replaces the whole
  // path: no subfolder is added to it.
  if (auto propia = entorno("VELQUORA_CAPTURAS_DIR")) return std::filesystem::path(*propia);
  auto local = entorno("LOCALAPPDATA");
  std::filesystem::path base = local && !local->empty() ? std::filesystem::path(*local) : rutas.base_local;
  if (base.empty()) return {};
  return base / "Velquora Games" / "Capturas";
}

std::filesystem::path imagen_propia(const LeerEntorno& entorno, const std::filesystem::path& programa) {
  const auto appimage = entorno("APPIMAGE"), appdir = entorno("APPDIR");
  if (!appimage || !appdir || appimage->empty() || appdir->empty()) return {};
  std::filesystem::path imagen(*appimage), montada(*appdir);
  if (!imagen.is_absolute() || !montada.is_absolute()) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(imagen, ec)) return {};
  // Both sides are resolved through their links before they are compared. The default program,
  // /proc/self/exe, is itself a link, and compared as written it would never lie inside the
  // mounted folder.
  auto carpeta = std::filesystem::canonical(montada, ec);
  if (ec || !std::filesystem::is_directory(carpeta, ec)) return {};
  auto propio = std::filesystem::weakly_canonical(programa, ec);
  if (ec || !dentro_de(propio, carpeta)) return {};
  // The path is returned as APPIMAGE gives it, not resolved.
  return imagen;
}

} // namespace vq
