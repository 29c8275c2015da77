/*
 * Words JSON values for decoding errors, scalars with their value and containers by kind alone,
 * and starts the record reader.
 */
#include "core/decodificar.h"

namespace vq {

std::string describir_json(const Json& v) {
  switch (v.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned: return "integer `" + volcar(v) + "`";
  case Json::value_t::number_float: return "floating point `" + volcar(v) + "`";
  case Json::value_t::string: return "string " + volcar(v);
  case Json::value_t::array: return "sequence";
  case Json::value_t::object: return "map";
  default: return "value";
  }
}

// An error set here makes each later `campo` return at once, so `terminar` reports the wrong type
// rather than a missing field.
LectorRegistro::LectorRegistro(const Json& valor, std::string_view nombre_registro) : valor_(valor) {
  if (!valor.is_object()) error_ = tipo_invalido(valor, "struct " + std::string(nombre_registro));
}

} // namespace vq
