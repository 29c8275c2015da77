/*
 * Pairs the values of an array record with field names by position, after checking its length.
 */
#include "core/registro_lista.h"

namespace vq {

Resultado<Json> registro_como_objeto(const Json& valor, std::span<const char* const> campos, std::size_t requeridos,
                                     std::string_view nombre_registro) {
  if (!valor.is_array()) return valor;
  if (valor.size() > campos.size())
    return fallo("invalid length " + std::to_string(valor.size()) + ", expected fewer elements in array");
  if (valor.size() < requeridos)
    return fallo("invalid length " + std::to_string(valor.size()) + ", expected struct " +
                 std::string(nombre_registro) + " with " + std::to_string(campos.size()) + " elements");
  Json objeto = Json::object();
  // Stops at the values given: with fields a, b, c and two required, [1, 2] becomes {a: 1, b: 2}
  // and c stays absent.
  for (std::size_t i = 0; i < valor.size(); ++i) objeto[campos[i]] = valor[i];
  return objeto;
}

} // namespace vq
