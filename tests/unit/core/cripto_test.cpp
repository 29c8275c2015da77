/*
 * Checks Base64 encoding against fixed texts and by reading its own output back, then the
 * comparison of secrets against values that differ in one byte or in length.
 */
#include "core/cripto.h"

#include <gtest/gtest.h>

using namespace vq;

TEST(Base64, EncodesTheStandardVectorsAndReadsBackEveryByte) {
  for (const auto& [bytes, texto] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"f", "Zg=="},
           {"fo", "Zm8="},
           {"foo", "Zm9v"},
           {"foob", "Zm9vYg=="},
           {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"},
           {std::string("\xff\xfe\x00", 3), "//4A"},
       })
    EXPECT_EQ(a_base64(bytes), texto) << texto;
  std::string todos;
  for (int i = 0; i < 256; ++i) todos.push_back(static_cast<char>(i));
  // Three lengths in a row leave each remainder by 3 (254 leaves 2, 255 leaves 0, 256 leaves 1),
  // so every padding form is read back.
  for (std::size_t largo : {254u, 255u, 256u})
    EXPECT_EQ(base64_estricto(a_base64(todos.substr(0, largo)), false), todos.substr(0, largo)) << largo;
}

TEST(MismoSecreto, EqualOnlyWhenEveryByteAndTheLengthMatch) {
  const std::string a(64, 'a');
  struct Caso {
    std::string otro;
    bool igual;
  };
  for (const auto& c : std::vector<Caso>{
           {a, true},
           {std::string(63, 'a') + "b", false},
           {"b" + std::string(63, 'a'), false},
           {std::string(63, 'a'), false},
           {a + "a", false},
           {"", false},
       })
    EXPECT_EQ(mismo_secreto(a, c.otro), c.igual) << c.otro;
  EXPECT_TRUE(mismo_secreto("", ""));
  // The explicit length keeps the leading NUL; a comparison that stopped there would take the next
  // pair for equal.
  EXPECT_TRUE(mismo_secreto(std::string("\0x", 2), std::string("\0x", 2)));
  EXPECT_FALSE(mismo_secreto(std::string("\0x", 2), std::string("\0y", 2)));
}
