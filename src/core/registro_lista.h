#pragma once
// A record the page or a stored file gives as a JSON array of its values, in field order, is the same
// record as the object with those keys.
#include "core/json.h"
#include "core/resultado.h"

#include <span>
#include <string_view>

namespace vq {

// The object form of `valor`: an object is returned as it is; an array takes the field names in order,
// needs at least `requeridos` values and at most one per field. Anything else is returned unchanged
// for the record reader to refuse.
Resultado<Json> registro_como_objeto(const Json& valor, std::span<const char* const> campos, std::size_t requeridos,
                                     std::string_view nombre_registro);

} // namespace vq
