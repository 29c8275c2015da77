/*
 * Exercises the cleaning of what interrupted installs leave behind, and the check that decides
 * whether a folder belongs to a registered game. The first test builds a game folder with
 * leftovers, partial downloads still wanted, user files and links, runs limpiar_restos over it,
 * and compares what remains. The second writes a fresh registry for every row and asks
 * es_de_un_juego_registrado about a folder. Both work on real files under a temporary folder, so
 * links and odd spellings of a path are resolved by the file system itself.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "contenido_prueba.h"
#include "core/archivos.h"
#include "juegos/carpetas.h"
#include "juegos/instalados.h"
#include "juegos/restos.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace vq;
namespace fs = std::filesystem;
using prueba::sha_de;

namespace {

using prueba::escribir;

// Lists one level only, by name, so subfolders and links show up as entries too. The error_code
// overload turns a missing folder into an empty set instead of an exception.
std::set<std::string> nombres_dentro(const fs::path& carpeta) {
  std::set<std::string> v;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) v.insert(e.path().filename().string());
  return v;
}

// The staging folder keeps only the partial downloads of the files still to fetch; beside the game files
// only the launcher's temporaries go. Links are removed as links: what they point to stays.
TEST(Restos, TheCleanUpTakesOnlyWhatAnEarlierRunLeft) {
  prueba::CarpetaTemporal carpeta;
  const fs::path dest = carpeta / "juego", staging = dest / ".velquora/tmp", fuera = carpeta / "fuera";
  escribir(fuera / "guardado.sav", "del usuario");
  // A partial download is named by the content's hash plus its form: zstd gives ".zst.part" and
  // raw gives ".raw.part". One pending file of each form covers both names.
  const RemoteFile pendiente{"a.bin", "", 3, sha_de("abc"), "zstd", 3};
  const RemoteFile crudo{"b.bin", "", 3, sha_de("def"), "raw", 3};
  const std::string parte_pendiente = sha_de("abc") + ".zst.part", parte_cruda = sha_de("def") + ".raw.part";
  escribir(staging / parte_pendiente, "ab");
  escribir(staging / parte_cruda, "d");
  // Each of these differs from a name worth keeping in one respect, such as the ending, the hash
  // or the place.
  const std::vector<fs::path> restos = {
      staging / (sha_de("abc") + ".zst"),      // whole, but not recorded: fetched again
      staging / (sha_de("abc") + ".raw.part"), // the same content in another form
      staging / (sha_de("viejo") + ".zst.part"), staging / "carpeta/dentro.bin", dest / "a.bin.velquora-tmp",
      dest / "datos/b.bin.velquora-tmp",
  };
  for (const auto& r : restos) escribir(r, "resto");
  fs::create_directory_symlink(fuera, staging / "enlace");
  fs::create_directory_symlink(fuera, staging / "carpeta/enlace");
  fs::create_symlink(fuera / "guardado.sav", dest / "enlace.velquora-tmp");
  // Near misses: the temporary suffix in the middle of a name, a save with no suffix, and a file
  // in .velquora but outside its tmp folder.
  const std::map<fs::path, std::string> del_usuario = {
      {dest / "notas.velquora-tmp.txt", "mío"},
      {dest / "datos/partida.sav", "mío"},
      {dest / ".velquora/progreso.json", "{}"},
  };
  for (const auto& [ruta, texto] : del_usuario) escribir(ruta, texto);

  limpiar_restos(dest, staging, {{&pendiente, dest / "a.bin"}, {&crudo, dest / "b.bin"}});

  // The exact comparison also proves that the subfolder and both links are gone, since any of them
  // would be listed.
  EXPECT_EQ(nombres_dentro(staging), (std::set<std::string>{parte_pendiente, parte_cruda}));
  EXPECT_EQ(leer_archivo(staging / parte_pendiente).value_or(""), "ab");
  // symlink_status looks at the link itself; plain exists would follow it and report a dangling
  // link as absent.
  for (const auto& r : restos) EXPECT_FALSE(fs::exists(fs::symlink_status(r))) << r;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "enlace.velquora-tmp")));
  for (const auto& [ruta, texto] : del_usuario) EXPECT_EQ(leer_archivo(ruta).value_or("<none>"), texto) << ruta;
  EXPECT_EQ(leer_archivo(fuera / "guardado.sav").value_or("<none>"), "del usuario");

  // Nothing still to fetch: the staging folder is emptied; without one, only the temporaries go.
  limpiar_restos(dest, staging, {});
  EXPECT_TRUE(nombres_dentro(staging).empty());
  fs::remove_all(staging);
  escribir(dest / "c.bin.velquora-tmp", "resto");
  limpiar_restos(dest, staging, {});
  EXPECT_FALSE(fs::exists(dest / "c.bin.velquora-tmp"));
  EXPECT_EQ(leer_archivo(dest / "datos/partida.sav").value_or("<none>"), "mío");
}

// A cancel removes only a folder that is certainly no registered game's; when the registry cannot say,
// the folder stays.
TEST(Restos, AFolderCountsAsARegisteredGameUnlessCertainlyNot) {
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap(carpeta / "app");
  const fs::path juegos = carpeta / "Juegos", dest = juegos / "juego";
  fs::create_directories(dest);
  fs::create_directories(juegos / "otro");
  fs::create_directory_symlink(juegos, carpeta / "enlace");
  const fs::path registro = ap.app.rutas().datos_app / "installed.json";
  struct Caso {
    const char* nombre;
    std::optional<std::string> registrado; // the registry's folder; none: the registry is damaged
    fs::path pedido;
    bool con_marcador;
    bool registrado_esperado;
  };
  // The first three rows spell one folder in different ways, so comparing text would not match
  // them. In the marker row the registry names another folder and the marker alone decides. The
  // last two rows cannot be settled, so they must answer true.
  const std::vector<Caso> casos = {
      {"the same folder", dest.string(), dest, false, true},
      {"through a link", (carpeta / "enlace/juego").string(), dest, false, true},
      {"with a trailing separator", dest.string() + "/", (juegos / "otro/../juego"), false, true},
      {"another folder registered", (juegos / "otro").string(), dest, false, false},
      {"its marker says so", (juegos / "otro").string(), dest, true, true},
      {"registry damaged", std::nullopt, dest, false, true},
      {"the folder is gone", (juegos / "otro").string(), juegos / "nada", false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Without this, the entry or the damaged file of the previous row could decide the current
    // one.
    fs::remove(registro);
    if (c.registrado) {
      InstalledGame j;
      j.gameId = "juego";
      j.version = "1";
      j.installDir = *c.registrado;
      j.exePath = *c.registrado + "/juego.bin";
      j.installedAt = "t";
      ASSERT_TRUE(guardar_instalado(ap.app, j));
    } else {
      escribir(registro, "no es json");
    }
    EXPECT_EQ(es_de_un_juego_registrado(ap.app, c.pedido, c.con_marcador), c.registrado_esperado);
  }
}

} // namespace
