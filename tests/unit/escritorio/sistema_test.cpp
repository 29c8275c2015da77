/*
 * Checks what the launcher learns about the machine it runs on: its name, free disk space, system
 * version, on/off variables and whether it runs from its own AppImage. Environment values come
 * from a map wrapped as a reader function, and files from temporary folders, so most results don't
 * depend on the real machine. The last test feeds one environment and program path to both the
 * page's command and the log-on entry, which must agree.
 */
#include "app_prueba.h"
#include "escritorio/autoarranque.h"
#include "escritorio/sistema.h"
#include "llamada_prueba.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vq;

namespace {

// The reader keeps its own copy of the map, so it stays valid after the argument is gone. A name
// missing from the map gives nullopt, which is distinct from a variable set to an empty string.
LeerEntorno entorno(std::map<std::string, std::string> valores) {
  return [valores](const char* n) -> std::optional<std::string> {
    auto it = valores.find(n);
    if (it == valores.end()) return std::nullopt;
    return it->second;
  };
}

// Control characters go before the cut: sixty letters followed by two control bytes come back
// whole. In the last row the two-byte "ñ" counts as one, leaving room for 59 of the 65 "x".
TEST(NombreEquipo, CleansControlCharactersAndCutsAtSixtyCharacters) {
  struct Caso {
    std::string entrada, esperado;
  };
  const std::string sesenta(60, 'a');
  // The literals are split after a hex escape because "c" and "a" of "casa" are hex digits and
  // would otherwise be read as part of it.
  std::vector<Caso> casos = {
      {"pc\tcasa", "pccasa"},
      {"pc\xC2\x85"
       "casa",
       "pccasa"}, // U+0085
      {"pc\xC2\x9F\x7F"
       "casa",
       "pccasa"}, // U+009F and DEL
      {std::string(70, 'b'), std::string(60, 'b')},
      {sesenta + "\x01\x02", sesenta},
      {"\xC3\xB1" + std::string(65, 'x'), "\xC3\xB1" + std::string(59, 'x')}, // counts characters, not bytes
  };
  for (const auto& c : casos) EXPECT_EQ(limpiar_nombre_equipo(c.entrada, 60), c.esperado) << c.entrada;
}

TEST(NombreEquipo, TakesTheFirstSourceThatYieldsText) {
  prueba::CarpetaTemporal dir;
  auto hostname = dir / "hostname";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(hostname) << "  desde-archivo \n";
  EXPECT_EQ(nombre_equipo(entorno({{"COMPUTERNAME", "  equipo  "}, {"HOSTNAME", "otro"}}), hostname), "equipo");
  // A variable that is set but empty still counts as an answer: HOSTNAME is not consulted.
  EXPECT_EQ(nombre_equipo(entorno({{"COMPUTERNAME", ""}, {"HOSTNAME", "otro"}}), hostname), "");
  EXPECT_EQ(nombre_equipo(entorno({{"HOSTNAME", "otro"}}), hostname), "otro");
  // The byte 0xFF is never valid UTF-8, so this value is passed over and the file, with its blanks
  // trimmed, answers.
  EXPECT_EQ(nombre_equipo(entorno({{"COMPUTERNAME", "mal\xff"}}), hostname), "desde-archivo");
  EXPECT_EQ(nombre_equipo(entorno({}), hostname), "desde-archivo");
  EXPECT_FALSE(nombre_equipo(entorno({}), dir / "no-existe").empty()); // the kernel's name
}

TEST(EspacioLibre, WalksUpToTheNearestExistingFolder) {
  prueba::CarpetaTemporal dir;
  // None of the three levels exists, so the figure has to come from the temporary folder above
  // them.
  auto libre = espacio_libre(dir / "aun/no/existe");
  ASSERT_TRUE(libre.has_value());
  EXPECT_GT(*libre, 0u);
  // An empty path has no parent to climb to, so there is no figure.
  EXPECT_FALSE(espacio_libre("").has_value());
  EXPECT_FALSE(espacio_libre("C:\\Juegos").has_value()); // one relative component that does not exist
}

TEST(VersionSistema, ReadsThePrettyName) {
  prueba::CarpetaTemporal dir;
  std::ofstream(dir / "os-release") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  std::ofstream(dir / "sin-nombre") << "ID=debian\n";
  EXPECT_EQ(version_sistema(dir / "os-release"), "Debian GNU/Linux 12 (bookworm)");
  // A file without PRETTY_NAME and a missing file give the same plain fallback.
  EXPECT_EQ(version_sistema(dir / "sin-nombre"), "Linux");
  EXPECT_EQ(version_sistema(dir / "no-existe"), "Linux");
}

TEST(VariableEsUno, OnlyExactlyOne) {
  for (auto [valor, esperado] : std::vector<std::pair<std::optional<std::string>, bool>>{{"1", true},
                                                                                         {"01", false},
                                                                                         {"true", false},
                                                                                         {" 1", false},
                                                                                         {"1 ", false},
                                                                                         {"", false},
                                                                                         {std::nullopt, false}}) {
    std::map<std::string, std::string> m;
    // An unset variable is left out of the map, so the nullopt row tests absence and the "" row
    // tests an empty value.
    if (valor) m["X"] = *valor;
    EXPECT_EQ(variable_es_uno(entorno(m), "X"), esperado) << valor.value_or("<unset>");
  }
}

// The page's answer and the log-on entry follow the image the launcher runs from, never an APPIMAGE that another
// image left in the environment it was started with.
TEST(ImagenPropia, TheCommandAndTheLogOnEntryFollowTheLaunchersOwnImage) {
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  const auto imagen = carpeta / "Velquora.AppImage", otra = carpeta / "Otra.AppImage";
  const auto montada = carpeta / ".mount_Velq", ajena = carpeta / ".mount_Otra";
  const auto programa = montada / "usr" / "bin" / "velquora";
  std::filesystem::create_directories(programa.parent_path());
  std::filesystem::create_directories(ajena);
  // The images and the program must exist as files, since the answer may depend on what is on
  // disk.
  for (const auto& f : {imagen, otra, programa}) std::ofstream(f) << "x";
  const std::string instalado = "/opt/velquora/velquora";
  struct Caso {
    const char* nombre;
    std::map<std::string, std::string> variables;
    std::filesystem::path programa;
    bool propia;
  };
  // The image counts as its own when the running program lies under APPDIR. In the third row
  // APPDIR is the launcher's mount but the program is in /usr/bin, so APPIMAGE is ignored.
  for (const auto& c : std::vector<Caso>{
           {"its own image", {{"APPIMAGE", imagen}, {"APPDIR", montada}}, programa, true},
           {"another image's environment", {{"APPIMAGE", otra}, {"APPDIR", ajena}}, programa, false},
           {"another image's APPIMAGE with our mount",
            {{"APPIMAGE", otra}, {"APPDIR", montada}},
            "/usr/bin/velquora",
            false},
           {"APPIMAGE alone", {{"APPIMAGE", otra}}, instalado, false},
           {"no image", {}, instalado, false},
       }) {
    TablaComandos tabla;
    // Each row registers the command in a fresh table, because the environment reader and program
    // path are given at registration.
    registrar_sistema(tabla, entorno(c.variables), c.programa);
    EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, ap.app, "linux_es_appimage")), Json(c.propia)) << c.nombre;
    const auto entrada = autoarranque_propio(carpeta / "autostart" / "velquora.desktop", "Velquora", instalado,
                                             entorno(c.variables), c.programa);
    // Outside its own image the entry names the installed path, even in rows where the running
    // program is somewhere else.
    const std::string esperado = c.propia ? imagen.string() : instalado;
    EXPECT_EQ(entrada.programa, esperado) << c.nombre;
    // The trailing newline in the searched text pins the end of the line, so nothing may follow
    // the argument.
    EXPECT_NE(entrada.entrada().find("Exec=" + citar_exec(esperado) + " --minimizado\n"), std::string::npos)
        << c.nombre;
  }
}

} // namespace
