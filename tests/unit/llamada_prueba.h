#pragma once
// Runs a command of a table the way the page would and waits for its one answer.
#include "core/comandos.h"

#include <future>
#include <string>

namespace vq::prueba {

// As the main window's page, unless another window's label is given.
inline Respuesta llamar_comando(const TablaComandos& tabla, Aplicacion& app, const std::string& nombre,
                                Json args = Json::object(), std::string ventana = std::string(kVentanaPrincipal)) {
  std::promise<Respuesta> p;
  auto f = p.get_future();
  if (!despachar_comando(tabla, Llamada{nombre, std::move(args), {}, {}, std::move(ventana)},
                         Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), app))
    return no_encontrado(nombre);
  return f.get();
}

inline std::string error_de(const Respuesta& r) {
  auto* e = std::get_if<Error>(&r);
  return e ? e->texto : "";
}

// The kind of a failed answer; nothing for an answer that did not fail.
inline std::optional<Clase> clase_de(const Respuesta& r) {
  auto* e = std::get_if<Error>(&r);
  return e ? std::optional<Clase>(e->clase) : std::nullopt;
}

inline Json json_de(const Respuesta& r) {
  auto* j = std::get_if<Json>(&r);
  return j ? *j : Json("<error: " + error_de(r) + ">");
}

} // namespace vq::prueba
