/*
 * Checks how paths are split into names and when they are refused, with tables of inputs and
 * expected results. Relative paths go through one function whose mode decides what ".." may do;
 * absolute ones go through another that gives the reason for a refusal. The last test covers which
 * names count as temporary.
 */
#include "juegos/nombres.h"

#include <gtest/gtest.h>

using namespace vq;

namespace {

// Joins names with a bar so one comparison covers count, order and content. An empty list gives
// "".
std::string unir(const std::vector<std::string>& nombres) {
  std::string r;
  for (const auto& n : nombres) r += (r.empty() ? "" : "|") + n;
  return r;
}

// One rule for every path from outside; only what ".." may do differs between its users.
TEST(Nombres, RelativePathsBySeparatorsAndWhatDotDotMayDo) {
  struct Caso {
    std::string ruta;
    SubidasEnRuta subidas;
    std::optional<std::string> nombres; // "|"-joined, none when refused
    std::size_t arriba = 0;
    bool punto = false;
  };
  // With dentro, ".." cancels an earlier name, so a/../b gives b, but it may not climb above the
  // start. With al_principio only leading ones pass, and they are counted: ../../a/b gives a and b
  // with 2. A letter and a colon are refused as a drive; 1:a is a plain name.
  const Caso casos[] = {
      {"a/b\\c", SubidasEnRuta::no, "a|b|c", 0, false},
      {"a//./b/", SubidasEnRuta::no, "a|b", 0, false},
      {"./a", SubidasEnRuta::no, "a", 0, true},
      {"", SubidasEnRuta::no, "", 0, false},
      {"/a", SubidasEnRuta::no, std::nullopt, 0, false},
      {"\\a", SubidasEnRuta::no, std::nullopt, 0, false},
      {"C:a", SubidasEnRuta::dentro, std::nullopt, 0, false},
      {"c:\\a", SubidasEnRuta::dentro, std::nullopt, 0, false},
      {"1:a", SubidasEnRuta::no, "1:a", 0, false},
      {std::string("a\0b", 3), SubidasEnRuta::dentro, std::nullopt, 0, false},
      {"a/../b", SubidasEnRuta::no, std::nullopt, 0, false},
      {"a/../b", SubidasEnRuta::dentro, "b", 0, false},
      {"a/../../b", SubidasEnRuta::dentro, std::nullopt, 0, false},
      {"../a", SubidasEnRuta::dentro, std::nullopt, 0, false},
      {"../../a/b", SubidasEnRuta::al_principio, "a|b", 2, false},
      {"./../a", SubidasEnRuta::al_principio, "a", 1, true},
      {"a/../b", SubidasEnRuta::al_principio, std::nullopt, 0, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    auto r = nombres_relativos(c.ruta, c.subidas);
    ASSERT_EQ(r.has_value(), c.nombres.has_value());
    // A refused path has no names to compare; the line above has already confirmed that refusal
    // was expected.
    if (!r) continue;
    EXPECT_EQ(unir(r->nombres), *c.nombres);
    EXPECT_EQ(r->subidas, c.arriba);
    EXPECT_EQ(r->punto_inicial, c.punto);
  }
}

TEST(Nombres, AbsolutePathsSayWhyTheyAreRefused) {
  EXPECT_EQ(unir(nombres_absolutos("//a/./b//c/").value()), "a|b|c");
  EXPECT_EQ(unir(nombres_absolutos("/").value()), "");
  EXPECT_EQ(unir(nombres_absolutos("/a\\b").value()), "a\\b") << "a backslash is part of a name here";
  EXPECT_EQ(nombres_absolutos("a/b").error(), Rechazo::relativa);
  EXPECT_EQ(nombres_absolutos("").error(), Rechazo::relativa);
  EXPECT_EQ(nombres_absolutos("/a/../b").error(), Rechazo::subida);
  EXPECT_EQ(nombres_absolutos(std::string("/a\0/b", 5)).error(), Rechazo::nulo);
}

TEST(Nombres, TheLaunchersTemporaryNames) {
  // The first mark must end the name, so a further extension makes it ordinary. The second is
  // followed by a number, which may be missing.
  for (const char* n : {"a.velquora-tmp", ".velquora-tmp", "x.velquora-enlace-12", "x.velquora-enlace-"})
    EXPECT_TRUE(es_nombre_temporal(n)) << n;
  for (const char* n : {"a.velquora-tmp.txt", "velquora-tmp", "a.velquora", "enlace-1"})
    EXPECT_FALSE(es_nombre_temporal(n)) << n;
}

} // namespace
