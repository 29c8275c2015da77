// A captured frame's rows: whether its pixels hold them, and packed without the capture's padding.
#include "platform/ventanas.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace vq;
using plataforma::CuadroGrabado;

namespace {

TEST(CuadroGrabado, CoverageAndPackingFollowThePitch) {
  // Bytes numbered 0, 1, 2...: each packed row shows which bytes it was taken from.
  std::vector<std::uint8_t> bytes(64);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::span<const std::uint8_t> todos(bytes);
  const struct Caso {
    const char* que;
    std::uint32_t ancho, alto, paso;
    std::size_t tamano;
    bool cubre;
    std::vector<std::uint8_t> filas; // packed, when it covers
    bool propios;                    // the capture's own bytes, not a copy
  } casos[] = {
      {"packed", 2, 2, 8, 16, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
      {"packed, more bytes than rows", 1, 2, 4, 64, true, {0, 1, 2, 3, 4, 5, 6, 7}, true},
      {"padded", 1, 2, 6, 12, true, {0, 1, 2, 3, 6, 7, 8, 9}, false},
      {"padded, the last row without its padding",
       1,
       3,
       8,
       20,
       true,
       {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19},
       false},
      {"the last row cut short", 1, 3, 8, 19, false, {}, false},
      {"rows closer than a row is long", 2, 2, 7, 16, false, {}, false},
      {"no rows", 4, 0, 16, 0, true, {}, true},
      {"no pixels for one row", 1, 1, 4, 0, false, {}, false},
  };
  std::vector<std::uint8_t> buffer;
  // The same buffer through every case: what an earlier frame left in it never shows.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    const CuadroGrabado cuadro{c.ancho, c.alto, c.paso, todos.first(c.tamano), 0};
    EXPECT_EQ(plataforma::cubre(cuadro), c.cubre);
    if (!c.cubre) continue;
    const auto filas = plataforma::empaquetado(cuadro, buffer);
    EXPECT_EQ(std::vector<std::uint8_t>(filas.begin(), filas.end()), c.filas);
    if (!c.filas.empty()) {
      EXPECT_EQ(filas.data() == bytes.data(), c.propios);
    }
  }
}

} // namespace
