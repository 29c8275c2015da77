/*
 * Checks which files of a manifest the cambios_instalacion command wants downloaded, and how many
 * bytes it counts for them. The fixture lays out a small game folder together with its saved
 * progress, then calls the command through the same table the page's calls use. The cases vary the
 * manifest first, then the progress file and the folder, and last the validity of the arguments.
 */
#include "app_prueba.h"
#include "juegos/cambios.h"
#include "juegos/carpetas.h"
#include "llamada_prueba.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// Four distinct characters plus sixty of filler make the 64 hex digits of a SHA-256. The files
// written here do not have these digests, so a match can come from the saved record alone.
const std::string kShaA = "a3f1" + std::string(60, '0');
const std::string kShaB = "b7c2" + std::string(60, '1');

class Cambios : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  fs::path juego = carpeta / "juego";
  prueba::AppPrueba ap{carpeta / "app"};
  TablaComandos tabla;

  // Leaves two files that agree with their records in digest and length, 10 and 4 bytes, and a
  // third record whose path is a folder. Each test starts from this state and changes what it
  // needs.
  void SetUp() override {
    fs::create_directories(juego / ".velquora");
    fs::create_directories(juego / "datos");
    escribir("juego.bin", 10);
    escribir("datos/nivel.pak", 4);
    fs::create_directories(juego / "carpeta.pak");
    save_progress(juego, {{"juego.bin", kShaA}, {"datos/nivel.pak", kShaB}, {"carpeta.pak", kShaB}});
    registrar_cambios(tabla);
  }
  void escribir(const std::string& ruta, std::size_t largo) { std::ofstream(juego / ruta) << std::string(largo, 'x'); }

  Respuesta llamar(Json archivos) {
    return prueba::llamar_comando(tabla, ap.app, "cambios_instalacion",
                                  {{"dir", juego.string()}, {"archivos", std::move(archivos)}});
  }
};

// A null stored makes storedSize null, and the expected byte counts then use size instead.
Json archivo(const std::string& path, const std::string& sha, std::uint64_t size, Json stored = nullptr) {
  return {{"path", path}, {"sha256", sha}, {"size", size}, {"storedSize", stored}};
}

TEST_F(Cambios, OnlyFilesWhoseRecordOrLengthDifferAreFetched) {
  struct Caso {
    const char* nombre;
    Json archivos;
    Json esperado;
  };
  // Upper-case form of the recorded digest, to show that the comparison ignores letter case.
  std::string shaMayus = kShaA;
  for (auto& c : shaMayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // bytes adds the stored size where there is one and the plain size otherwise. In the case listed
  // twice, nuevo.bin adds 2 + 2 = 4, while juego.bin matches its record and adds nothing of its 3.
  const Caso casos[] = {
      {"nothing asked", Json::array(), {{"rutas", Json::array()}, {"bytes", 0}}},
      {"recorded digest in other case, same length",
       {archivo("juego.bin", shaMayus, 10, 3), archivo("datos/nivel.pak", kShaB, 4)},
       {{"rutas", Json::array()}, {"bytes", 0}}},
      {"a \".\" inside the path and the other separator still name the recorded file",
       {archivo("datos/./nivel.pak", kShaB, 4, 1)},
       {{"rutas", {"datos/./nivel.pak"}}, {"bytes", 1}}},
      {"new digest", {archivo("juego.bin", kShaB, 10, 7)}, {{"rutas", {"juego.bin"}}, {"bytes", 7}}},
      {"same digest, other length", {archivo("juego.bin", kShaA, 11, 5)}, {{"rutas", {"juego.bin"}}, {"bytes", 5}}},
      {"digest of other length", {archivo("juego.bin", kShaA + "0", 10)}, {{"rutas", {"juego.bin"}}, {"bytes", 10}}},
      {"not recorded, no stored size", {archivo("nuevo.bin", kShaA, 9)}, {{"rutas", {"nuevo.bin"}}, {"bytes", 9}}},
      {"recorded, but a folder stands there",
       {archivo("carpeta.pak", kShaB, 4096)},
       {{"rutas", {"carpeta.pak"}}, {"bytes", 4096}}},
      {"listed twice counts twice",
       {archivo("nuevo.bin", kShaA, 9, 2), archivo("juego.bin", kShaA, 10, 3), archivo("nuevo.bin", kShaA, 9, 2)},
       {{"rutas", {"nuevo.bin", "nuevo.bin"}}, {"bytes", 4}}},
      {"three-element record has no stored size",
       {Json::array({"nuevo.bin", kShaA, 6})},
       {{"rutas", {"nuevo.bin"}}, {"bytes", 6}}},
      {"four-element record", {Json::array({"nuevo.bin", kShaA, 6, 1})}, {{"rutas", {"nuevo.bin"}}, {"bytes", 1}}},
  };
  for (const auto& c : casos) {
    // A fresh call per case; nothing is written between cases, so their order does not matter.
    auto r = llamar(c.archivos);
    ASSERT_TRUE(std::holds_alternative<Json>(r)) << c.nombre << ": " << prueba::error_de(r);
    // Compared as written, so the key order is checked too.
    EXPECT_EQ(volcar(std::get<Json>(r)), volcar(c.esperado)) << c.nombre;
  }
}

TEST_F(Cambios, WithoutAUsableResumeFileEverythingIsFetched) {
  // Besides a missing file, these cover a record of the wrong type, text after the closing brace,
  // and an array where an object belongs. None may fail the call.
  const std::vector<std::string> contenidos = {"", "{\"juego.bin\":1}", "{} x", "[]"};
  for (const auto& contenido : contenidos) {
    // The first entry deletes progreso.json; the later ones create it again with their own
    // content.
    if (contenido.empty()) fs::remove(juego / ".velquora" / "progreso.json");
    else std::ofstream(juego / ".velquora" / "progreso.json") << contenido;
    // Both files are intact on disk, yet both are listed: 4 stored bytes plus 4 plain ones give 8.
    auto r = llamar({archivo("juego.bin", kShaA, 10, 4), archivo("datos/nivel.pak", kShaB, 4)});
    EXPECT_EQ(volcar(prueba::json_de(r)), R"({"rutas":["juego.bin","datos/nivel.pak"],"bytes":8})") << contenido;
  }
  // A deleted file counts as changed even with its record in place.
  save_progress(juego, {{"juego.bin", kShaA}});
  // The record still matches, so the missing file is the sole reason for fetching its 10 bytes.
  fs::remove(juego / "juego.bin");
  EXPECT_EQ(volcar(prueba::json_de(llamar({archivo("juego.bin", kShaA, 10)}))),
            R"({"rutas":["juego.bin"],"bytes":10})");
  // A folder that is not there at all plans a full download.
  auto r = prueba::llamar_comando(tabla, ap.app, "cambios_instalacion",
                                  {{"dir", (carpeta / "no-existe").string()}, {"archivos", {archivo("a", kShaA, 3)}}});
  EXPECT_EQ(volcar(prueba::json_de(r)), R"({"rutas":["a"],"bytes":3})");
}

TEST_F(Cambios, ABadPathOrRecordFailsTheWholeCall) {
  struct Caso {
    Json archivos;
    std::string error;
  };
  // Shape errors carry this prefix, which names the argument and the command; path errors come
  // without it.
  const std::string args = "invalid args `archivos` for command `cambios_instalacion`: ";
  // The first case puts a valid changed file before the bad path: the answer is the error, not a
  // partial list. The path cases cover climbing out, absolute paths, a leading backslash, a drive
  // letter and a leading dot.
  const Caso casos[] = {
      {{archivo("juego.bin", kShaB, 10), archivo("../fuera", kShaA, 1)}, "Ruta inválida en el manifiesto: ../fuera"},
      {{archivo("a/../../b", kShaA, 1)}, "Ruta inválida en el manifiesto: a/../../b"},
      {{archivo("/etc/passwd", kShaA, 1)}, "Ruta inválida en el manifiesto: /etc/passwd"},
      {{archivo("\\x", kShaA, 1)}, "Ruta inválida en el manifiesto: \\x"},
      {{archivo("C:x", kShaA, 1)}, "Ruta inválida en el manifiesto: C:x"},
      {{archivo("./x", kShaA, 1)}, "Ruta inválida en el manifiesto: ./x"},
      {Json::array({Json::array({"a", kShaA})}),
       args + "invalid length 2, expected struct ArchivoVersion with 4 elements"},
      {Json::array({Json::array({"a", kShaA, 1, 1, 1})}), args + "invalid length 5, expected fewer elements in array"},
      {Json::array({"a"}), args + "invalid type: string \"a\", expected struct ArchivoVersion"},
      {{{{"path", "a"}, {"size", 1}}}, args + "missing field `sha256`"},
      {{archivo("a", kShaA, 1, -1)}, args + "invalid value: integer `-1`, expected u64"},
      {{archivo("a", kShaA, 1, 1.5)}, args + "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : casos) EXPECT_EQ(prueba::error_de(llamar(c.archivos)), c.error) << volcar(c.archivos);
}

} // namespace
