/*
 * Tests unzip_with_progress, and the extract_zip command, against archives built by the system's
 * zip tool, which must be installed. A test writes files under fuente, packs them, and often
 * patches header fields through ArchivoEditable to get names or sizes the tool would not produce.
 * It then extracts into dest and checks the files, the error text and the progress events. Clock
 * and free space can be passed in, which makes pacing and a full disk repeatable. Archive path and
 * event list are shared by a test's extractions, so loops reset them between rounds.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "juegos/zip.h"
#include "llamada_prueba.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

using prueba::escribir;
using prueba::leer;

// Runs the `zip` tool in `carpeta` with the given arguments.
void zip(const fs::path& carpeta, const std::string& args) {
  // The arguments reach the shell unquoted, so callers can use wildcards or chain further commands
  // with ";", all run in the same folder. The tool adds to an archive that already exists, so a
  // fresh one needs the old file removed first. A failed assertion leaves only this helper, not
  // the calling test.
  std::string orden = "cd '" + carpeta.string() + "' && zip -q -X " + args;
  ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
}

// An archive's bytes, with its directory read so single fields can be changed by hand. Names are changed
// in place, so a fixture is made with a placeholder of the same length.
class ArchivoEditable {
public:
  // Searches backwards for the end record, which holds the entry count at 10 and the directory's
  // offset at 16. Each directory record is 46 fixed bytes plus its name, extra field and comment,
  // whose lengths give the step to the next; its field at 42 points to the entry's local header.
  // The file must already be a complete archive.
  explicit ArchivoEditable(const fs::path& p) : ruta_(p), b_(leer(p)) {
    auto fin = b_.rfind(std::string("PK\5\6", 4));
    std::size_t cd = u32(fin + 16), n = u16(fin + 10);
    for (std::size_t i = 0; i < n; ++i) {
      centrales_.push_back(cd);
      locales_.push_back(u32(cd + 42));
      cd += 46 + u16(cd + 28) + u16(cd + 30) + u16(cd + 32);
    }
  }
  // Edits live in memory and reach the disk only here. The object must therefore die before the
  // extraction: as a temporary, at the end of its statement, or through an enclosing block.
  ~ArchivoEditable() { escribir(ruta_, b_); }

  std::size_t cuantas() const { return centrales_.size(); }
  std::string nombre(std::size_t i) const { return b_.substr(centrales_[i] + 46, u16(centrales_[i] + 28)); }
  // The name is stored twice, in the directory and in the local header, and both copies change.
  // Equal length is required because a longer or shorter name would shift every offset after it.
  void renombrar(std::size_t i, const std::string& nombre) {
    ASSERT_EQ(nombre.size(), u16(centrales_[i] + 28));
    b_.replace(centrales_[i] + 46, nombre.size(), nombre);
    b_.replace(locales_[i] + 30, nombre.size(), nombre);
  }
  // Changes the unpacked size in both headers, so the lie is consistent and cannot be found by
  // comparing them.
  void tamano(std::size_t i, std::uint32_t declarado) {
    poner32(centrales_[i] + 24, declarado);
    poner32(locales_[i] + 22, declarado);
  }
  // Changes the packed size in the directory record only; the local header keeps the real one.
  void comprimido(std::size_t i, std::uint32_t declarado) { poner32(centrales_[i] + 20, declarado); }
  // The flags are two little-endian bytes, at 8 in the directory record and at 6 in the local
  // header. Bit 11 falls in the high byte as 0x08, hence 9 and 7.
  void utf8(std::size_t i) {
    b_[centrales_[i] + 9] = static_cast<char>(b_[centrales_[i] + 9] | 0x08); // bit 11 of the flags
    b_[locales_[i] + 7] = static_cast<char>(b_[locales_[i] + 7] | 0x08);
  }
  // Flips one byte of the entry's stored data.
  void danar(std::size_t i) {
    // The data follows the local header's own name and extra field, whose lengths may differ from
    // the directory's, so they are read from the local header. The entry must hold at least one
    // byte.
    std::size_t datos = locales_[i] + 30 + u16(locales_[i] + 26) + u16(locales_[i] + 28);
    b_[datos] = static_cast<char>(b_[datos] ^ 0x5a);
  }

private:
  // Little-endian: bytes 0x34 0x12 give 0x1234. Without the unsigned cast a byte from 0x80 up
  // would be sign-extended and spoil the result.
  std::size_t u16(std::size_t i) const {
    return static_cast<unsigned char>(b_[i]) | static_cast<unsigned char>(b_[i + 1]) << 8;
  }
  std::size_t u32(std::size_t i) const { return u16(i) | u16(i + 2) << 16; }
  void poner32(std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b_[i + k] = static_cast<char>(v >> (8 * k));
  }
  fs::path ruta_;
  std::string b_;
  // Offsets into b_, with the same index for the same entry. They stay valid because every edit
  // keeps the length.
  std::vector<std::size_t> centrales_, locales_;
};

// Every path below `raiz` (links not followed) with its content, or "<dir>" / "-> target".
std::map<std::string, std::string> foto(const fs::path& raiz) {
  std::map<std::string, std::string> r;
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), raiz).string();
    // The link test must come first: is_directory follows links, so a link to a folder would be
    // recorded as a folder.
    if (it->is_symlink()) r[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) r[rel] = "<dir>";
    else r[rel] = leer(it->path());
  }
  return r;
}

// Fixture with its own source folder, archive path, target and app. The target lies two levels
// below the temporary folder and neither level exists at first, so an extraction has to create
// both. carpeta is declared first because the other paths are built from it.
class Zip : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  fs::path fuente = carpeta / "fuente";
  fs::path archivo = carpeta / "juego.zip";
  fs::path dest = carpeta / "destino" / "dentro";
  prueba::AppPrueba ap{carpeta / "app"};

  void SetUp() override { fs::create_directories(fuente); }

  // Events pile up over the extractions of a test; a test that counts them clears the host's list
  // first.
  std::vector<Json> eventos() {
    std::vector<Json> r;
    for (auto& e : ap.anfitrion.eventos)
      if (e.nombre == "extract-progress") r.push_back(e.carga);
    return r;
  }
  // Reads archivo when called, so a test can point it at another file between extractions. Free
  // space is left to the function's default.
  Hecho extraer(const RelojZip& reloj = std::chrono::steady_clock::now) {
    return unzip_with_progress(archivo, dest, "z1", ap.app, reloj);
  }
};

// One archive covers stored, deflated, empty, folder and link entries and two name encodings. The
// -n .bin option stores that file uncompressed, and -y keeps the link as a link instead of packing
// what it points to.
TEST_F(Zip, UnpacksStoredAndDeflatedEntriesWithTheirNamesAndExecutableBits) {
  std::string grande;
  for (std::uint64_t i = 0; i < 300000; ++i) grande += std::to_string(i * 7919 % 1000) + ",";
  escribir(fuente / "bin" / "juego", "#!/bin/sh\necho hola\n");
  fs::permissions(fuente / "bin" / "juego", static_cast<fs::perms>(0755));
  escribir(fuente / "datos" / "nivel.dat", grande);
  escribir(fuente / "datos" / "crudo.bin", "sin comprimir");
  escribir(fuente / "vacio.txt", "");
  escribir(fuente / "mXnu.txt", "cp437");
  escribir(fuente / "XXXXXXX", "utf-8");
  fs::create_directories(fuente / "partidas");
  fs::create_symlink("/etc/passwd", fuente / "enlace");
  zip(fuente, "-r -y -n .bin ../juego.zip bin datos vacio.txt mXnu.txt XXXXXXX partidas enlace");
  {
    // The inner block ends the editor's life, and so writes the new names, before the extraction
    // reads the archive.
    ArchivoEditable b(archivo);
    for (std::size_t i = 0; i < b.cuantas(); ++i) {
      if (b.nombre(i) == "mXnu.txt") b.renombrar(i, "m\x81nu.txt"); // ü in code page 437
      if (b.nombre(i) == "XXXXXXX") {
        // Seven bytes, as long as the placeholder: two for each accented letter and three between
        // them. The literal is split because "a" is a hex digit and would be taken into the escape
        // before it.
        b.renombrar(i, "\xc3\xb1"
                       "and\xc3\xba"); // "ñandú" in UTF-8, flagged as such
        b.utf8(i);
      }
    }
  }
  ASSERT_TRUE(extraer()) << extraer().error().texto;

  EXPECT_EQ(leer(dest / "datos" / "nivel.dat"), grande);
  EXPECT_EQ(leer(dest / "datos" / "crudo.bin"), "sin comprimir");
  EXPECT_EQ(leer(dest / "bin" / "juego"), "#!/bin/sh\necho hola\n");
  EXPECT_EQ(leer(dest / "vacio.txt"), "");
  EXPECT_EQ(leer(dest / "m\xc3\xbcnu.txt"), "cp437");
  EXPECT_EQ(leer(dest / "\xc3\xb1"
                        "and\xc3\xba"),
            "utf-8");
  EXPECT_TRUE(fs::is_directory(dest / "partidas"));
  // A link entry is written as a file holding the link's text.
  EXPECT_FALSE(fs::is_symlink(dest / "enlace"));
  EXPECT_EQ(leer(dest / "enlace"), "/etc/passwd");
  EXPECT_EQ(fs::status(dest / "bin" / "juego").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(dest / "datos" / "crudo.bin").permissions() & fs::perms::owner_exec, fs::perms::none);

  auto ev = eventos();
  ASSERT_FALSE(ev.empty());
  // The script has 20 bytes, the stored file 13, the two renamed files 5 each and the link's text
  // 11; the empty file adds none. Ten entries come from seven files, the link counted among them,
  // and three folders.
  std::uint64_t total = grande.size() + 20 + 13 + 5 + 5 + 11;
  EXPECT_EQ(volcar(ev.back()), R"({"id":"z1","done":)" + std::to_string(total) + R"(,"total":)" +
                                   std::to_string(total) + R"(,"files":10,"filesTotal":10})");
  // A second run overwrites what is there.
  escribir(dest / "datos" / "crudo.bin", "otra cosa más larga que antes");
  // The file in place is longer than the packed one, so an exact match shows that the old tail was
  // cut off.
  ASSERT_TRUE(extraer());
  EXPECT_EQ(leer(dest / "datos" / "crudo.bin"), "sin comprimir");
}

TEST_F(Zip, ProgressIsPacedAndAlwaysEndsWithTheWhole) {
  // An archive without entries is only its end record.
  escribir(archivo, std::string("PK\5\6", 4) + std::string(18, '\0'));
  ASSERT_TRUE(extraer());
  EXPECT_TRUE(fs::is_directory(dest));
  ASSERT_EQ(eventos().size(), 1u);
  // With no bytes to unpack, the event reports 1 of 1, so the progress still reads as complete
  // instead of 0 of 0.
  EXPECT_EQ(volcar(eventos()[0]), R"({"id":"z1","done":1,"total":1,"files":0,"filesTotal":0})");

  fs::create_directories(fuente / "a" / "b");
  zip(fuente, "-r ../solo-carpetas.zip a");
  archivo = carpeta / "solo-carpetas.zip";
  ap.anfitrion.eventos.clear();
  ASSERT_TRUE(extraer());
  EXPECT_EQ(volcar(eventos().back()), R"({"id":"z1","done":1,"total":1,"files":2,"filesTotal":2})");

  for (auto n : {"1", "2", "3", "4"}) escribir(fuente / "f" / n, n);
  zip(fuente, "-r ../cuatro.zip f");
  archivo = carpeta / "cuatro.zip";
  struct Caso {
    int ms_por_lectura;
    std::vector<int> archivos; // `files` of each event
  };
  // The archive has five entries, the folder f and its four files. At 40 ms a reading, entries 2
  // and 3 come too soon after the first event and 4 gets the next one; at 150 ms every entry gets
  // its own. The last 5 is the closing event.
  const Caso casos[] = {
      // Frozen clock: the first entry at once, then only when everything is done, then the closing one.
      {0, {1, 5, 5}},
      {40, {1, 4, 5, 5}},
      {150, {1, 2, 3, 4, 5, 5}},
  };
  for (const auto& c : casos) {
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // Time moves only when the extraction reads the clock, so the events depend on the number of
    // readings and not on the machine's speed.
    auto reloj = [&] { return t += std::chrono::milliseconds(c.ms_por_lectura); };
    ap.anfitrion.eventos.clear();
    ASSERT_TRUE(extraer(reloj));
    std::vector<int> vistos;
    for (auto& e : eventos()) vistos.push_back(e["files"].get<int>());
    EXPECT_EQ(vistos, c.archivos) << c.ms_por_lectura;
  }
}

// Hostile and broken archives: each is refused with a clear error, and nothing outside the target is
// touched.
TEST_F(Zip, NothingEverLandsOutsideTheTarget) {
  struct Caso {
    const char* nombre;
    std::function<void()> preparar; // makes `archivo` (and may plant things)
    std::string error;              // the start of the expected error; empty: unpacked inside the target
    bool nada_escrito;              // refused before writing anything
    std::function<void()> comprobar = [] {};
  };
  // The inner lambda copies both strings, because it runs in the loop below, long after the
  // arguments it was made from are gone. The marker must be as long as the name: "XXXX" stands in
  // for "../x".
  auto con_nombre = [&](const std::string& marcador, const std::string& nombre) {
    return [=, this] {
      escribir(fuente / marcador, "malo");
      zip(fuente, "../juego.zip '" + marcador + "'");
      ArchivoEditable(archivo).renombrar(0, nombre);
    };
  };
  // A sibling of the target. The snapshots leave out only the target, so anything written here is
  // noticed.
  fs::path afuera = carpeta / "destino" / "afuera";
  const Caso casos[] = {
      {"parent", con_nombre("XXXX", "../x"), "Ruta inválida en el zip: ../x", true},
      // Both separators split the name, so this one ends inside, at "c".
      {"backslash then up", con_nombre("XXXXXXXXXXX", "a\\b/../../c"), "", false},
      {"down and up past the top", con_nombre("XXXXXXXXX", "a/../../x"), "Ruta inválida en el zip: a/../../x", true},
      {"absolute", con_nombre("XXXXXXXXXXXX", "/tmp/vq-abs1"), "Ruta inválida en el zip: /tmp/vq-abs1", true},
      {"absolute backslash", con_nombre("XXXXXX", "\\vq-ab"), "Ruta inválida en el zip: \\vq-ab", true},
      {"drive letter", con_nombre("XXX", "C:x"), "Ruta inválida en el zip: C:x", true},
      {"drive and root", con_nombre("XXXXXX", "C:\\x\\y"), "Ruta inválida en el zip: C:\\x\\y", true},
      {"same name twice",
       [&] {
         // "b/../a" resolves to "a", the first entry's path, so duplicates have to be found on the
         // resolved path and not on the text.
         escribir(fuente / "a", "uno");
         escribir(fuente / "XXXXXX", "dos");
         zip(fuente, "../juego.zip a XXXXXX");
         ArchivoEditable(archivo).renombrar(1, "b/../a");
       },
       "Entrada repetida en el zip: b/../a", true},
      {"a file and a folder of one name",
       [&] {
         // The tool stores the folder as "X/", two bytes, which is the room "a/" needs.
         escribir(fuente / "a", "uno");
         fs::create_directories(fuente / "X");
         zip(fuente, "../juego.zip a X");
         ArchivoEditable(archivo).renombrar(1, "a/");
       },
       "Entrada repetida en el zip: a/", true},
      {"declares far more than its data holds",
       [&] {
         // A megabyte of zeros packs to about a kilobyte, and deflate expands at most about 1032
         // times, so the declared 3.75 GiB is impossible.
         escribir(fuente / "ceros", std::string(1 << 20, '\0'));
         zip(fuente, "../juego.zip ceros");
         ArchivoEditable(archivo).tamano(0, 0xF0000000u);
       },
       "El zip declara más datos de los que contiene: ceros", true},
      {"claims compressed data the archive does not hold",
       [&] {
         // Here each entry claims 4 MiB packed and 3.75 GiB unpacked, a ratio of 960 that deflate
         // could reach. The ratio alone does not give the lie away; the packed sizes have to be
         // held against the small archive.
         for (int i = 0; i < 40; ++i) escribir(fuente / ("c" + std::to_string(i)), std::string(4096, '\0'));
         zip(fuente, "../juego.zip c*");
         ArchivoEditable b(archivo);
         for (std::size_t i = 0; i < 40; ++i) {
           b.tamano(i, 0xF0000000u);
           b.comprimido(i, 0x00400000u);
         }
       },
       "Zip inválido: ", true},
      {"writes more than it declares",
       [&] {
         // The headers look plausible, so the mismatch appears only while inflating. A file is
         // left behind, but it must never grow past the 1000 bytes declared.
         escribir(fuente / "ceros", std::string(1 << 20, '\0'));
         zip(fuente, "../juego.zip ceros");
         ArchivoEditable(archivo).tamano(0, 1000);
       },
       "Zip dañado: no tiene el tamaño que declara ceros", false,
       [&] { EXPECT_LE(fs::file_size(dest / "ceros"), 1000u) << "written past its declared size"; }},
      {"a link entry, then a file through it",
       [&] {
         // The archive is built in two steps because one path cannot be a link and a folder at
         // once: first the link, then a file below a real folder of that name. As the link entry
         // is unpacked as a plain file, the second entry finds no folder there.
         fs::create_directories(afuera);
         fs::create_directory_symlink("../../afuera", fuente / "enlace");
         zip(fuente, "-y ../juego.zip enlace");
         fs::remove(fuente / "enlace");
         escribir(fuente / "enlace" / "x", "malo");
         zip(fuente, "../juego.zip enlace/x");
       },
       "Not a directory", false},
      {"a link already in the target",
       [&] {
         // The link stands in the target before the extraction and takes the place of a folder on
         // the entry's path. Following it would put x in the outside folder.
         fs::create_directories(afuera);
         fs::create_directories(dest);
         fs::create_directory_symlink(afuera, dest / "datos");
         escribir(fuente / "datos" / "x", "malo");
         zip(fuente, "-r ../juego.zip datos");
       },
       "Not a directory", false},
      {"a link already where a file goes",
       [&] {
         // Here the last part of the path is the link. The expected text is the system's ELOOP,
         // and the snapshots check that the linked file keeps its content.
         escribir(afuera / "f", "de otro");
         fs::create_directories(dest);
         fs::create_symlink(afuera / "f", dest / "f");
         escribir(fuente / "f", "malo");
         zip(fuente, "../juego.zip f");
       },
       "No se pudo escribir " + (dest / "f").string() + ": Too many levels of symbolic links", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(carpeta / "destino");
    fs::create_directories(carpeta / "destino");
    fs::remove_all(fuente);
    // A leftover archive would be added to, carrying entries of the previous row into this one.
    fs::remove(archivo);
    fs::create_directories(fuente);
    c.preparar();
    // Taken after the preparation, so links and folders it plants count as already there.
    auto antes = foto(carpeta.ruta());
    auto r = extraer();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().texto;
      // Both separators count, so "a\b/../../c" goes down two levels, up two, and ends at "c". The
      // exact match also shows that no folder a or b was left behind.
      EXPECT_EQ(foto(dest), (std::map<std::string, std::string>{{"c", "malo"}}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().texto.substr(0, c.error.size()), c.error) << r.error().texto;
    }
    auto despues = foto(carpeta.ruta());
    // The target itself may hold part of an unpacked archive, so it is dropped from both snapshots
    // before they are compared.
    std::erase_if(despues, [](auto& e) { return e.first.starts_with("destino/dentro"); });
    std::erase_if(antes, [](auto& e) { return e.first.starts_with("destino/dentro"); });
    EXPECT_EQ(despues, antes);
    // This path lies outside the temporary folder, where the snapshots do not reach.
    EXPECT_FALSE(fs::exists("/tmp/vq-abs1"));
    c.comprobar();
    // A refusal that comes before any writing must not even create the target folder.
    if (c.nada_escrito) {
      EXPECT_FALSE(fs::exists(dest));
    }
  }
}

// Entries that all read one deflated megabyte: a small archive that would unpack to `cuantas` MiB.
std::string superpuesto(const std::string& zip, int cuantas) {
  // Expects an archive with one entry whose name has five letters. It keeps the data once and
  // repeats the directory record, so each extra entry costs only some 50 bytes.
  auto u16 = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[i]) | static_cast<unsigned char>(zip[i + 1]) << 8);
  };
  auto poner = [](std::string& b, std::size_t i, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b[i + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
  };
  auto fin = zip.rfind(std::string("PK\5\6", 4));
  std::size_t cd = u16(fin + 16) | u16(fin + 18) << 16;
  std::string registro = zip.substr(cd, 46 + u16(cd + 28) + u16(cd + 30) + u16(cd + 32));
  std::string salida = zip.substr(0, cd);
  for (int i = 0; i < cuantas; ++i) {
    char nombre[16];
    std::snprintf(nombre, sizeof nombre, "c%04d", i);
    // Only the name changes; the record's offset to the local header stays, so every entry points
    // at the same data.
    registro.replace(46, 5, nombre, 5); // as long as "ceros", the name the data was stored under
    salida += registro;
  }
  // The end record holds the entry count twice, at 8 and 10, and the directory's size at 12. Its
  // offset at 16 needs no change, as the directory still starts where it did.
  std::string cola = zip.substr(fin, 22);
  poner(cola, 8, static_cast<std::uint32_t>(cuantas), 2);
  poner(cola, 10, static_cast<std::uint32_t>(cuantas), 2);
  poner(cola, 12, static_cast<std::uint32_t>(registro.size() * static_cast<std::size_t>(cuantas)), 4);
  return salida + cola;
}

TEST_F(Zip, EntriesSharingTheirDataAreRefusedBeforeAnythingIsWritten) {
  escribir(fuente / "ceros", std::string(1 << 20, '\0'));
  zip(fuente, "../juego.zip ceros");
  auto una = leer(archivo);
  // The 72 entries declare 72 MiB from about one packed kilobyte. Each has a believable ratio of
  // its own, so what gives the archive away is the overlap, found at the second entry.
  escribir(archivo, superpuesto(una, 72));
  ASSERT_LT(fs::file_size(archivo), 20000u) << "the fixture is the small archive it is meant to be";
  auto r = extraer();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "Zip inválido: los datos de c0001 se superponen con los de c0000");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(eventos().empty());

  // The same data under one name unpacks.
  escribir(archivo, superpuesto(una, 1));
  ASSERT_TRUE(extraer());
  // The local header still says "ceros", so the file's name is the directory's.
  EXPECT_EQ(fs::file_size(dest / "c0000"), 1u << 20);
}

// Free space is looked at before the first byte and again as the bytes go: an extraction stops once
// what is still to come no longer fits, and never starts when it does not fit at all.
TEST_F(Zip, StopsWhenWhatIsLeftNoLongerFitsTheFreeSpace) {
  escribir(fuente / "a", std::string(6 << 20, '\0'));
  escribir(fuente / "b", std::string(6 << 20, '\1'));
  zip(fuente, "../juego.zip a b");
  const std::uint64_t total = 12u << 20;
  std::vector<std::uint64_t> libres = {total, 1000}; // then the disk fills up behind our back
  std::size_t llamadas = 0;
  // Answers the first call with the first value and repeats the last value from then on.
  auto libre = [&](int) -> std::optional<std::uint64_t> { return libres[std::min(llamadas++, libres.size() - 1)]; };
  auto r = unzip_with_progress(archivo, dest, "z1", ap.app, std::chrono::steady_clock::now, libre);
  ASSERT_FALSE(r);
  // The message counts what is still to come: 12 MiB less the 8 already unpacked leaves 4194304
  // bytes against 1000 free. By then a is complete and b is cut short.
  EXPECT_EQ(r.error().texto, "No hay lugar en " + dest.string() + ": el zip ocupa " +
                                 std::to_string(total - (8u << 20)) + " bytes y quedan 1000");
  EXPECT_EQ(fs::file_size(dest / "a"), 6u << 20);
  EXPECT_LT(fs::file_size(dest / "b"), 6u << 20);

  fs::remove_all(dest);
  // One byte too few. The call counter is not reset, but with a single value in the list every
  // call gets it.
  libres = {total - 1};
  r = unzip_with_progress(archivo, dest, "z1", ap.app, std::chrono::steady_clock::now, libre);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No hay lugar en " + dest.string() + ": el zip ocupa " + std::to_string(total) +
                                 " bytes y quedan " + std::to_string(total - 1));
  EXPECT_TRUE(fs::is_empty(dest));
  EXPECT_TRUE(extraer()) << "the real disk has room";
}

// An extraction ends at the first entry it cannot unpack: entries before it stay on disk and later
// ones are not written. Each row names the files expected afterwards.
TEST_F(Zip, BrokenOrUnsupportedEntriesStopAtThatEntry) {
  struct Caso {
    const char* nombre;
    std::string zip_args;
    std::function<void()> danar;
    std::string error;
    std::vector<std::string> escritos; // files present afterwards
  };
  // The arguments follow the first zip command, so ";" chains more commands that add entries in
  // order. In the encrypted row c comes after the locked b and must not appear. In the CRC row -0
  // stores the data, so the flipped byte keeps the length and the fault shows only once b is fully
  // written.
  const Caso casos[] = {
      {"not a zip", "", [&] { escribir(archivo, "hola"); }, "Zip inválido: ", {}},
      {"missing", "", [&] { fs::remove(archivo); }, "No se pudo abrir el zip: No such file or directory", {}},
      {"encrypted",
       "../juego.zip a; zip -q -X -P clave ../juego.zip b; zip -q -X ../juego.zip c",
       [] {},
       "No password provided",
       {"a"}},
      {"bzip2", "../juego.zip a; zip -q -X -Z bzip2 ../juego.zip b", [] {}, "Compression method not supported", {"a"}},
      {"bad CRC", "-0 ../juego.zip a b", [&] { ArchivoEditable(archivo).danar(1); }, "CRC error", {"a", "b"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dest);
    fs::remove(archivo);
    for (auto n : {"a", "b", "c"}) escribir(fuente / n, std::string(200, n[0]));
    // Rows without arguments need no archive; their own step writes a false one or leaves none.
    if (!c.zip_args.empty()) zip(fuente, c.zip_args);
    c.danar();
    ap.anfitrion.eventos.clear();
    auto r = extraer();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto.substr(0, c.error.size()), c.error) << r.error().texto;
    for (auto n : {"a", "b", "c"})
      EXPECT_EQ(fs::exists(dest / n), std::find(c.escritos.begin(), c.escritos.end(), n) != c.escritos.end()) << n;
    for (auto& e : eventos()) EXPECT_LT(e["done"], e["total"]) << "no closing event after a failure";
  }
  // A folder where a file goes.
  fs::remove_all(dest);
  // The folder has a child, so it cannot simply be replaced by the file.
  fs::create_directories(dest / "a" / "ocupado");
  zip(fuente, "-0 ../otro.zip a");
  archivo = carpeta / "otro.zip";
  auto r = extraer();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No se pudo escribir " + (dest / "a").string() + ": Is a directory (os error 21)");
}

// Runs the command as the page would. The source goes only when deletion was asked for and the
// extraction succeeded; a null option counts as no, and a broken archive stays even when deletion
// was asked for.
TEST_F(Zip, TheCommandDeletesTheSourceOnlyAfterASuccess) {
  TablaComandos tabla;
  registrar_zip(tabla);
  escribir(fuente / "a", "a");
  struct Caso {
    Json borrar;
    bool roto;
    bool queda;
  };
  const Caso casos[] = {{true, false, false}, {false, false, true}, {nullptr, false, true}, {true, true, true}};
  for (const auto& c : casos) {
    // The previous row may have kept its archive or left a broken one, and the tool would try to
    // add to either.
    fs::remove(archivo);
    if (c.roto) escribir(archivo, "no es un zip");
    else zip(fuente, "../juego.zip a");
    Json args{{"id", "z"}, {"src", archivo.string()}, {"dest", dest.string()}, {"deleteSource", c.borrar}};
    auto r = prueba::llamar_comando(tabla, ap.app, "extract_zip", args);
    EXPECT_EQ(std::holds_alternative<Error>(r), c.roto) << prueba::error_de(r);
    EXPECT_EQ(fs::exists(archivo), c.queda) << volcar(args);
  }
}

} // namespace
