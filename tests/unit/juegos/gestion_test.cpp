/*
 * Drives the folder commands through the command table, by name and with JSON arguments, against
 * real files in a temporary directory. The fixture starts the in-use folder state, registers the
 * commands with a desktop that records paths instead of opening them, and makes `juego` an install
 * by giving it a marker folder. The fixture tests then add files, links or a resume file, call a
 * command, and compare the answer, the progress events and what is left on disk. The rule for
 * joining manifest paths is called directly, without the fixture.
 */
#include "app_prueba.h"
#include "core/archivos.h"
#include "juegos/gestion.h"
#include "juegos/carpetas.h"
#include "juegos/contenido_prueba.h"
#include "juegos/instalacion.h"
#include "llamada_prueba.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

using prueba::sha_de;

// Takes the place of the real desktop. The three calls share one list, so `abiertas` tells which
// paths arrived and in what order, but not through which call.
struct EscritorioPrueba : plataforma::Escritorio {
  std::vector<fs::path> abiertas;
  std::optional<std::string> error;
  Hecho abrir_carpeta(const fs::path& carpeta) override {
    // A failing call returns before it records, so `abiertas` holds just the calls that succeeded.
    if (error) return fallo(*error);
    abiertas.push_back(carpeta);
    return {};
  }
  Hecho abrir_archivo(const fs::path& archivo) override { return abrir_carpeta(archivo); }
  Hecho mostrar_archivo(const fs::path& archivo) override { return abrir_carpeta(archivo); }
};

// `ap` and `juego` take their paths from `carpeta`, so it has to be declared first; it is then
// also the last to be destroyed, after the app that lives in it.
class Carpetas : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  EscritorioPrueba escritorio;
  TablaComandos tabla;
  fs::path juego = carpeta / "juego";

  void SetUp() override {
    iniciar_carpetas_en_uso(ap.app);
    // The commands go on using this same `escritorio` after they are registered: a test can set
    // its `error` later and the next call fails.
    registrar_gestion(tabla, escritorio);
    // The marker folder is what makes `juego` count as an install; without it the commands refuse
    // the folder.
    fs::create_directories(juego / ".velquora");
  }
  Respuesta llamar(const std::string& nombre, Json args) { return prueba::llamar_comando(tabla, ap.app, nombre, args); }
  void escribir(const fs::path& ruta, const std::string& contenido) {
    // The stream below is not checked and does not create folders, so the parents have to be there
    // first.
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << contenido;
  }
};

TEST(RutaManifiesto, JoinsOnlyPathsThatStayInside) {
  struct Caso {
    std::string ruta;
    std::string unida; // empty: refused
  };
  // Both separators split, and empty or "." components further in are dropped: "a//b/" gives
  // /j/a/b. A leading "." is refused, and so is ".." even where the result would stay inside, as
  // in "a/../b". The marker folder's name is refused in any letter case, but only as the first
  // component: "x/.velquora/y" passes.
  std::vector<Caso> casos = {
      {"a/b.txt", "/j/a/b.txt"},
      {"a\\b.txt", "/j/a/b.txt"},
      {"a/./b", "/j/a/b"},
      {"a//b/", "/j/a/b"},
      {".oculto", "/j/.oculto"},
      {"x/.velquora/y", "/j/x/.velquora/y"},
      {"a/../b", ""},
      {"..", ""},
      {"./a", ""},
      {"/a", ""},
      {"\\a", ""},
      {"C:a", ""},
      {"c:\\a", ""},
      {"", ""},
      {"/", ""},
      {".", ""},
      {".velquora", ""},
      {".VELQUORA/progreso.json", ""},
      {"a/..", ""},
  };
  for (const auto& c : casos) {
    auto r = join_manifest_path("/j", c.ruta);
    if (c.unida.empty()) {
      ASSERT_FALSE(r) << c.ruta;
      // The error quotes the path as the manifest wrote it, backslashes included, not a normalised
      // form.
      EXPECT_EQ(r.error().texto, "Ruta inválida en el manifiesto: " + c.ruta);
    } else {
      ASSERT_TRUE(r) << c.ruta;
      EXPECT_EQ(r->string(), c.unida);
    }
  }
}

// A folder counts when its path is absolute and its `.velquora` is a folder or a link to one.
// Three commands have to agree on this, so all of them run over the same cases.
TEST_F(Carpetas, OnlyAbsoluteFoldersWithAMarkerFolderCount) {
  fs::create_directories(carpeta / "sin");
  fs::create_directories(carpeta / "archivo");
  std::ofstream(carpeta / "archivo/.velquora") << "x";
  fs::create_directories(carpeta / "enlazado");
  // A linked marker is enough here; deletion is stricter and refuses it.
  fs::create_directory_symlink(juego / ".velquora", carpeta / "enlazado/.velquora");
  auto previa = fs::current_path();
  // From this working folder "juego" leads to a real install, so that case can be refused for
  // being relative but not for being absent.
  fs::current_path(carpeta.ruta());
  struct Caso {
    std::string dir;
    bool vale;
  };
  for (const auto& c : std::vector<Caso>{{juego.string(), true},
                                         {"juego", false},
                                         {(carpeta / "sin").string(), false},
                                         {(carpeta / "archivo").string(), false},
                                         {(carpeta / "enlazado").string(), true}}) {
    SCOPED_TRACE(c.dir);
    std::string esperado = c.vale ? "" : "La carpeta no es una instalación del launcher.";
    auto clase = c.vale ? std::nullopt : std::optional<Clase>(Clase::NoEsInstalacion);
    for (const auto& r :
         {llamar("tamano_instalacion", {{"dir", c.dir}}), llamar("abrir_carpeta", {{"dir", c.dir}}),
          llamar("verificar_instalacion", {{"id", "j"}, {"dir", c.dir}, {"archivos", Json::array()}})}) {
      EXPECT_EQ(prueba::error_de(r), esperado);
      EXPECT_EQ(prueba::clase_de(r), clase);
    }
  }
  // The working folder belongs to the whole process, so it is put back before later tests run and
  // before the temporary folder goes.
  fs::current_path(previa);
  // Two of the five cases reached the desktop, in order: a refused folder is not passed on to it.
  EXPECT_EQ(escritorio.abiertas, (std::vector<fs::path>{juego, carpeta / "enlazado"}));
  escritorio.error = "No such file or directory (os error 2)";
  EXPECT_EQ(prueba::error_de(llamar("abrir_carpeta", {{"dir", juego.string()}})),
            "No se pudo abrir el Explorador: No such file or directory (os error 2)");
}

// The total is 1000 + 234 + 10 = 1244. Left out are the 500 bytes in the top marker folder and the
// 100000 behind the two links, an amount that would show at once if either link were followed.
TEST_F(Carpetas, SizeCountsFilesButNotTheMarkerFolderOrLinks) {
  EXPECT_EQ(prueba::json_de(llamar("tamano_instalacion", {{"dir", juego.string()}})), 0);
  escribir(juego / ".velquora/progreso.json", std::string(500, 'x'));
  escribir(juego / "a.bin", std::string(1000, 'a'));
  escribir(juego / "sub/b.bin", std::string(234, 'b'));
  escribir(juego / "sub/.velquora/c", std::string(10, 'c')); // only the top marker folder is left out
  escribir(carpeta / "grande/x", std::string(100000, 'x'));
  fs::create_directory_symlink(carpeta / "grande", juego / "enlace");
  fs::create_symlink(carpeta / "grande/x", juego / "enlace_archivo");
  EXPECT_EQ(prueba::json_de(llamar("tamano_instalacion", {{"dir", juego.string()}})), 1244);
}

TEST_F(Carpetas, DeleteRemovesTheTreeButNeverFollowsLinks) {
  escribir(juego / "a/b/c.txt", "x");
  escribir(carpeta / "fuera/tesoro.txt", "intacto");
  fs::create_directory_symlink(carpeta / "fuera", juego / "a/enlace");
  fs::create_symlink(carpeta / "fuera/tesoro.txt", juego / "enlace.txt");
  ::chmod((juego / "a/b").c_str(), 0555);
  ::chmod((juego / "a/b/c.txt").c_str(), 0444);
  // The folder a/b is read-only by now (0555), which keeps an ordinary user from removing its
  // entries, so the deletion has to get past that to empty the tree.
  EXPECT_TRUE(prueba::json_de(llamar("delete_partial_install", {{"dir", juego.string()}})).is_null());
  EXPECT_FALSE(fs::exists(juego));
  EXPECT_EQ(leer_archivo(carpeta / "fuera/tesoro.txt").value_or(""), "intacto");

  // Not installs: no marker folder, a marker that is only a link, a relative path.
  fs::create_directories(carpeta / "otra");
  fs::create_directory_symlink(carpeta / "fuera", carpeta / "otra/.velquora");
  fs::create_directories(carpeta / "rel/.velquora");
  // A NUL byte would make the system see only the folder before it.
  fs::create_directories(carpeta / "corta/.velquora");
  escribir(carpeta / "corta/propio.txt", "intacto");
  // The explicit length keeps the NUL in the string; built from the bare literal, the suffix would
  // end at its first byte and be empty.
  const std::string con_nulo = (carpeta / "corta").string() + std::string("\0/x", 3);
  auto previa = fs::current_path();
  fs::current_path(carpeta.ruta());
  for (std::string dir : {(carpeta / "fuera").string(), (carpeta / "otra").string(), std::string("rel"), con_nulo}) {
    auto r = llamar("delete_partial_install", {{"dir", dir}});
    EXPECT_EQ(prueba::error_de(r), "La carpeta no es una instalación del launcher; no se borra.") << dir;
    EXPECT_EQ(prueba::clase_de(r), Clase::NoEsInstalacion) << dir;
  }
  fs::current_path(previa);
  // A refusal that came after part of the folder was gone would still answer the right text, so
  // the contents are checked as well.
  EXPECT_TRUE(fs::exists(carpeta / "rel/.velquora"));
  EXPECT_TRUE(fs::exists(carpeta / "fuera/tesoro.txt"));
  EXPECT_EQ(leer_archivo(carpeta / "corta/propio.txt").value_or(""), "intacto");
}

// Bad paths come back in manifest order and lose their records; good files and records the call
// did not ask about keep theirs.
TEST_F(Carpetas, VerificationListsBadFilesAndForgetsThem) {
  escribir(juego / "bueno.bin", "bueno");
  escribir(juego / "mayus.bin", "mayus");
  escribir(juego / "roto.bin", "rotX"); // right size, other content
  escribir(juego / "largo.bin", "largo de más");
  // The entry for this folder asks for size 0 and the digest of empty content, and it must still
  // be listed as bad.
  fs::create_directories(juego / "carpeta.bin");
  std::string mayus = sha_de("mayus");
  // Hex digits are plain ASCII, so `toupper` gets no negative value. The upper-case digest has to
  // match the file all the same.
  for (auto& c : mayus) c = static_cast<char>(std::toupper(c));
  // An entry may be an object or a [path, size, digest] array, as the second one is. The last
  // repeats `bueno.bin` with a digest one character short, which makes the path bad although its
  // first entry matches.
  Json archivos = Json::array({
      {{"path", "bueno.bin"}, {"size", 5}, {"sha256", sha_de("bueno")}},
      Json::array({"mayus.bin", 5, mayus}),
      {{"path", "roto.bin"}, {"size", 4}, {"sha256", sha_de("roto")}},
      {{"path", "largo.bin"}, {"size", 5}, {"sha256", sha_de("largo")}},
      {{"path", "falta.bin"}, {"size", 1}, {"sha256", sha_de("f")}},
      {{"path", "carpeta.bin"}, {"size", 0}, {"sha256", sha_de("")}},
      {{"path", "bueno.bin"}, {"size", 5}, {"sha256", sha_de("bueno").substr(1)}},
  });
  MapaProgreso mapa;
  // `bueno.bin` appears twice but takes one record, so this writes six. The value is not a digest,
  // yet `mayus.bin` passes: the check goes by the file, not by what was recorded.
  for (auto& a : archivos) mapa[a.is_array() ? a[0] : a["path"]] = "registrado";
  mapa["otro"] = "queda";
  save_progress(juego, mapa);

  auto r = llamar("verificar_instalacion", {{"id", "j"}, {"dir", juego.string()}, {"archivos", archivos}});
  EXPECT_EQ(prueba::json_de(r), Json({"roto.bin", "largo.bin", "falta.bin", "carpeta.bin", "bueno.bin"}));
  EXPECT_EQ(load_progress(juego), (MapaProgreso{{"mayus.bin", "registrado"}, {"otro", "queda"}}));
  std::vector<Json> eventos;
  for (auto& e : ap.anfitrion.eventos) eventos.push_back(e.carga);
  // There is one event per entry, bad and repeated ones included, with `hechos` going from 1 to 7.
  ASSERT_EQ(eventos.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(eventos[i], (Json{{"id", "j"}, {"hechos", i + 1}, {"total", 7}}));
}

// An unsafe path ends the call with an error instead of a list. The records stay untouched,
// although `a` was already found bad: it has 1 byte on disk and 9 in the manifest.
TEST_F(Carpetas, VerificationStopsAtAnUnsafePathWithoutEditing) {
  escribir(juego / "a", "a");
  save_progress(juego, {{"a", "x"}});
  auto antes = leer_archivo(juego / ".velquora/progreso.json").value();
  Json archivos = Json::array({{{"path", "a"}, {"size", 9}, {"sha256", sha_de("a")}},
                               {{"path", "b"}, {"size", 1}, {"sha256", sha_de("b")}},
                               {{"path", "../x"}, {"size", 1}, {"sha256", sha_de("x")}},
                               {{"path", "c"}, {"size", 1}, {"sha256", sha_de("c")}}});
  auto r = llamar("verificar_instalacion", {{"id", "j"}, {"dir", juego.string()}, {"archivos", archivos}});
  EXPECT_EQ(prueba::error_de(r), "Ruta inválida en el manifiesto: ../x");
  // Entries are taken in order: `a` and `b` are reported, "../x" stops the run before its own
  // event, and `c` is not reached.
  EXPECT_EQ(ap.anfitrion.eventos.size(), 2u);
  EXPECT_EQ(leer_archivo(juego / ".velquora/progreso.json").value(), antes);

  // Without a resume file nothing is created.
  fs::remove(juego / ".velquora/progreso.json");
  // `b` is not on disk, so it is bad and its record would be dropped; with no resume file to edit,
  // none may be written.
  r = llamar("verificar_instalacion", {{"id", "j"}, {"dir", juego.string()}, {"archivos", Json::array({archivos[1]})}});
  EXPECT_EQ(prueba::json_de(r), Json({"b"}));
  EXPECT_FALSE(fs::exists(juego / ".velquora/progreso.json"));
}

} // namespace
