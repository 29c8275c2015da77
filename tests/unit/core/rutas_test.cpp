/*
 * Checks how the user's folders are worked out from environment variables, and how the data
 * folders are then made on disk. A map plays the environment through the lookup function given to
 * del_usuario, so each case sets just the variables it needs. The first test only compares paths;
 * the second makes folders inside a temporary one and reads their permissions back.
 */
#include "app_prueba.h"
#include "core/rutas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

using namespace vq;

namespace {

Rutas con(std::map<std::string, std::string> variables) {
  return Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games",
                            [variables](const char* n) -> std::optional<std::string> {
                              auto it = variables.find(n);
                              if (it == variables.end()) return std::nullopt;
                              return it->second;
                            });
}

TEST(Rutas, FoldersComeFromXdgOrHomeAndNeverFromASharedFolder) {
  struct Caso {
    std::map<std::string, std::string> variables;
    std::string datos_app, ejecucion, autoarranque;
  };
  std::vector<Caso> casos = {
      {{{"HOME", "/home/ana"}},
       "/home/ana/.local/share/com.velquoragames.launcher",
       "/home/ana/.local/share/com.velquoragames.launcher/run",
       "/home/ana/.config/autostart"},
      {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/run/user/1"}},
       "/d/com.velquoragames.launcher",
       "/run/user/1/com.velquoragames.launcher",
       "/home/ana/.config/autostart"},
      // Without HOME, only what XDG names is known.
      {{{"XDG_DATA_HOME", "/d"}}, "/d/com.velquoragames.launcher", "/d/com.velquoragames.launcher/run", ""},
      {{}, "", "", ""},
      // Relative values are invalid and ignored.
      {{{"HOME", "casa"}, {"XDG_DATA_HOME", "datos"}}, "", "", ""},
  };
  for (const auto& c : casos) {
    auto r = con(c.variables);
    EXPECT_EQ(r.datos_app, c.datos_app);
    EXPECT_EQ(r.ejecucion, c.ejecucion);
    EXPECT_EQ(r.autoarranque, c.autoarranque);
    EXPECT_EQ(r.datos_app.empty(), r.datos_locales.empty());
    // Only unknown data folders make comprobar fail: the row with XDG_DATA_HOME alone has no
    // autostart folder and still passes.
    if (c.datos_app.empty()) EXPECT_EQ(r.comprobar().error().texto, "unknown path");
    else EXPECT_TRUE(r.comprobar());
  }
}

// Whoever makes them first and whatever the umask, both data folders end the user's alone; nothing else is made.
TEST(Rutas, TheDataFoldersAreMadePrivate) {
  prueba::CarpetaTemporal casa;
  const auto datos = casa / "datos";
  ::mkdir(datos.c_str(), 0755);
  ::mkdir((datos / "Velquora Games").c_str(), 0755); // left by an earlier version
  auto r = con({{"HOME", casa.ruta().string()}, {"XDG_DATA_HOME", datos.string()}});
  // The umask belongs to the whole process, so the result is stored and the old mask put back
  // before an ASSERT can leave the test. Under 0022 a plain 0777 mkdir would end as 0755.
  const auto viejo = ::umask(0022);
  auto hecho = r.preparar();
  ::umask(viejo);
  ASSERT_TRUE(hecho) << hecho.error().texto;
  for (const auto& carpeta : {r.datos_app, r.datos_locales}) {
    struct stat st {};
    ASSERT_EQ(::stat(carpeta.c_str(), &st), 0) << carpeta;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // those fails too.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << carpeta;
  }
  EXPECT_FALSE(std::filesystem::exists(r.ejecucion)) << "the runtime folder is the instance's to make";
  EXPECT_EQ(con({}).preparar().error().texto, "unknown path");
}

} // namespace
