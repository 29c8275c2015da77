/*
 * Checks the registry of installed games as the page sees it: by calling commands by name and
 * comparing both their answers and the bytes of installed.json. The fixture fills a command table,
 * so a call goes from the table through the handler to the file and back as an answer or an error.
 * Tests that need an unusual file write it directly and then run the commands on it. Two rules run
 * through them: reading is lenient about a registry it cannot open or decode, while changing is
 * refused whenever the old content could be lost.
 */
#include "app_prueba.h"
#include "core/archivos.h"
#include "juegos/instalados.h"
#include "llamada_prueba.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vq;
namespace fs = std::filesystem;

namespace {

class RegistroInstalados : public ::testing::Test {
protected:
  // Members are built in this order: the temporary folder, then the application rooted in it, then
  // the path taken from the application's routes. Moving one up would use another before it
  // exists. Destruction runs backwards, so the folder outlives the application.
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  TablaComandos tabla;
  fs::path archivo = ap.app.rutas().datos_app / "installed.json";

  void SetUp() override { registrar_instalados(tabla); }

  Respuesta llamar(const std::string& nombre, Json args = Json::object()) {
    return prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
  }

  // A game folder with its marker folder and an executable, as an install leaves it.
  Json juego(const std::string& id, bool con_exe = true) {
    auto dir = carpeta / ("juegos/" + id);
    fs::create_directories(dir / ".velquora");
    // Without the executable the returned record still names juego.bin, which gives a record whose
    // exePath leads nowhere.
    if (con_exe) std::ofstream(dir / "juego.bin") << "x";
    return Json{{"gameId", id},
                {"version", "1.0"},
                {"installDir", dir.string()},
                {"exePath", (dir / "juego.bin").string()},
                {"installedAt", "2024-05-01T10:00:00Z"}};
  }

  // Replaces the whole registry with exactly these bytes. The parent folder is made first, because
  // a test may write before a command has run.
  void escribir(const std::string& texto) {
    fs::create_directories(archivo.parent_path());
    std::ofstream(archivo, std::ios::binary) << texto;
  }
  std::string contenido() { return leer_archivo(archivo).value_or("<none>"); }
  // Keeps the order of the answer and its duplicates, so tests can check both position and
  // repetition.
  std::vector<std::string> ids(const Respuesta& r) {
    std::vector<std::string> v;
    for (auto& g : prueba::json_de(r)) v.push_back(g["gameId"]);
    return v;
  }
};

TEST_F(RegistroInstalados, MissingFileIsEmptyAndRemoveCreatesIt) {
  EXPECT_EQ(prueba::json_de(llamar("get_installed")), Json::array());
  EXPECT_TRUE(fs::is_directory(archivo.parent_path()));
  // Reading prepares the folder but leaves the file absent. Only the removal below writes it, and
  // it does so even though the id was not there.
  EXPECT_FALSE(fs::exists(archivo));
  EXPECT_TRUE(prueba::json_de(llamar("remove_installed", {{"gameId", "nada"}})).is_null());
  EXPECT_EQ(contenido(), "[]");
}

TEST_F(RegistroInstalados, WritesThePrettyFormInFieldOrder) {
  auto a = juego("alfa");
  a["launchArgs"] = {"--x"};
  a["title"] = "Alfa";
  a["versionFija"] = "0.9";
  // A key the registry does not know is accepted and dropped: it does not appear in the expected
  // text below.
  a["desconocida"] = 1;
  auto b = juego("beta");
  ASSERT_TRUE(prueba::json_de(llamar("save_installed", {{"entry", a}})).is_null());
  ASSERT_TRUE(prueba::json_de(llamar("save_installed", {{"entry", b}})).is_null());
  std::string da = a["installDir"], db = b["installDir"];
  // The exact layout matters: two spaces of indent and no final newline. launchArgs and savesDir
  // are written even when not given, as [] and null, while title and versionFija are left out when
  // absent, as the second record shows.
  EXPECT_EQ(contenido(),
            "[\n  {\n    \"gameId\": \"alfa\",\n    \"version\": \"1.0\",\n    \"installDir\": \"" + da +
                "\",\n    \"exePath\": \"" + da +
                "/juego.bin\",\n    \"installedAt\": \"2024-05-01T10:00:00Z\",\n    \"launchArgs\": [\n"
                "      \"--x\"\n    ],\n    \"savesDir\": null,\n    \"title\": \"Alfa\",\n"
                "    \"versionFija\": \"0.9\"\n  },\n  {\n    \"gameId\": \"beta\",\n    \"version\": \"1.0\",\n"
                "    \"installDir\": \"" +
                db + "\",\n    \"exePath\": \"" + db +
                "/juego.bin\",\n    \"installedAt\": \"2024-05-01T10:00:00Z\",\n    \"launchArgs\": [],\n"
                "    \"savesDir\": null\n  }\n]");
  // Reading the file and formatting it again must give the same bytes, so a save does not disturb
  // the records it was not asked to change.
  auto leidos = leer_instalados(ap.app);
  ASSERT_TRUE(leidos) << leidos.error().texto;
  EXPECT_EQ(texto_registro(*leidos), contenido());
}

TEST_F(RegistroInstalados, SaveReplacesEveryRecordOfTheIdAtTheEndAndRemoveDropsThem) {
  auto a = juego("alfa"), b = juego("beta");
  // Written by hand because saving cannot leave two records of one id. Reading shows them as they
  // are, without merging.
  escribir("[" + a.dump() + "," + b.dump() + "," + a.dump() + "]");
  EXPECT_EQ(ids(llamar("get_installed")), (std::vector<std::string>{"alfa", "beta", "alfa"}));
  a["version"] = "2.0";
  // Both old records of alfa go and one new record is appended: alfa, beta, alfa becomes beta,
  // alfa.
  llamar("save_installed", {{"entry", a}});
  EXPECT_EQ(ids(llamar("get_installed")), (std::vector<std::string>{"beta", "alfa"}));
  EXPECT_EQ(prueba::json_de(llamar("get_installed"))[1]["version"], "2.0");
  llamar("remove_installed", {{"gameId", "ALFA"}}); // ids compare byte for byte
  EXPECT_EQ(ids(llamar("get_installed")), (std::vector<std::string>{"beta", "alfa"}));
  llamar("remove_installed", {{"gameId", "alfa"}});
  EXPECT_EQ(ids(llamar("get_installed")), (std::vector<std::string>{"beta"}));
}

TEST_F(RegistroInstalados, GamesWithoutTheirExecutableAreHiddenButKept) {
  auto a = juego("alfa", false), b = juego("beta");
  auto c = juego("gamma");
  c["exePath"] = c["installDir"]; // a folder is not an executable
  // Saving does not require the executable to exist; the filter applies when the list is read.
  for (auto& g : {a, b, c}) llamar("save_installed", {{"entry", g}});
  EXPECT_EQ(ids(llamar("get_installed")), (std::vector<std::string>{"beta"}));
  llamar("remove_installed", {{"gameId", "beta"}});
  // The removal of beta rewrote the file while alfa was hidden. Once its executable appears alfa
  // is listed again, so the rewrite kept it. gamma stays hidden because its path is still a
  // folder.
  std::ofstream(std::string(a["exePath"])) << "x";
  EXPECT_EQ(ids(llamar("get_installed")), (std::vector<std::string>{"alfa"}));
}

TEST_F(RegistroInstalados, DamagedFilesAreReportedAndNeverOverwritten) {
  auto g = juego("alfa");
  struct Caso {
    std::string texto;
    std::string esperado; // start of the error after "installed.json dañado: "
  };
  std::string base = g.dump();
  std::string sin_id = base;
  // Changes only the case of the first key. Keys compare exactly, so the record then counts as
  // having no gameId.
  sin_id.replace(sin_id.find("gameId"), 6, "GameId");
  // Besides broken syntax, these cover the shape of a record. In array form the first five values
  // are required and nine is the limit, so four and ten are both refused. A null in the place of
  // launchArgs is an error, although leaving the value out is allowed.
  std::vector<Caso> casos = {
      {"", "syntax error while parsing value"},
      {"  \n ", "syntax error while parsing value"},
      {"\xEF\xBB\xBF[]", "syntax error while parsing value"},
      {"[]x", "syntax error"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"[" + sin_id + "]", "missing field `gameId` at line 1 column"},
      {"[" + base.substr(0, base.size() - 1) + ",\"gameId\":\"b\"}]", "duplicate field `gameId`"},
      {"[[\"a\",\"1\",\"/d\",\"/d/e\"]]", "invalid length 4, expected struct InstalledGame with 9 elements"},
      {"[[\"a\",\"1\",\"/d\",\"/d/e\",\"t\",[],null,null,null,null]]",
       "invalid length 10, expected fewer elements in array"},
      {"[{\"gameId\":5}]", "invalid type: integer `5`, expected a string"},
      {"[[\"a\",\"1\",\"/d\",\"/d/e\",\"t\",null]]", "invalid type: null, expected a sequence"},
      {"[[\"a\",\"1\",\"/d\",\"/d/e\",\"t\",[3]]]", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : casos) {
    escribir(c.texto);
    // The two changing commands must fail with the same message as the read, since they have to
    // parse the old list before writing a new one.
    for (auto [nombre, args] : {std::pair<const char*, Json>{"get_installed", Json::object()},
                                {"save_installed", {{"entry", g}}},
                                {"remove_installed", {{"gameId", "alfa"}}}}) {
      auto error = prueba::error_de(llamar(nombre, args));
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The rest of the message, with its position, may vary.
      EXPECT_EQ(error.rfind("installed.json dañado: " + c.esperado, 0), 0u)
          << c.texto << " / " << nombre << ": " << error;
      EXPECT_NE(error.find(" at line "), std::string::npos) << error;
    }
    // Compared after all three commands, so neither the save nor the removal replaced the damaged
    // text.
    EXPECT_EQ(contenido(), c.texto);
  }
}

TEST_F(RegistroInstalados, ArrayFormTakesDefaultsForTheOptionalTail) {
  auto g = juego("alfa");
  // Five values in field order, the shortest array accepted. The four added below fill launchArgs,
  // savesDir, title and versionFija.
  Json cinco = {g["gameId"], g["version"], g["installDir"], g["exePath"], g["installedAt"]};
  Json nueve = cinco;
  for (Json v : {Json{"-a"}, Json("/s"), Json("T"), Json("0.1")}) nueve.push_back(v);
  // Both records have the same id and an existing executable, so both are listed. The JSON library
  // makes an array of these braces, because the inner arrays are not pairs of a key and a value.
  escribir(Json{cinco, nueve}.dump());
  auto r = prueba::json_de(llamar("get_installed"));
  ASSERT_EQ(r.size(), 2u) << r;
  EXPECT_EQ(r[0]["launchArgs"], Json::array());
  EXPECT_TRUE(r[0]["savesDir"].is_null());
  EXPECT_FALSE(r[0].contains("title"));
  EXPECT_EQ(r[1]["launchArgs"], Json{"-a"});
  EXPECT_EQ(r[1]["savesDir"], "/s");
  EXPECT_EQ(r[1]["versionFija"], "0.1");
}

TEST_F(RegistroInstalados, TextThatIsNotUtf8IsAnEmptyListButNeverRewritten) {
  // The byte FF cannot occur in UTF-8. Unlike text with broken syntax, this reads as an empty
  // list, so the refusal to change it is what keeps the old bytes.
  std::string roto = "[{\"gameId\":\"\xFF\"}]";
  escribir(roto);
  EXPECT_EQ(prueba::json_de(llamar("get_installed")), Json::array());
  EXPECT_NE(prueba::error_de(llamar("save_installed", {{"entry", juego("alfa")}})), "");
  EXPECT_NE(prueba::error_de(llamar("remove_installed", {{"gameId", "x"}})), "");
  EXPECT_EQ(contenido(), roto);
}

TEST_F(RegistroInstalados, ARegistryThatCannotBeReadIsAnEmptyListButAnErrorToChange) {
  // A folder in the place of the file makes the read fail with EISDIR, which is 21 on Linux,
  // whatever rights the user running the test has.
  fs::create_directories(archivo);
  EXPECT_EQ(prueba::json_de(llamar("get_installed")), Json::array());
  EXPECT_EQ(prueba::error_de(llamar("save_installed", {{"entry", juego("alfa")}})), "Is a directory (os error 21)");
  EXPECT_EQ(prueba::error_de(llamar("remove_installed", {{"gameId", "x"}})), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(archivo));
}

TEST_F(RegistroInstalados, MarkerNamesTheGameOnlyInsideAMarkerFolder) {
  struct Caso {
    std::string id;
    Json titulo; // null: absent
    std::string marcador;
  };
  // An empty title is kept as the name; only an absent one falls back to the id, as gamma shows.
  for (const auto& c : std::vector<Caso>{{"alfa", "Alfa Ñ", R"({"nombre":"Alfa Ñ","slug":"alfa"})"},
                                         {"beta", "", R"({"nombre":"","slug":"beta"})"},
                                         {"gamma", nullptr, R"({"nombre":"gamma","slug":"gamma"})"}}) {
    auto g = juego(c.id);
    if (!c.titulo.is_null()) g["title"] = c.titulo;
    auto marcador = fs::path(std::string(g["installDir"])) / ".velquora/instalado.json";
    // Old content shows that saving overwrites a marker rather than only creating a missing one.
    std::ofstream(marcador) << "viejo";
    llamar("save_installed", {{"entry", g}});
    EXPECT_EQ(leer_archivo(marcador).value_or(""), c.marcador);
    fs::remove(marcador);
    llamar("get_installed"); // puts a lost marker back
    EXPECT_EQ(leer_archivo(marcador).value_or(""), c.marcador);
  }
  // A folder that never held an install does not become one, and a missing folder is not created.
  auto casa = carpeta / "casa";
  fs::create_directories(casa);
  std::ofstream(casa / "juego.bin") << "x";
  // The executable is there but the marker folder is not, so the record is saved and the user's
  // folder stays untouched.
  Json ajeno = {{"gameId", "ajeno"},
                {"version", "1"},
                {"installDir", casa.string()},
                {"exePath", (casa / "juego.bin").string()},
                {"installedAt", "t"}};
  Json perdido = {{"gameId", "perdido"},
                  {"version", "1"},
                  {"installDir", (carpeta / "no").string()},
                  {"exePath", "/no/x"},
                  {"installedAt", "t"}};
  EXPECT_TRUE(prueba::json_de(llamar("save_installed", {{"entry", ajeno}})).is_null());
  EXPECT_TRUE(prueba::json_de(llamar("save_installed", {{"entry", perdido}})).is_null());
  llamar("get_installed");
  EXPECT_FALSE(fs::exists(casa / ".velquora"));
  EXPECT_FALSE(fs::exists(carpeta / "no"));
}

TEST_F(RegistroInstalados, BadEntryIsRefusedBeforeTheBodyRuns) {
  auto g = juego("alfa");
  g.erase("exePath");
  EXPECT_EQ(prueba::error_de(llamar("save_installed", {{"entry", g}})),
            "invalid args `entry` for command `save_installed`: missing field `exePath`");
  // The refusal comes while the arguments are converted, so the registry is not even created.
  EXPECT_FALSE(fs::exists(archivo));
}

TEST_F(RegistroInstalados, DefaultInstallDirIsTheGamesFolderUncreated) {
  auto r = prueba::json_de(llamar("default_install_dir"));
  EXPECT_EQ(r, (ap.app.rutas().datos_locales / "Juegos").string());
  // Asking for the default must not create it, as the user may choose another folder.
  EXPECT_FALSE(fs::exists(ap.app.rutas().datos_locales / "Juegos"));
}

} // namespace
