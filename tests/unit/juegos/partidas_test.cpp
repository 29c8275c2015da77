/*
 * Checks which folders may hold a game's saves, and how those saves are deleted or exchanged with
 * a review build's set. The first tests compare verdicts on paths, given protected folders listed
 * by hand or worked out from an environment and the registered games. The rest work on real files
 * in a temporary folder, through the registered commands or by direct calls, and then read the
 * disk to see which set lies where. An exchange leaves its state beside the saves folder as a
 * marker, a set-aside folder and a journal, so a later call depends on what the earlier one left
 * there. The step callback lets a test break or kill an exchange at a chosen point.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "juegos/instalados.h"
#include "juegos/partidas.h"
#include "llamada_prueba.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

using prueba::escribir;
using prueba::leer;

// Each case gives one spelling of a path and the exact answer expected. Cleaning drops repeated
// slashes, "." parts and a closing slash, but a refusal quotes the path as it was given, so
// "/home/u/./Documents/." comes back unchanged in the error.
TEST(ValidarPartidas, RefusesRelativeClimbingAndTooGeneralFolders) {
  prueba::CarpetaTemporal tmp;
  fs::create_directories(tmp / "casa");
  fs::create_directories(tmp / "j1/j2/j3/propio");
  // The link sits several levels deep so that counting path components alone would let it through;
  // only resolving it shows that it ends at the protected "casa". The plain folder "propio" at the
  // same depth is accepted, which shows that the depth is not what refuses the link.
  fs::create_directory_symlink(tmp / "casa", tmp / "j1/j2/j3/enlace");
  // The first list stays empty. Folders in the second are refused themselves, together with
  // whatever lies above them, while folders inside them remain allowed: "/home/u/Documents" fails
  // and "/home/u/Documents/Partidas" passes. One entry ends in a slash on purpose, and it must
  // still match the same path written without it. The match goes by whole components, so "casa2"
  // is not taken for "casa".
  Protegidas protegidas{{}, {"/home/u", "/home/u/Documents", "/srv/hondo/a/b/c/casa/", tmp / "casa"}};
  const std::string general = "La carpeta de partidas es demasiado general: ";
  struct Caso {
    std::string ruta;
    std::string esperado; // the cleaned path, or the error
    bool ok;
  };
  // The string with a NUL needs its explicit length, since building it from the literal alone
  // would stop at the NUL and test plain "/home/u". The two long names sit on either side of the
  // limit: 193 bytes pass and 194 do not. With the 255 bytes that a name may have on the usual
  // Linux file systems, 193 leaves 62 for the suffixes of the siblings.
  const Caso casos[] = {
      {"/home/u/Documents/Partidas", "/home/u/Documents/Partidas", true},
      {"//home//u/./Documents/Juego/Partidas/", "/home/u/Documents/Juego/Partidas", true},
      {"/home/u", general + "/home/u", false},
      {"/home/u/Documents", general + "/home/u/Documents", false},
      {"/home/u/./Documents/.", general + "/home/u/./Documents/.", false},
      {"/", general + "/", false},
      {"Partidas/Juego", "La carpeta de partidas tiene que ser una ruta completa.", false},
      {"./a/b/c/d", "La carpeta de partidas tiene que ser una ruta completa.", false},
      {"", "La carpeta de partidas tiene que ser una ruta completa.", false},
      {"/home/u/../otro/Partidas", "La carpeta de partidas no puede tener \"..\".", false},
      {"/a/b/c/d/..", "La carpeta de partidas no puede tener \"..\".", false},
      // A home deep enough to pass the count is still refused, and so is anything above it.
      {"/srv/hondo/a/b/c/casa", general + "/srv/hondo/a/b/c/casa", false},
      {"/srv/hondo/a/b/c/casa/.", general + "/srv/hondo/a/b/c/casa/.", false},
      {"/srv/hondo/a/b", general + "/srv/hondo/a/b", false},
      {"/srv/hondo/a/b/c/casa/Juego", "/srv/hondo/a/b/c/casa/Juego", true},
      {"/srv/hondo/a/b/c/casa2", "/srv/hondo/a/b/c/casa2", true},
      // A link that leads to a protected folder is refused by where it leads.
      {(tmp / "j1/j2/j3/enlace").string(), general + (tmp / "j1/j2/j3/enlace").string(), false},
      {(tmp / "j1/j2/j3/propio").string(), (tmp / "j1/j2/j3/propio").string(), true},
      // A NUL byte would cut the path short at the system: /home/u for everything that follows.
      {std::string("/home/u\0/a/b/c", 15), "Carpeta de partidas inválida", false},
      // The exchange writes siblings with longer names: a name that leaves them no room is refused.
      {"/home/u/Documents/" + std::string(194, 'p'),
       "El nombre de la carpeta de partidas es demasiado largo: /home/u/Documents/" + std::string(194, 'p'), false},
      {"/home/u/Documents/" + std::string(193, 'p'), "/home/u/Documents/" + std::string(193, 'p'), true},
  };
  for (const auto& c : casos) {
    auto r = validate_saves_dir(c.ruta, protegidas);
    // The verdict is asserted first, so the next line compares like with like: a path with a path,
    // or an error with an error.
    ASSERT_EQ(r.has_value(), c.ok) << c.ruta << ": " << (r ? r->string() : r.error().texto);
    EXPECT_EQ(r ? r->string() : r.error().texto, c.esperado) << c.ruta;
  }
}

TEST(ValidarPartidas, TheUsersOwnFoldersComeFromTheEnvironment) {
  // The home is five components deep, enough to pass the depth count, so refusing it has to come
  // from the protected list. The relative config folder is not used, and the default ".config"
  // under the home is what ends up protected. The documents folder lies outside the home and is
  // protected where the variable puts it.
  std::map<std::string, std::string> entorno{{"HOME", "/var/lib/x/y/u"},
                                             {"XDG_CONFIG_HOME", "relativa/config"},
                                             {"XDG_DOCUMENTS_DIR", "/mnt/a/b/c/Docs"}};
  // Lookups go to the map and not to the real environment, so the result does not depend on the
  // machine. A name that is absent gives nullopt, which makes the defaults under HOME apply, such
  // as ".local/share".
  auto leer_entorno = [&](const char* n) -> std::optional<std::string> {
    auto it = entorno.find(n);
    return it == entorno.end() ? std::nullopt : std::optional(it->second);
  };
  Rutas rutas = Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games", leer_entorno);
  // The second argument lists folders of registered games. They refuse what is inside them as the
  // launcher's own folders do, and also what is above: "registrado/Saves" and "/srv/juegos/a" both
  // fail, while the sibling "otro" passes.
  auto protegidas = carpetas_protegidas(rutas, {"/srv/juegos/a/registrado"}, leer_entorno);
  struct Caso {
    const char* ruta;
    bool ok;
  };
  const Caso casos[] = {
      {"/var/lib/x/y/u", false},
      {"/var/lib/x/y/u/.config", false},
      {"/var/lib/x/y/u/.local/share", false},
      {"/var/lib/x/y/u/.local/share/Velquora Games", false},
      {"/mnt/a/b/c/Docs", false},
      // The launcher's own folders refuse what lies inside them as well.
      {"/var/lib/x/y/u/.local/share/Velquora Games/Juegos/juego", false},
      {"/var/lib/x/y/u/.local/share/Velquora Games/Capturas/juego", false},
      {"/var/lib/x/y/u/.local/share/com.velquoragames.launcher/seguro", false},
      {"/var/lib/x/y/u/.local/share/com.velquoragames.launcher/otra", false},
      {"/srv/juegos/a/registrado/Saves", false},
      {"/srv/juegos/a/registrado", false},
      {"/srv/juegos/a", false},
      {"/srv/juegos/a/otro", true},
      {"/var/lib/x/y/u/.local/share/Juego/Partidas", true},
      {"/var/lib/x/y/u/Juegos/Partidas", true},
      {"/mnt/a/b/c/Docs/Juego", true},
  };
  for (const auto& c : casos) EXPECT_EQ(validate_saves_dir(c.ruta, protegidas).has_value(), c.ok) << c.ruta;
}

// A saves folder the platform describes inside, above or equal to one of the launcher's own folders
// is refused by every command that would delete or move it; what lies there stays where it was.
TEST(PartidasDelLauncher, NoCommandDeletesOrMovesTheLaunchersOwnFolders) {
  prueba::CarpetaTemporal tmp;
  prueba::AppPrueba ap(tmp / "casa");
  TablaComandos tabla;
  registrar_partidas(tabla);
  const Rutas& rutas = ap.app.rutas();
  const fs::path biblioteca = rutas.datos_locales / "Juegos";
  const fs::path capturas = raiz_capturas(rutas);
  // This tree lies outside the launcher's home, so nothing in it is protected by location. A
  // refusal here has to come from a registration, from a ".velquora" folder on the disk or from
  // following a link.
  const fs::path discos = tmp / "discos" / "d1" / "juegos";
  InstalledGame registrado;
  registrado.gameId = "juego";
  registrado.installDir = (discos / "registrado").string();
  // Only "registrado" is registered. The folder "a-medias" gets a ".velquora" and no registration,
  // so the two ways of recognising a game folder are tested apart.
  ASSERT_TRUE(guardar_instalado(ap.app, registrado));
  fs::create_directories(discos / "a-medias" / ".velquora");
  fs::create_directories(biblioteca / "juego" / ".velquora");
  fs::create_directories(tmp / "discos" / "d1" / "enlaces");
  fs::create_directory_symlink(biblioteca, tmp / "discos" / "d1" / "enlaces" / "biblioteca");
  struct Caso {
    const char* nombre;
    fs::path partidas;
    fs::path centinela; // must survive every command
  };
  const Caso casos[] = {
      {"the launcher's data", rutas.datos_app, rutas.datos_app / "launcher.json"},
      {"the secure store", rutas.datos_app / "seguro", rutas.datos_app / "seguro" / "clave"},
      {"inside the secure store", rutas.datos_app / "seguro" / "viejo", rutas.datos_app / "seguro" / "viejo" / "x"},
      {"the default library", biblioteca, biblioteca / "juego" / "juego.bin"},
      {"a game of the default library", biblioteca / "juego", biblioteca / "juego" / "juego.bin"},
      {"saves inside a game's folder", biblioteca / "juego" / "Saves", biblioteca / "juego" / "Saves" / "s.sav"},
      {"the captures root", capturas, capturas / "juego" / "c.png"},
      {"inside the captures root", capturas / "juego", capturas / "juego" / "c.png"},
      {"inside a game registered elsewhere", discos / "registrado" / "Saves",
       discos / "registrado" / "Saves" / "s.sav"},
      {"above a game registered elsewhere", discos, discos / "registrado" / "j.bin"},
      {"inside a game folder nobody registered", discos / "a-medias" / "Saves",
       discos / "a-medias" / "Saves" / "s.sav"},
      {"through a link into the library", tmp / "discos" / "d1" / "enlaces" / "biblioteca" / "juego",
       biblioteca / "juego" / "juego.bin"},
  };
  // The sentinels are written once, before the first command, and not renewed between commands.
  // Whatever one command destroys therefore also shows up in the later cases that read the same
  // file.
  for (const auto& c : casos) escribir(c.centinela, "centinela");
  for (const char* comando : {"borrar_partidas", "review_saves_enter", "review_saves_delete"}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(comando) + ": " + c.nombre);
      // The deleting command takes its folder under another argument name than the review
      // commands.
      auto clave = std::string(comando) == "borrar_partidas" ? "dir" : "savesDir";
      auto error = prueba::error_de(prueba::llamar_comando(tabla, ap.app, comando, {{clave, c.partidas.string()}}));
      EXPECT_EQ(error, "La carpeta de partidas no puede ser ni tocar una carpeta del launcher: " + c.partidas.string());
      EXPECT_EQ(leer(c.centinela), "centinela");
      // The marker's name is the folder's own name plus a suffix, hence the string concatenation:
      // joining with "/" would look inside the folder. Its absence shows that a refused enter
      // stopped before writing its marker.
      EXPECT_FALSE(fs::exists(c.partidas.string() + "__velquora_revision.activo"));
    }
  }

  // Saves that hold a game folder are not only saves: they are not deleted.
  const fs::path propias = tmp / "discos" / "d1" / "mias" / "Partidas";
  // The protected lists passed below are empty, so the refusal can only come from finding
  // ".velquora" inside a subfolder. Once that folder is removed, the same tree with the same
  // "juego.bin" is deleted.
  escribir(propias / "Juego" / ".velquora" / "progreso.json", "{}");
  escribir(propias / "Juego" / "juego.bin", "centinela");
  EXPECT_EQ(borrar_partidas(propias.string(), {}).error().texto,
            "No se pudieron borrar las partidas: " + propias.string() + " tiene la carpeta de un juego adentro.");
  EXPECT_EQ(leer(propias / "Juego" / "juego.bin"), "centinela");
  fs::remove_all(propias / "Juego" / ".velquora");
  EXPECT_EQ(borrar_partidas(propias.string(), {}), true);
}

// Gives each test a fresh temporary tree and the paths an exchange uses. The saves folder is s and
// the waiting set lives in r; the others are the marker, the folder set aside midway and the
// journal. They are spelled out here and not asked of the code under test, so changing a suffix
// there makes these tests fail. The temporary folder has to stay the first member, because the
// paths after it are built from it.
class Partidas : public ::testing::Test {
protected:
  prueba::CarpetaTemporal tmp;
  fs::path s = tmp / "u" / "Juego" / "Partidas";
  fs::path r = tmp / "u" / "Juego" / "Partidas__velquora_revision";
  fs::path marcador = tmp / "u" / "Juego" / "Partidas__velquora_revision.activo";
  fs::path apartadas = tmp / "u" / "Juego" / "Partidas.velquora-intercambio";
  fs::path diario = tmp / "u" / "Juego" / "Partidas.velquora-intercambio.json";

  // The two sets differ in both file name and content, which is how estado() tells them apart
  // wherever they have been moved.
  void poner_ambas() {
    escribir(s / "jugador.sav", "del jugador");
    escribir(r / "revision.sav", "del build de revisión");
  }
  // Which set each folder holds, and what else is there.
  std::string estado() const {
    // Gives "-" when nothing is there and "?" when something is there that matches neither set,
    // including a plain file in the folder's place. After an enter with both sets present, the
    // whole text reads "revision jugador marcado".
    auto de = [](const fs::path& p) -> std::string {
      if (!fs::exists(p)) return "-";
      if (fs::exists(p / "jugador.sav") && leer(p / "jugador.sav") == "del jugador") return "jugador";
      if (fs::exists(p / "revision.sav") && leer(p / "revision.sav") == "del build de revisión") return "revision";
      return "?";
    };
    return de(s) + " " + de(r) + (fs::exists(marcador) ? " marcado" : "") +
           (fs::exists(apartadas) ? " apartadas" : "") + (fs::exists(diario) ? " diario" : "");
  }
};

TEST_F(Partidas, EnterAndExitExchangeTheTwoSetsThroughTheCommands) {
  prueba::AppPrueba ap(tmp / "app");
  TablaComandos tabla;
  registrar_partidas(tabla);
  // Goes through the command table, so argument names and JSON answers are covered too. A failed
  // command comes back as a text of the form "<error: ...>", which lets one table hold answers and
  // errors alike.
  auto llamar = [&](const std::string& nombre) {
    auto clave = nombre == "borrar_partidas" ? "dir" : "savesDir";
    return prueba::json_de(prueba::llamar_comando(tabla, ap.app, nombre, {{clave, s.string()}}));
  };
  struct Paso {
    const char* comando;
    Json respuesta;
    const char* despues;
  };
  const std::string en_uso = "<error: El build de revisión está en uso: cerrá el juego primero.>";
  // The steps share one disk, each starting from the state the previous one left, so their order
  // matters. Enter and exit answer true when they changed something and false when there was
  // nothing to do: a second enter gives false and does not swap the sets back. Deleting the review
  // set answers null whether or not it existed, but it is refused while the marker is present,
  // because the folder then holds the player's saves.
  const Paso pasos[] = {
      {"review_saves_exit", false, "jugador revision"},
      {"review_saves_enter", true, "revision jugador marcado"},
      {"review_saves_enter", false, "revision jugador marcado"},
      {"review_saves_delete", en_uso, "revision jugador marcado"},
      {"review_saves_exit", true, "jugador revision"},
      {"review_saves_exit", false, "jugador revision"},
      {"review_saves_delete", nullptr, "jugador -"},
      {"review_saves_delete", nullptr, "jugador -"},
      // Only the player's saves: they wait in the review folder, and come back.
      {"review_saves_enter", true, "- jugador marcado"},
      {"review_saves_exit", true, "jugador -"},
      {"borrar_partidas", true, "- -"},
      {"borrar_partidas", false, "- -"},
      // Neither set: only the marker comes and goes.
      {"review_saves_enter", true, "- - marcado"},
      {"review_saves_exit", true, "- -"},
  };
  poner_ambas();
  for (const auto& p : pasos) {
    EXPECT_EQ(llamar(p.comando), p.respuesta) << p.comando << " before " << p.despues;
    EXPECT_EQ(estado(), p.despues) << p.comando;
    if (fs::exists(marcador)) {
      EXPECT_EQ(leer(marcador).size(), 88u);
    }
  }
  EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, ap.app, "review_saves_enter", {{"savesDir", "/a/b"}})),
            "La carpeta de partidas es demasiado general: /a/b");
}

TEST_F(Partidas, AnExchangeLeftByHandStopsEverything) {
  poner_ambas();
  // The set-aside folder exists without a journal, so nothing on the disk tells which exchange it
  // belongs to or how to finish it.
  escribir(apartadas / "otra.sav", "de otro intercambio");
  const std::string error =
      "Quedó un intercambio de partidas a medias en " + apartadas.string() + ": revisalo antes de seguir.";
  EXPECT_EQ(review_saves_enter(s.string(), {}).error().texto, error);
  EXPECT_EQ(review_saves_delete(s.string(), {}).error().texto, error);
  // An exit without a marker would have nothing to undo, so the marker is put there to give it
  // work it must refuse. The state checked below shows that neither set moved.
  escribir(marcador, "x");
  EXPECT_EQ(review_saves_exit(s.string(), {}).error().texto, error);
  EXPECT_EQ(estado(), "jugador revision marcado apartadas");
}

TEST_F(Partidas, AMarkerThatCannotBeWrittenOrRemovedTakesTheExchangeBack) {
  poner_ambas();
  // Once the sets are exchanged, a folder with something in it takes the marker's place.
  auto entrar = review_saves_enter(s.string(), {}, [&](int paso) {
    if (paso == 4) escribir(marcador / "x", "x");
  });
  ASSERT_FALSE(entrar);
  EXPECT_EQ(entrar.error().clase, Clase::Sistema);
  // The "marcado" here is the obstacle itself, since estado() only asks whether something exists
  // at that path. What matters is that both sets are back in their places.
  EXPECT_EQ(estado(), "jugador revision marcado");
  fs::remove_all(marcador);
  // So deleting the review build's saves never reaches the player's.
  ASSERT_TRUE(review_saves_delete(s.string(), {}));
  EXPECT_EQ(estado(), "jugador -");

  escribir(r / "revision.sav", "del build de revisión");
  ASSERT_EQ(review_saves_enter(s.string(), {}), true);
  // The real marker is swapped for a non-empty folder. The exit still finds something at that path
  // and begins, but cannot remove it, so it has to put the review set back in place and leave the
  // exchange in force.
  fs::remove(marcador);
  escribir(marcador / "x", "x");
  EXPECT_FALSE(review_saves_exit(s.string(), {}));
  EXPECT_EQ(estado(), "revision jugador marcado");
  fs::remove_all(marcador);
  // A marker with any content is enough for the exit to go on, as this hand-written one shows.
  escribir(marcador, "x");
  EXPECT_EQ(review_saves_exit(s.string(), {}), true);
  EXPECT_EQ(estado(), "jugador revision");
}

TEST_F(Partidas, AFolderThatTakesTheSavesPlaceMidwayIsReportedAndTheNextCallFinishes) {
  poner_ambas();
  auto entrar = review_saves_enter(s.string(), {}, [&](int paso) {
    if (paso == 2) escribir(s, "un archivo donde van las partidas");
  });
  ASSERT_FALSE(entrar);
  EXPECT_EQ(entrar.error().texto, "No se pudieron poner las otras partidas: File exists (os error 17)");
  // The player's set is in the set-aside folder, the review set has not left its place, and the
  // "?" is the file in the way. The journal stays, and it is what lets the next call carry on.
  EXPECT_EQ(estado(), "? revision apartadas diario");
  fs::remove(s);
  // The journal says an enter was under way: it is finished, then this exit undoes it.
  EXPECT_EQ(review_saves_exit(s.string(), {}), true);
  EXPECT_EQ(estado(), "jugador revision");
}

// The process is killed after each step that changes the disk; the next call finds both sets.
TEST_F(Partidas, AKillBetweenTheStepsIsRecoveredByTheNextCall) {
  enum Op { entrar, salir };
  auto correr = [&](Op op, const AlPaso& paso) {
    return op == entrar ? review_saves_enter(s.string(), {}, paso) : review_saves_exit(s.string(), {}, paso);
  };
  // Covers 24 combinations: two operations to kill, six steps and two operations to follow. The
  // upper bound must match the number of steps the exchange reports; a step beyond it would not be
  // covered.
  for (Op muere : {entrar, salir}) {
    for (int paso = 1; paso <= 6; ++paso) {
      for (Op luego : {entrar, salir}) {
        SCOPED_TRACE(std::string(muere == entrar ? "enter" : "exit") + " killed after step " + std::to_string(paso) +
                     ", then " + (luego == entrar ? "enter" : "exit"));
        fs::remove_all(tmp / "u");
        poner_ambas();
        if (muere == salir) {
          // An exit only has steps to go through after an enter, so the parent completes one
          // before the fork.
          ASSERT_EQ(review_saves_enter(s.string(), {}), true);
        }
        // The operation runs in a child because SIGKILL leaves no chance for destructors or error
        // paths to tidy up. If the step is never reached, the child ends with _exit, without going
        // back into the test runner, and the check on the signal below fails.
        pid_t hijo = ::fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
          (void)correr(muere, [paso](int n) {
            if (n == paso) ::raise(SIGKILL);
          });
          ::_exit(0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
        ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "step never reached";
        auto r = correr(luego, {});
        ASSERT_TRUE(r) << r.error().texto;
        // Only the state is compared, not whether the call answered true or false: that depends on
        // whether the killed operation had already got far enough to count as done.
        EXPECT_EQ(estado(), luego == entrar ? "revision jugador marcado" : "jugador revision");
      }
    }
  }
}

TEST_F(Partidas, DeletingSavesRemovesTheTreeAndNeverFollowsALink) {
  prueba::CarpetaTemporal afuera;
  escribir(afuera / "ajeno.txt", "ajeno");
  escribir(s / "a" / "b" / "c.sav", "c");
  fs::create_directory_symlink(afuera.ruta(), s / "a" / "enlace");
  // Removing "c.sav" needs write permission on the folder that holds it, so the deletion has to
  // deal with a read-only folder inside the tree and still answer true.
  fs::permissions(s / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(borrar_partidas(s.string(), {}), true);
  EXPECT_FALSE(fs::exists(s));
  EXPECT_EQ(leer(afuera / "ajeno.txt"), "ajeno");

  // A saves folder that is itself a link: only the link goes.
  fs::create_directories(s.parent_path());
  fs::create_directory_symlink(afuera.ruta(), s);
  EXPECT_EQ(borrar_partidas(s.string(), {}), true);
  EXPECT_FALSE(fs::is_symlink(s));
  EXPECT_EQ(leer(afuera / "ajeno.txt"), "ajeno");

  // With the link gone there is nothing left to delete, which is answered with false and not with
  // an error.
  EXPECT_EQ(borrar_partidas(s.string(), {}), false);
  EXPECT_EQ(borrar_partidas((tmp / "u").string(), {{}, {tmp / "u" / "casa"}}).error().texto,
            "La carpeta de partidas es demasiado general: " + (tmp / "u").string());
  EXPECT_TRUE(fs::exists(tmp / "u"));
}

} // namespace
