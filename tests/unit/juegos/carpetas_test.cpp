// Who besides the user could change a game's files: nothing is installed into such a folder nor run from it.
#include "app_prueba.h"
#include "juegos/carpetas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {
namespace {

namespace fs = std::filesystem;

// Both ids must differ from those of the user and group running the tests; otherwise the cases
// about somebody else would describe the user's own files.
constexpr uid_t kOtro = 4242;
constexpr gid_t kGrupoComun = 4343;

// The file system as it is, but for the entries a case says belong to someone else or have another mode.
struct Mundo {
  // Looked up by exact path, so a key must be spelled just as the code under test asks for it.
  std::map<fs::path, Propiedad> cambios;
  Duenos duenos() const {
    // The disk is asked first, so a change listed for a missing entry has no effect and the entry
    // stays missing. lstat describes a link itself, not its target. The lambda holds a pointer to
    // this Mundo, which must outlive the Duenos it returns.
    return {[this](const fs::path& ruta) -> std::optional<Propiedad> {
              struct stat st {};
              if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
              Propiedad p{st.st_uid, st.st_gid, st.st_mode};
              if (auto c = cambios.find(ruta); c != cambios.end()) p = c->second;
              return p;
            },
            ::geteuid(), [](gid_t g) { return g == ::getegid(); }};
  }
};

Propiedad mia(mode_t modo) { return {::geteuid(), ::getegid(), S_IFDIR | modo}; }
Propiedad de_otro(mode_t modo) { return {kOtro, kOtro, S_IFDIR | modo}; }

// Each case builds a real tree in a fresh temporary folder, lays the listed owners and modes over
// it and asks for the game folder. Since foreign ownership is only simulated, no special rights
// are needed to run this.
TEST(CarpetaDeJuego, OnlyAFolderTheUserAloneMayChangeIsInstalledInto) {
  enum class Antes { nada, carpeta, con_marcador };
  struct Caso {
    const char* nombre;
    Antes antes;
    std::map<std::string, Propiedad> cambios; // "raiz", "juego", "marcador", "arriba" (the folder above the root)
    std::optional<Origen> origen;             // none: refused as another's
  };
  // 0775 lets the group write: it passes with the user's own group and fails with kGrupoComun.
  // 01777 lets everyone write, but the sticky bit keeps users from renaming or deleting entries
  // they do not own, so such a root passes as long as the game folder is new or the user's.
  const std::vector<Caso> casos = {
      {"a new folder in the user's root", Antes::nada, {}, Origen::nueva},
      {"the user's own folder, adopted", Antes::carpeta, {}, Origen::adoptada},
      {"a root anyone may write into", Antes::nada, {{"raiz", mia(0777)}}, std::nullopt},
      {"a root a shared group may write into",
       Antes::nada,
       {{"raiz", {::geteuid(), kGrupoComun, S_IFDIR | 0775}}},
       std::nullopt},
      {"a root only the user's own group may write into", Antes::nada, {{"raiz", mia(0775)}}, Origen::nueva},
      {"a root of another user", Antes::nada, {{"raiz", de_otro(0755)}}, std::nullopt},
      {"a folder above the root anyone may write into", Antes::nada, {{"arriba", mia(0777)}}, std::nullopt},
      {"a shared sticky root, a new folder", Antes::nada, {{"raiz", {0, 0, S_IFDIR | 01777}}}, Origen::nueva},
      {"a shared sticky root, the user's own folder",
       Antes::carpeta,
       {{"raiz", {0, 0, S_IFDIR | 01777}}},
       Origen::adoptada},
      {"a shared sticky root, a folder another user made first",
       Antes::con_marcador,
       {{"raiz", {0, 0, S_IFDIR | 01777}}, {"juego", de_otro(0755)}, {"marcador", de_otro(0755)}},
       std::nullopt},
      {"a shared sticky root, another's folder without a marker",
       Antes::carpeta,
       {{"raiz", {0, 0, S_IFDIR | 01777}}, {"juego", de_otro(0777)}},
       std::nullopt},
      {"the user's folder others may write into", Antes::carpeta, {{"juego", mia(0777)}}, std::nullopt},
      {"the user's folder with another's marker folder",
       Antes::con_marcador,
       {{"marcador", de_otro(0755)}},
       std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::CarpetaTemporal dir;
    // Links in the temporary path are resolved first, so the keys of the changes match resolved
    // paths. The extra level gives "arriba" a folder of its own to change.
    const auto arriba = fs::canonical(dir.ruta()) / "compartida";
    const auto raiz = arriba / "Juegos";
    const auto juego = raiz / "juego";
    fs::create_directories(raiz);
    if (c.antes != Antes::nada) fs::create_directory(juego);
    if (c.antes == Antes::con_marcador) fs::create_directory(juego / kCarpetaMarcador);
    Mundo m;
    const std::map<std::string, fs::path> donde = {{"raiz", raiz},
                                                   {"juego", juego},
                                                   {"marcador", juego / kCarpetaMarcador},
                                                   {"arriba", arriba}};
    // at() throws on an unknown key, so a misspelled name fails the test instead of leaving the
    // case without its change.
    for (const auto& [quien, p] : c.cambios) m.cambios[donde.at(quien)] = p;
    // With no umask, the mode of a new folder is the one the code asked for. Under the common 022,
    // a request for 0777 would come out as 0755 and hide the mistake. The mask belongs to the
    // whole process, so it is put back straight after the call.
    const auto viejo = ::umask(0);
    auto r = preparar_carpeta_de_juego(juego, m.duenos());
    ::umask(viejo);
    if (c.origen) {
      ASSERT_TRUE(r) << r.error().texto;
      EXPECT_EQ(*r, *c.origen);
      struct stat st {};
      // This reads the real mode from disk, not the simulated one.
      ASSERT_EQ(::stat(juego.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << "a game folder others may write into";
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().clase, Clase::CarpetaAjena) << r.error().texto;
      EXPECT_FALSE(es_adoptada(juego)) << "another's folder was adopted";
      // A refusal must leave the disk as it was: no new folder made, and an existing one not
      // removed.
      EXPECT_EQ(fs::exists(juego), c.antes != Antes::nada) << "a folder was made in a root others may change";
    }
  }
}

TEST(CarpetaDeJuego, AGameIsRunOnlyFromFilesTheUserAloneMayChange) {
  struct Caso {
    const char* nombre;
    std::map<std::string, Propiedad> cambios; // "programa", "sub", "juego", "raiz"
    bool con_marcador;
    bool corre;
  };
  const Propiedad programa_mio{::geteuid(), ::getegid(), S_IFREG | 0755};
  // The changes move up the path one level at a time, from the program to the root, because one
  // weak level is enough to swap what gets run.
  const std::vector<Caso> casos = {
      {"the user's game", {}, true, true},
      {"a program of another user", {{"programa", {kOtro, kOtro, S_IFREG | 0755}}}, true, false},
      {"a program anyone may write",
       {{"programa", {programa_mio.dueno, programa_mio.grupo, S_IFREG | 0777}}},
       true,
       false},
      {"a folder between program and game folder anyone may write into", {{"sub", mia(0777)}}, true, false},
      {"a game folder of another user", {{"juego", de_otro(0755)}}, true, false},
      {"a root anyone may write into", {{"raiz", mia(0777)}}, true, false},
      {"a sticky shared root", {{"raiz", {0, 0, S_IFDIR | 01777}}}, true, true},
      {"no game folder: its own folder counts as one", {}, false, true},
      {"no game folder, its own folder another's", {{"sub", de_otro(0755)}}, false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::CarpetaTemporal dir;
    const auto raiz = fs::canonical(dir.ruta()) / "Juegos";
    const auto juego = raiz / "juego";
    const auto sub = juego / "bin";
    fs::create_directories(sub);
    // The marker is what makes this the game folder. Without it the program's own folder, "bin",
    // takes that role, as the last two cases expect.
    if (c.con_marcador) fs::create_directory(juego / kCarpetaMarcador);
    const auto programa = sub / "juego";
    std::ofstream(programa) << "#!/bin/sh\n";
    ::chmod(programa.c_str(), 0755);
    Mundo m;
    const std::map<std::string, fs::path> donde = {{"programa", programa},
                                                   {"sub", sub},
                                                   {"juego", juego},
                                                   {"raiz", raiz}};
    for (const auto& [quien, p] : c.cambios) m.cambios[donde.at(quien)] = p;
    auto r = programa_del_usuario(programa, m.duenos());
    EXPECT_EQ(r.has_value(), c.corre) << (r ? "" : r.error().texto);
    if (!r) {
      EXPECT_EQ(r.error().clase, Clase::CarpetaAjena) << r.error().texto;
    }
    // Through a link, the folders the file lives in count.
    fs::create_symlink(programa, dir / "enlace");
    // The link sits outside the root, in a folder no case changes, so the refusals repeat only if
    // the link is followed to the real file.
    EXPECT_EQ(programa_del_usuario(dir / "enlace", m.duenos()).has_value(), c.corre);
  }
}

} // namespace
} // namespace vq
