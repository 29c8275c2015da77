#include "medios/marca.h"

#include "core/archivos.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vq {

namespace fs = std::filesystem;

namespace {

// The name the export's folders were first marked with: a folder an earlier launcher left is still known by it.
constexpr std::string_view kMarcaPropia = ".velquora-exportacion";

} // namespace

Hecho marcar_carpeta(const fs::path& carpeta) { return escribir_nuevo(carpeta / kMarcaPropia, {}); }

namespace {

// Whether every entry is a regular file of a name `propio` knows; an empty folder is.
bool solo_propios(const fs::path& carpeta, const std::function<bool(std::string_view)>& propio) {
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code ec_tipo;
    if (!propio || !fs::is_regular_file(it->symlink_status(ec_tipo)) || !propio(it->path().filename().string()))
      return false;
  }
  return !ec;
}

} // namespace

Hecho quitar_carpeta_marcada(const fs::path& carpeta, const std::function<bool(std::string_view)>& propio) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(carpeta, ec))) return {};
  const auto marca = carpeta / kMarcaPropia;
  if (!es_regular_sin_enlace(marca) && !solo_propios(carpeta, propio)) return {};
  const auto negado = [](const fs::path& entrada, const std::error_code& e) {
    auto error = error_so(e.value());
    error.texto = entrada.string() + ": " + error.texto;
    return std::unexpected(std::move(error));
  };
  // Everything but the mark first, and the mark only once all else went: a clear cut short (a kill, a removal
  // refused) leaves a folder still known as the launcher's.
  std::vector<fs::path> contenido;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
    if (it->path().filename() != kMarcaPropia) contenido.push_back(it->path());
  if (ec) return negado(carpeta, ec);
  for (const auto& entrada : contenido) {
    // Of a folder, the entry named is the folder: what in it was refused is not told apart.
    if (fs::remove_all(entrada, ec) == static_cast<std::uintmax_t>(-1) || ec) return negado(entrada, ec);
  }
  if (!fs::remove(marca, ec) && ec) return negado(marca, ec);
  if (!fs::remove(carpeta, ec) && ec) return negado(carpeta, ec);
  return {};
}

} // namespace vq
