// The test endpoint: only a build made for tests opens it, and no build lets the engine's own switches open one.
#include "shell/automatizacion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vq::shell {
namespace {

// Runs motor_de over a table of command lines, earlier flags and build kinds, and compares the
// port, the arguments and the flag string it returns with the expected ones. A port comes back
// only when a test build is given --automation, while the engine's remote-debugging switches must
// vanish from arguments and earlier flags alike. A second loop then gives bad port values to both
// kinds of build.
TEST(Automatizacion, OnlyATestBuildOpensTheEndpoint) {
  const std::string nuestras = "--disable-background-timer-throttling --disable-renderer-backgrounding "
                               "--disable-backgrounding-occluded-windows";
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    // What survives of these comes before our own switches: in the last case one switch stays,
    // then a space, then nuestras.
    const char* previas;
    bool de_prueba;
    std::optional<int> puerto;
    // --automation and its value stay in this list even when they yield a port.
    std::vector<std::string> para_qt;
    std::string banderas;
  };
  const Caso casos[] = {
      {"a test build, the flag",
       {"velquora", "--automation", "9222"},
       "",
       true,
       9222,
       {"velquora", "--automation", "9222"},
       nuestras},
      {"the users' build, the flag",
       {"velquora", "--automation", "9222"},
       "",
       false,
       std::nullopt,
       {"velquora", "--automation", "9222"},
       nuestras},
      {"the users' build, no flag",
       {"velquora", "--minimizado"},
       "",
       false,
       std::nullopt,
       {"velquora", "--minimizado"},
       nuestras},
      {"the engine's own switches on the command line",
       {"velquora", "--remote-debugging-port=9222", "-remote-debugging-pipe", "--remote-allow-origins=*",
        "--minimizado"},
       "",
       false,
       std::nullopt,
       {"velquora", "--minimizado"},
       nuestras},
      {"the engine's own switches in the environment",
       {"velquora"},
       "--use-fake-device-for-media-stream --remote-debugging-port=9222 -remote-debugging-address=0.0.0.0",
       true,
       std::nullopt,
       {"velquora"},
       "--use-fake-device-for-media-stream " + nuestras},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto m = motor_de(c.args, c.previas, c.de_prueba);
    // Ends the test here on an error, before m is dereferenced below.
    ASSERT_TRUE(m) << m.error().texto;
    EXPECT_EQ(m->puerto, c.puerto);
    EXPECT_EQ(m->argumentos, c.para_qt);
    EXPECT_EQ(m->banderas, c.banderas);
  }
  // What is no port stops a test build; the users' build reads the flag as no more than words.
  for (const char* valor : {"0", "65536", "9222x", "", "-1"}) {
    // 65536 is one past the highest port, and 9222x shows that a valid start is not enough.
    SCOPED_TRACE(valor);
    EXPECT_FALSE(motor_de({"velquora", "--automation", valor}, "", true));
    EXPECT_TRUE(motor_de({"velquora", "--automation", valor}, "", false));
  }
#ifndef VELQUORA_AUTOMATIZACION
  EXPECT_FALSE(kAutomatizacion);
#endif
}

} // namespace
} // namespace vq::shell
