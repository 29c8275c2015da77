/*
 * Compares a version's file list with the resume file and the lengths on disk, and returns the
 * paths to fetch with their download size. The decoder at the end accepts each file entry as an
 * object or as an array.
 */
#include "juegos/cambios.h"

#include "core/sha256.h"
#include "juegos/carpetas.h"

#include <sys/stat.h>

namespace vq {

Resultado<CambiosVersion> list_changed_files(const std::filesystem::path& dir,
                                             const std::vector<ArchivoVersion>& archivos) {
  // Without a readable resume file the map is empty, so every listed file counts as changed.
  auto progreso = load_progress(dir).value_or(MapaProgreso{});
  CambiosVersion cambios;
  for (const auto& a : archivos) {
    // One invalid path fails the whole plan instead of being skipped.
    auto ruta = VQ_TRY(join_manifest_path(dir, a.path));
    auto registrado = progreso.find(a.path);
    struct stat st {};
    // A folder or device where the file should be is never the file itself.
    bool igual = registrado != progreso.end() && mismo_sha256(registrado->second, a.sha256) &&
                 ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                 static_cast<std::uint64_t>(st.st_size) == a.size;
    if (igual) continue;
    cambios.rutas.push_back(a.path);
    // A file of size 1000 stored in 400 bytes adds 400; without a storedSize it adds 1000.
    cambios.bytes += a.storedSize.value_or(a.size);
  }
  return cambios;
}

void registrar_cambios(TablaComandos& tabla) {
  tabla.agregar(
      ocupando(comando("cambios_instalacion", Modo::TareaBloqueante, claves("dir", "archivos"),
                       [](const std::string& dir, const std::vector<ArchivoVersion>& archivos) -> Resultado<Json> {
                         auto c = VQ_TRY(list_changed_files(dir, archivos));
                         return Json{{"rutas", c.rutas}, {"bytes", c.bytes}};
                       })));
}

} // namespace vq

vq::Resultado<vq::ArchivoVersion> vq::Decodificar<vq::ArchivoVersion>::de(const vq::Json& valor) {
  // The array order is path, sha256, size and optionally storedSize. It is rebuilt as an object
  // and decoded again, so both forms pass the same field checks. With three elements storedSize
  // stays absent.
  if (valor.is_array()) {
    if (valor.size() < 3)
      return fallo("invalid length " + std::to_string(valor.size()) +
                   ", expected struct ArchivoVersion with 4 elements");
    if (valor.size() > 4)
      return fallo("invalid length " + std::to_string(valor.size()) + ", expected fewer elements in array");
    Json objeto{{"path", valor[0]}, {"sha256", valor[1]}, {"size", valor[2]}};
    if (valor.size() == 4) objeto["storedSize"] = valor[3];
    return de(objeto);
  }
  ArchivoVersion a;
  return LectorRegistro(valor, "ArchivoVersion")
      .campo("path", a.path)
      .campo("sha256", a.sha256)
      .campo("size", a.size)
      .campo("storedSize", a.storedSize)
      .terminar(std::move(a));
}
