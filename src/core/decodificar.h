/*
 * Turns JSON into typed values through one template specialised per type; optionals, lists and
 * maps call it again for what they contain. Failures come back as a `Resultado`, and the first one
 * ends the decoding of the whole value. For records, `campo` calls are chained over the fields and
 * `terminar` comes last, as it alone hands out the error they kept.
 */
#pragma once
// Typed reading of JSON values sent by the page. Messages follow the common decoder wording
// ("invalid type: integer `5`, expected a string") so the page sees one style for every command.
#include "core/json.h"
#include "core/resultado.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vq {

// How a JSON value is named in a decoding error.
std::string describir_json(const Json& valor);

inline std::string tipo_invalido(const Json& valor, std::string_view esperado) {
  return "invalid type: " + describir_json(valor) + ", expected " + std::string(esperado);
}

// Left undefined, so decoding into a type without a specialisation fails to compile.
template <class T, class = void> struct Decodificar; // specialised per type

template <class T> Resultado<T> decodificar(const Json& valor) { return Decodificar<T>::de(valor); }

template <> struct Decodificar<std::string> {
  static Resultado<std::string> de(const Json& v) {
    if (!v.is_string()) return fallo(tipo_invalido(v, "a string"));
    return v.get<std::string>();
  }
};

template <> struct Decodificar<bool> {
  static Resultado<bool> de(const Json& v) {
    if (!v.is_boolean()) return fallo(tipo_invalido(v, "a boolean"));
    return v.get<bool>();
  }
};

// Used in error text only; the range checks take their bounds from the type itself.
template <class T> constexpr const char* nombre_entero() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

// Only integer tokens count: 3.0 and numbers beyond 64 bits (parsed as floating point) are refused.
template <class T> struct Decodificar<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Resultado<T> de(const Json& v) {
    constexpr const char* nombre = nombre_entero<T>();
    // Tested first because `is_number_integer` is also true for unsigned values. The parser stores
    // non-negative integers as unsigned, so 300 read as u8 ends here: 300 > 255 is refused.
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fallo("invalid value: integer `" + std::to_string(n) + "`, expected " + nombre);
      return static_cast<T>(n);
    }
    // Negative numbers get here, and so do non-negative ones that code stored as signed, which is
    // why the unsigned branch still accepts values in range.
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // The sign is tested before the cast: -1 would become 18446744073709551615, which is not
        // above the u64 maximum and would pass.
        if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return fallo("invalid value: integer `" + std::to_string(n) + "`, expected " + nombre);
        return static_cast<T>(n);
      } else {
        // For i32, -2147483649 is refused and -2147483648 accepted; for i64 neither test can be
        // true.
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return fallo("invalid value: integer `" + std::to_string(n) + "`, expected " + nombre);
        return static_cast<T>(n);
      }
    }
    return fallo(tipo_invalido(v, nombre));
  }
};

template <class T> struct Decodificar<std::optional<T>> {
  static Resultado<std::optional<T>> de(const Json& v) {
    // Only null gives an empty optional; a present value of the wrong type is still an error.
    if (v.is_null()) return std::optional<T>{};
    return std::optional<T>(VQ_TRY(decodificar<T>(v)));
  }
};

template <class T> struct Decodificar<std::vector<T>> {
  static Resultado<std::vector<T>> de(const Json& v) {
    if (!v.is_array()) return fallo(tipo_invalido(v, "a sequence"));
    std::vector<T> lista;
    lista.reserve(v.size());
    // `VQ_TRY` returns from `de` at the first bad element, dropping those already decoded; the
    // message does not say which position failed.
    for (const auto& e : v) lista.push_back(VQ_TRY(decodificar<T>(e)));
    return lista;
  }
};

template <class T> struct Decodificar<std::map<std::string, T>> {
  static Resultado<std::map<std::string, T>> de(const Json& v) {
    if (!v.is_object()) return fallo(tipo_invalido(v, "a map"));
    std::map<std::string, T> mapa;
    for (const auto& [k, e] : v.items()) mapa.emplace(k, VQ_TRY(decodificar<T>(e)));
    return mapa;
  }
};

// Lets `campo` choose at compile time, since `reset` exists for optionals but not for a plain
// field type.
template <class T> inline constexpr bool es_opcional = false;
template <class T> inline constexpr bool es_opcional<std::optional<T>> = true;

// Reads a record's fields in order; the first failure is kept and later reads do nothing.
// Unknown keys are ignored; an absent or null optional field stays empty.
class LectorRegistro {
public:
  LectorRegistro(const Json& valor, std::string_view nombre_registro);

  // Returns the reader so that calls can be chained. On failure `destino` keeps what it held
  // before.
  template <class T> LectorRegistro& campo(const char* clave, T& destino) {
    if (!error_.empty()) return *this;
    auto it = valor_.find(clave);
    if (it == valor_.end()) {
      if constexpr (es_opcional<T>) {
        // Clears any value the field had beforehand, so an absent key never leaves a default in
        // place.
        destino.reset();
        return *this;
      }
      error_ = std::string("missing field `") + clave + "`";
      return *this;
    }
    auto r = decodificar<T>(*it);
    // Just the text is kept, without the field's name: null for a string field gives "invalid
    // type: null, expected a string".
    if (!r) error_ = r.error().texto;
    else destino = std::move(*r);
    return *this;
  }

  // Pass the record as an rvalue: a named one would make `T` a reference, which `Resultado` cannot
  // hold.
  template <class T> Resultado<T> terminar(T&& registro) {
    if (!error_.empty()) return fallo(error_);
    return std::forward<T>(registro);
  }

private:
  // A reference, not a copy: the JSON must outlive the reader.
  const Json& valor_;
  // Empty means no failure so far.
  std::string error_;
};

} // namespace vq
