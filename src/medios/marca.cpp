#include "medios/marca.h"

#include "core/archivos.h"

#include <string_view>

namespace vq {

namespace fs = std::filesystem;

namespace {

// The name the export's folders were first marked with: a folder an earlier launcher left is still known by it.
constexpr std::string_view kMarcaPropia = ".velquora-exportacion";

} // namespace

Hecho marcar_carpeta(const fs::path& carpeta) { return escribir_nuevo(carpeta / kMarcaPropia, {}); }

void quitar_carpeta_marcada(const fs::path& carpeta) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(carpeta, ec))) return;
  if (es_regular_sin_enlace(carpeta / kMarcaPropia)) fs::remove_all(carpeta, ec);
  else fs::remove(carpeta, ec);
}

} // namespace vq
