/*
 * Tells whether a folder belongs to a registered game, and clears a game folder and its staging
 * folder of leftovers.
 */
#include "juegos/restos.h"

#include "juegos/carpetas.h"
#include "juegos/descargas.h"
#include "juegos/instalados.h"

#include <algorithm>
#include <set>
#include <string>

namespace vq {

namespace fs = std::filesystem;

bool es_de_un_juego_registrado(const Aplicacion& app, const fs::path& dest, bool con_marcador) {
  if (con_marcador) return true;
  auto juegos = leer_instalados(app);
  auto propia = identidad_de(dest);
  // A folder without an identity also counts as registered, and never reaches the comparison
  // below.
  if (!juegos || !propia) return true;
  return std::ranges::any_of(*juegos, [&](const InstalledGame& j) { return identidad_de(j.installDir) == propia; });
}

void limpiar_restos(const fs::path& dest, const fs::path& staging, const std::vector<Pendiente>& pendientes) {
  borrar_temporales(dest);
  std::set<std::string> utiles;
  for (const auto& p : pendientes) utiles.insert(part_path(nombre_preparado(*p.entrada)).string());
  std::error_code ec;
  // Gathered first, so nothing is deleted while the iterator still walks the folder.
  std::vector<fs::path> sobrantes;
  for (fs::directory_iterator it(staging, ec), fin; !ec && it != fin; it.increment(ec))
    if (!utiles.contains(it->path().filename().string())) sobrantes.push_back(it->path());
  for (const auto& s : sobrantes) {
    // `symlink_status` does not follow links: a link to a folder is removed itself, not treated as
    // a tree.
    if (fs::is_directory(fs::symlink_status(s, ec))) (void)borrar_arbol(s);
    else fs::remove(s, ec);
  }
}

} // namespace vq
