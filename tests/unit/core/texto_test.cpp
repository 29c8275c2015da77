/*
 * Checks the text helpers: strict UTF-8 validation, decoding one character at a time, trimming,
 * ASCII case folding and lower-case hex. Most tests run a table of chosen edge cases. Two sweep
 * large input ranges against ICU instead, adding up the disagreements and asserting once that
 * there are none, so a broad fault does not print a failure for each input.
 */
#include "core/texto.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace vq;

namespace {

// Encodes without the code under test, so the trimming cases do not lean on it. Two bytes hold 5 +
// 6 bits and three hold 4 + 6 + 6, which sets the limits 0x800 and 0x10000. For example 0x2003
// becomes E2 80 83. Surrogates and values above 0x10FFFF are not refused, so callers must pass
// valid code points.
std::string utf8_de(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Utf8, StrictRuleCases) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool valido;
  };
  using namespace std::string_literals;
  // The rows sit on both sides of each limit. E0 9F BF works out as 0x1F << 6 | 0x3F = 0x7FF,
  // which fits in two bytes and is refused, while the next value, E0 A0 80 = 0x800, is the first
  // that needs three. The NUL row needs its s suffix, or the string would end after the "a".
  const std::vector<Caso> casos = {
      {"empty", "", true},
      {"ASCII with NUL", "a\0b"s, true},
      {"U+007F", "\x7F", true},
      {"U+0080, the first two-byte", "\xC2\x80", true},
      {"U+07FF, the last two-byte", "\xDF\xBF", true},
      {"U+0800, the first three-byte", "\xE0\xA0\x80", true},
      {"U+D7FF, just below the surrogates", "\xED\x9F\xBF", true},
      {"U+E000, just above the surrogates", "\xEE\x80\x80", true},
      {"U+FFFD itself", "\xEF\xBF\xBD", true},
      {"U+FFFF, a noncharacter but valid", "\xEF\xBF\xBF", true},
      {"U+10000, the first four-byte", "\xF0\x90\x80\x80", true},
      {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", true},
      {"mixed text", "a\xC3\xB1o \xE2\x82\xAC \xF0\x9F\x8E\xAE", true},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong with C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\x80", false},
      {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false},
      {"overlong four-byte", "\xF0\x80\x80\x80", false},
      {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false},
      {"first surrogate", "\xED\xA0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair in CESU-8", "\xED\xA0\xBD\xED\xB2\xA9", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"lead F8, five bytes", "\xF8\x88\x80\x80\x80", false},
      {"lead FF", "\xFF", false},
      {"lone continuation", "\x80", false},
      {"continuation after ASCII", "a\xBF", false},
      {"two-byte cut short", "\xC3", false},
      {"three-byte cut short", "\xE2\x82", false},
      {"four-byte cut short", "\xF0\x9F\x8E", false},
      {"ASCII where a continuation goes", "\xC3\x28", false},
      {"bad third byte", "\xE2\x82\x28", false},
      {"bad fourth byte", "\xF0\x9F\x8E\x28", false},
      {"valid text then a bad byte", "bien\xFF", false},
  };
  for (const auto& c : casos) EXPECT_EQ(es_utf8(c.texto), c.valido) << c.nombre;
}

// Checked against ICU's decoder, which the channel and launch code used before: every sequence of
// one to three bytes, and four-byte ones over every lead and second byte.
TEST(Utf8, AgreesWithIcusDecoder) {
  auto icu_valido = [](const std::string& s) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
    auto largo = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < largo;) {
      UChar32 c;
      // U8_NEXT moves i past what it read, which is why the loop has no step of its own, and sets
      // c negative for an ill-formed sequence.
      U8_NEXT(b, i, largo, c);
      if (c < 0) return false;
    }
    return true;
  };
  std::string s;
  std::size_t desacuerdos = 0;
  for (unsigned a = 0; a < 256; ++a) {
    s.assign(1, static_cast<char>(a));
    // The comparison adds 1 when the two answers differ and 0 when they agree.
    desacuerdos += es_utf8(s) != icu_valido(s);
    for (unsigned b = 0; b < 256; ++b) {
      s.assign({static_cast<char>(a), static_cast<char>(b)});
      desacuerdos += es_utf8(s) != icu_valido(s);
      if (a < 0xC0) continue; // longer sequences only after a lead byte
      for (unsigned c = 0; c < 256; ++c) {
        s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        desacuerdos += es_utf8(s) != icu_valido(s);
        if (a < 0xF0) continue;
        // Both ends of the continuation range 0x80 to 0xBF, the bytes just outside it, and NUL.
        // Trying all 256 values here would take 16 * 256^3, about 268 million strings, instead of
        // some 5 million.
        for (unsigned d : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
          s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
          desacuerdos += es_utf8(s) != icu_valido(s);
        }
      }
    }
  }
  EXPECT_EQ(desacuerdos, 0u);
}

TEST(Utf8, CaracterEnDecodesOneAtATime) {
  struct Caso {
    std::string texto;
    std::size_t i;
    Caracter esperado;
  };
  // The valido flag and the length tell a real U+FFFD (3 bytes, true) from the one that stands for
  // a bad byte (1 byte, false). Since a bad byte still has length 1, a caller stepping by largo
  // moves on. The euro row starts at index 1 to show that i is a byte offset.
  const std::vector<Caso> casos = {
      {"a", 0, {U'a', 1, true}},
      {"\xC3\xB1", 0, {0xF1, 2, true}},
      {"x\xE2\x82\xAC", 1, {0x20AC, 3, true}},
      {"\xF0\x9F\x8E\xAE", 0, {0x1F3AE, 4, true}},
      {"\xEF\xBF\xBD", 0, {0xFFFD, 3, true}}, // a real U+FFFD is valid
      {"\xC0\x80", 0, {0xFFFD, 1, false}},    // invalid: one byte at a time
      {"\xC0\x80", 1, {0xFFFD, 1, false}},
      {"\xED\xA0\x80", 0, {0xFFFD, 1, false}},
      {"\xE2\x82", 0, {0xFFFD, 1, false}},
  };
  for (const auto& c : casos) {
    auto r = caracter_en(c.texto, c.i);
    EXPECT_EQ(r.punto, c.esperado.punto) << c.texto;
    EXPECT_EQ(r.largo, c.esperado.largo) << c.texto;
    EXPECT_EQ(r.valido, c.esperado.valido) << c.texto;
  }
}

TEST(EspacioUnicode, IsExactlyUnicodeWhiteSpace) {
  std::size_t desacuerdos = 0;
  // Takes in the surrogates as well, since the function gets a bare number and no encoding is
  // involved.
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (es_espacio_unicode(c) != static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c)))) ++desacuerdos;
  EXPECT_EQ(desacuerdos, 0u);
}

TEST(RecortarEspacios, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Caso {
    std::string entrada, esperado;
  };
  // Spaces of two and three bytes: at the end of a text, trimming has to take such a sequence
  // whole, not byte by byte.
  const std::string nbsp = "\xC2\xA0", ideografico = "\xE3\x80\x80", nel = "\xC2\x85";
  // Trimming stops at the first thing that is not a valid space. C0 A0 would come out as 0x20 in a
  // lax decoder, yet it stays, and in the last row the space after the cut sequence is inside the
  // text, not at an end.
  const std::vector<Caso> casos = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {nbsp + "slug" + ideografico, "slug"},
      {nel + "x" + nel, "x"},
      {utf8_de(0x2003) + "em" + utf8_de(0x205F), "em"},
      {"\xE2\x80\x8B"
       "zwsp",
       "\xE2\x80\x8B"
       "zwsp"},                     // U+200B is not white space
      {" \xFF ", "\xFF"},           // invalid bytes are kept
      {" \xC0\xA0 ", "\xC0\xA0"},   // an overlong space is no space
      {"\xE2\x80 x", "\xE2\x80 x"}, // a cut sequence is kept whole
  };
  for (const auto& c : casos) EXPECT_EQ(recortar_espacios(c.entrada), c.esperado) << c.entrada;
}

TEST(Recortar, RemovesTheGivenAsciiCharacters) {
  EXPECT_EQ(recortar(" \t\n\v\f\rclave \r\n"), "clave");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
  // of "clave" is one.
  EXPECT_EQ(recortar("\xC2\xA0"
                     "clave"),
            "\xC2\xA0"
            "clave"); // ASCII only
  EXPECT_EQ(recortar(" \t "), "");
  EXPECT_EQ(recortar(""), "");
  EXPECT_EQ(recortar(" \tchunked\t ", " \t"), "chunked");
  // A given set replaces the default one, so the line breaks at the ends stay and nothing is
  // trimmed.
  EXPECT_EQ(recortar("\r\nvalor\r\n", " \t"), "\r\nvalor\r\n");
}

TEST(Mayusculas, AsciiOnly) {
  struct Caso {
    std::string a, b;
    bool iguales;
  };
  // Upper and lower case ASCII letters differ only in bit 0x20, but so do "@" (0x40) and "`"
  // (0x60), or 0xC9 and 0xE9. Ignoring that bit without first checking for a letter would make
  // these rows equal.
  const std::vector<Caso> casos = {
      {"", "", true},
      {"Content-Length", "content-length", true},
      {"CHUNKED", "chunked", true},
      {"a", "ab", false},
      {"@", "`", false},               // the bytes just before 'A' and 'a'
      {"[", "{", false},               // and just after 'Z' and 'z'
      {"\xC3\x89", "\xC3\xA9", false}, // É and é in UTF-8: not ASCII
      {"\xC9", "\xE9", false},         // nor in Latin-1, whatever the locale
      {".PNG", ".png", true},
  };
  for (const auto& c : casos) EXPECT_EQ(igual_sin_mayusculas(c.a, c.b), c.iguales) << c.a << " / " << c.b;
  EXPECT_EQ(minusculas("HTTPS://Host.EXAMPLE/\xC3\x89"), "https://host.example/\xC3\x89");
  EXPECT_EQ(minuscula('Z'), 'z');
  EXPECT_EQ(minuscula('['), '[');
}

TEST(Hex, LowerCaseTwoDigitsPerByteHighFirst) {
  // 0x01 and 0x10 would trade places if the low digit came first, and the bytes below 0x10 show
  // that the leading zero is kept.
  const std::array<std::uint8_t, 6> bytes = {0x00, 0x01, 0x0F, 0x10, 0xAB, 0xFF};
  EXPECT_EQ(hex_minusculas(bytes), "00010f10abff");
  EXPECT_EQ(hex_minusculas({}), "");
}

} // namespace
