#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace vq {

using Json = nlohmann::json;                 // keys sorted: objects built field by field
using JsonOrdenado = nlohmann::ordered_json; // keys in field order: stored records

// Paths and system texts may hold invalid UTF-8; an answer must never fail because of them.
template <class J> std::string volcar(const J& valor, int sangria = -1) {
  return valor.dump(sangria, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Parses without throwing; a discarded value means the text was not JSON.
inline Json leer_json(std::string_view texto) { return Json::parse(texto, nullptr, false); }

} // namespace vq
