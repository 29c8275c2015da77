/*
 * Finds embedded resources by path, unpacks their Brotli data and picks the MIME type to go with a
 * path. The three functions share no state: the lookup gives an entry or null, and unpacking works
 * on such an entry.
 */
#include "recursos/recursos.h"

#include "core/texto.h"

#include <algorithm>
#include <brotli/decode.h>

namespace vq {

// The binary search relies on the table being sorted by `ruta` in string_view order; an entry out
// of place could be missed.
const Recurso* buscar_recurso(std::string_view ruta) {
  auto tabla = tabla_recursos();
  auto it = std::lower_bound(tabla.begin(), tabla.end(), ruta,
                             [](const Recurso& r, std::string_view p) { return r.ruta < p; });
  // lower_bound stops at the first path not less than the one sought, which may be a different one
  // or the end.
  return it != tabla.end() && it->ruta == ruta ? &*it : nullptr;
}

Resultado<std::string> descomprimir(const Recurso& r) {
  std::string salida(r.tamano, '\0');
  // Goes in as the room available and comes back as the bytes written.
  std::size_t largo = salida.size();
  auto estado = BrotliDecoderDecompress(r.comprimido.size(), r.comprimido.data(), &largo,
                                        reinterpret_cast<std::uint8_t*>(salida.data()));
  // Success alone is not enough: data that unpacks to 900 bytes where `tamano` says 1000 would
  // leave zeros at the end.
  if (estado != BROTLI_DECODER_RESULT_SUCCESS || largo != r.tamano)
    return fallo("recurso dañado: " + std::string(r.ruta));
  return salida;
}

std::string_view tipo_mime(std::string_view ruta) {
  struct Tipo {
    std::string_view extension, mime;
  };
  static constexpr Tipo tipos[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  auto punto = ruta.rfind('.');
  auto barra = ruta.rfind('/');
  // A dot before the last slash belongs to a folder: in "v1.2/LICENSE" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (punto == std::string_view::npos || (barra != std::string_view::npos && punto < barra))
    return "application/octet-stream";
  // Keeps the dot, as the table does; "app.min.js" gives ".js".
  auto ext = ruta.substr(punto);
  for (const auto& t : tipos)
    if (igual_sin_mayusculas(ext, t.extension)) return t.mime;
  return "application/octet-stream";
}

} // namespace vq
