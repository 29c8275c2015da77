#pragma once
// Small text helpers: UTF-8 checks and decoding, ASCII case, trimming, hexadecimal, decimal numbers.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vq {

// One character of UTF-8 text. Decoding is strict: an overlong form, a surrogate, a code point past
// U+10FFFF, a stray or missing continuation byte is not a character; its first byte counts as one
// U+FFFD of length 1, with `valido` false.
struct Caracter {
  char32_t punto;
  std::size_t largo;
  bool valido;
};
Caracter caracter_en(std::string_view texto, std::size_t i);

// Valid UTF-8 by the strict rule above.
bool es_utf8(std::string_view texto);

// Unicode White_Space.
bool es_espacio_unicode(char32_t c);

// Without the Unicode white space at both ends; invalid bytes are kept.
std::string_view recortar_espacios(std::string_view texto);

// Without the ASCII characters of `blancos` at both ends (by default the six of C's isspace).
std::string_view recortar(std::string_view texto, std::string_view blancos = " \t\n\v\f\r");

// ASCII only: every other byte is left as it is, whatever the locale.
char minuscula(char c);
std::string minusculas(std::string_view texto);
bool igual_sin_mayusculas(std::string_view a, std::string_view b);

// Two lower-case hexadecimal digits per byte, high digit first.
std::string hex_minusculas(std::span<const std::uint8_t> bytes);

// Decimal digits after at most one sign: "+", or "-" where `T` is signed; nothing else around them, and
// nothing past `T`'s range.
template <class T> std::optional<T> leer_numero(std::string_view texto) {
  // from_chars takes a "-" (for signed types only) but not a "+".
  if (texto.starts_with('+')) {
    texto.remove_prefix(1);
    if (texto.starts_with('-')) return std::nullopt;
  }
  T n{};
  auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  if (ec != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return n;
}

} // namespace vq
