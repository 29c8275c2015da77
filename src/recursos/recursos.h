#pragma once
// The page's files, embedded as Brotli streams and served by exact path.
#include "core/resultado.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vq {

struct Recurso {
  std::string_view ruta; // "/index.html", "/assets/..."
  std::span<const std::uint8_t> comprimido;
  std::size_t tamano;
};

std::span<const Recurso> tabla_recursos(); // sorted by path
const Recurso* buscar_recurso(std::string_view ruta);
Resultado<std::string> descomprimir(const Recurso& r);
std::string_view tipo_mime(std::string_view ruta);

} // namespace vq
