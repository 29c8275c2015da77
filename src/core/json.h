#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace vq {

// Objects keep their keys in the order written, so answers, events and records list their fields as
// defined. Finding a key is linear, and parsing finds each key before adding it: a big object (the
// resume file) is built from a sorted container in one step and read without building the tree.
using Json = nlohmann::ordered_json;

// Paths and system texts may hold invalid UTF-8; an answer must never fail because of them.
template <class J> std::string volcar(const J& valor, int sangria = -1) {
  return valor.dump(sangria, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Parses without throwing; a discarded value means the text was not JSON.
inline Json leer_json(std::string_view texto) { return Json::parse(texto, nullptr, false); }

} // namespace vq
