/*
 * Splits paths into names by scanning the text, without touching the file system. Relative paths
 * accept both separators and treat ".." as the caller chooses; absolute ones split at "/" alone
 * and refuse "..". Either the whole path is accepted or nothing is returned, so a caller never
 * works with part of a list.
 */
#include "juegos/nombres.h"

namespace vq {

namespace {

bool es_letra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::optional<NombresRelativos> nombres_relativos(std::string_view ruta, SubidasEnRuta subidas) {
  if (ruta.find('\0') != std::string_view::npos) return std::nullopt;
  // "C:x" is refused as well as "C:/x": a letter and a colon are enough.
  if ((!ruta.empty() && es_separador(ruta.front())) || (ruta.size() >= 2 && ruta[1] == ':' && es_letra(ruta[0])))
    return std::nullopt;
  NombresRelativos r;
  bool primero = true;
  std::size_t inicio = 0;
  // Runs one step past the last character so that a final name with no separator after it is
  // closed too.
  for (std::size_t i = 0; i <= ruta.size(); ++i) {
    if (i < ruta.size() && !es_separador(ruta[i])) continue;
    auto nombre = ruta.substr(inicio, i - inicio);
    inicio = i + 1;
    if (nombre.empty()) continue;
    if (primero && nombre == ".") r.punto_inicial = true;
    primero = false;
    if (nombre == ".") continue;
    if (nombre != "..") {
      r.nombres.emplace_back(nombre);
      continue;
    }
    switch (subidas) {
    case SubidasEnRuta::no: return std::nullopt;
    case SubidasEnRuta::dentro:
      // "a/../b" gives just "b", while "a/../../b" finds no name left to take back.
      if (r.nombres.empty()) return std::nullopt;
      r.nombres.pop_back();
      break;
    case SubidasEnRuta::al_principio:
      // "../../a" counts two and keeps "a"; "a/.." is refused.
      if (!r.nombres.empty()) return std::nullopt;
      ++r.subidas;
      break;
    }
  }
  return r;
}

std::expected<std::vector<std::string>, Rechazo> nombres_absolutos(std::string_view ruta) {
  if (!ruta.starts_with('/')) return std::unexpected(Rechazo::relativa);
  if (ruta.find('\0') != std::string_view::npos) return std::unexpected(Rechazo::nulo);
  std::vector<std::string> nombres;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i <= ruta.size(); ++i) {
    if (i < ruta.size() && ruta[i] != '/') continue;
    auto nombre = ruta.substr(inicio, i - inicio);
    inicio = i + 1;
    if (nombre == "..") return std::unexpected(Rechazo::subida);
    if (!nombre.empty() && nombre != ".") nombres.emplace_back(nombre);
  }
  return nombres;
}

bool es_nombre_temporal(std::string_view nombre) {
  return nombre.ends_with(kSufijoTemporal) || nombre.find(kInfijoEnlace) != std::string_view::npos;
}

} // namespace vq
