/*
 * Decodes UTF-8 one character at a time and offers ASCII helpers that ignore the locale.
 * caracter_en is the base of the UTF-8 half: es_utf8 and recortar_espacios walk the text by the
 * length it returns, which is at least 1 even for a bad byte, so their loops always advance. The
 * helpers keep no state, and both trimming functions return views into the caller's text, which
 * must outlive them.
 */
#include "core/texto.h"

namespace vq {

// `i` must be below the text's size: the first byte is read without a check.
Caracter caracter_en(std::string_view texto, std::size_t i) {
  constexpr Caracter invalido{0xFFFD, 1, false};
  auto b = static_cast<unsigned char>(texto[i]);
  if (b < 0x80) return {b, 1, true};
  // The lead byte gives the length; the second byte's range rules out overlong forms, surrogates and
  // code points past U+10FFFF.
  std::size_t largo = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  // Tested before any further byte is read, so a character cut off by the end of the text is
  // invalid rather than read past it.
  if (largo == 0 || i + largo > texto.size()) return invalido;
  unsigned char minimo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  unsigned char maximo = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  auto segundo = static_cast<unsigned char>(texto[i + 1]);
  if (segundo < minimo || segundo > maximo) return invalido;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For C3 A9, 0xC3 gives 3, and (3 << 6) | 0x29 is U+00E9.
  char32_t punto = b & (0x7F >> largo);
  for (std::size_t k = 1; k < largo; ++k) {
    auto c = static_cast<unsigned char>(texto[i + k]);
    if ((c & 0xC0) != 0x80) return invalido;
    punto = (punto << 6) | (c & 0x3F);
  }
  return {punto, largo, true};
}

bool es_utf8(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size();) {
    auto c = caracter_en(texto, i);
    if (!c.valido) return false;
    i += c.largo;
  }
  return true;
}

bool es_espacio_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view recortar_espacios(std::string_view texto) {
  // `inicio` at the text's size means that nothing but white space has been seen. One forward pass
  // finds both ends: for " a b " it stops at inicio 1 and fin 4, which keeps the inner space.
  std::size_t inicio = texto.size(), fin = 0;
  for (std::size_t i = 0; i < texto.size();) {
    auto c = caracter_en(texto, i);
    if (!c.valido || !es_espacio_unicode(c.punto)) {
      if (inicio == texto.size()) inicio = i;
      fin = i + c.largo;
    }
    i += c.largo;
  }
  return inicio < fin ? texto.substr(inicio, fin - inicio) : std::string_view();
}

std::string_view recortar(std::string_view texto, std::string_view blancos) {
  auto inicio = texto.find_first_not_of(blancos);
  if (inicio == std::string_view::npos) return {};
  // The second search cannot fail, since the first has already found a character to keep.
  return texto.substr(inicio, texto.find_last_not_of(blancos) - inicio + 1);
}

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string minusculas(std::string_view texto) {
  std::string r(texto);
  for (char& c : r) c = minuscula(c);
  return r;
}

bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

std::string hex_minusculas(std::span<const std::uint8_t> bytes) {
  static constexpr char digitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    texto.push_back(digitos[b >> 4]);
    texto.push_back(digitos[b & 0x0F]);
  }
  return texto;
}

} // namespace vq
