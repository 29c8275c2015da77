/*
 * Checks the last step of an install, which makes listed files executable and creates links, all
 * inside the game folder. The fixture builds a small game with a real program and a file outside
 * it that must stay untouched. Some calls go through the command table with JSON, as a page would
 * send them, and others go straight to finalizar_instalacion. The first test then launches the
 * game to prove the result runs.
 */
#include "app_prueba.h"
#include "juegos/finalizar.h"
#include "http_prueba.h"
#include "juegos/lanzamiento.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sys/stat.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// Looks at a link itself rather than its target, and drops the file type from the mode. A failed
// lstat gives 0, as the struct starts zeroed.
mode_t modo(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class Finalizar : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  fs::path juego = carpeta / "Juegos" / "mi-juego";
  fs::path afuera = carpeta / "afuera.txt";
  TablaComandos tabla;

  void SetUp() override {
    // The parent folder `carpeta` has no such subfolder, and the last check of
    // NadaSaleDeLaCarpetaDelJuego expects it to be refused as an installation.
    fs::create_directories(juego / ".velquora");
    fs::create_directories(juego / "bin");
    fs::copy_file(prueba::programa_prueba("juego_prueba"), juego / "bin" / "juego");
    // Taken off on purpose, so that the 0755 seen later can only come from the finalizing step.
    fs::permissions(juego / "bin" / "juego", static_cast<fs::perms>(0644));
    std::ofstream(afuera) << "de otro";
    fs::permissions(afuera, static_cast<fs::perms>(0644));
    registrar_finalizar(tabla);
  }

  // Blocks until the command answers, which keeps the promise captured by reference alive for the
  // callback. A second answer would throw, as a promise takes one value.
  Respuesta llamar(Json args, Aplicacion& app) {
    std::promise<Respuesta> p;
    despachar_comando(tabla, Llamada{"finalizar_instalacion", std::move(args)},
                      Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), app);
    return p.get_future().get();
  }
};

TEST_F(Finalizar, LosEjecutablesArrancanYLosEnlacesQuedanDentro) {
  prueba::AppPrueba ap(carpeta / "app");
  // Links arrive in both accepted forms, an object with named fields and a two-element array.
  // Backslashes in the path become folders, and "../../bin/juego" counts from lib/x86_64: two
  // levels up is the game folder, then bin/juego.
  auto r = llamar(Json{{"dest", juego.string()},
                       {"enlaces", Json::array({{{"path", "bin/actual"}, {"target", "juego"}},
                                                Json::array({"lib\\x86_64\\libjuego.so", "../../bin/juego"})})},
                       {"ejecutables", {"bin/juego"}}},
                  ap.app);
  ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<Error>(r).texto;
  EXPECT_EQ(std::get<Json>(r), nullptr);
  EXPECT_EQ(modo(juego / "bin" / "juego"), 0755u);
  EXPECT_EQ(fs::read_symlink(juego / "bin" / "actual"), "juego");
  EXPECT_EQ(fs::read_symlink(juego / "lib" / "x86_64" / "libjuego.so"), "../../bin/juego");
  // This check follows the link, so it also proves that the relative target resolves to the
  // program.
  EXPECT_TRUE(fs::is_regular_file(juego / "lib" / "x86_64" / "libjuego.so"));

  // A later install points the link elsewhere.
  ASSERT_TRUE(finalizar_instalacion(juego, {{"bin/actual", "../lib"}}, {}));
  EXPECT_EQ(fs::read_symlink(juego / "bin" / "actual"), "../lib");

  // These have to run before launch_game, whose arguments dereference the states fetched from the
  // application.
  iniciar_lanzamiento(ap.app);
  iniciar_carpetas_juegos(ap.app);
  iniciar_canal(ap.app);
  auto pid = launch_game(ap.app, *ap.app.estado<Running>(), *ap.app.estado<Canal>(), *ap.app.estado<CarpetasJuegos>(),
                         "mi-juego", (juego / "bin" / "juego").string(), std::nullopt, std::nullopt);
  EXPECT_TRUE(pid) << pid.error().texto;
  // Waits for the game to end before the application is shut down.
  EXPECT_TRUE(ap.anfitrion.esperar_evento("game-exited"));
  ap.app.terminar();
}

TEST_F(Finalizar, NadaSaleDeLaCarpetaDelJuego) {
  fs::create_symlink(afuera, juego / "bin" / "enlace");
  // "datos/afuera.txt" has no ".." and looks harmless as text, yet resolves to the outside file.
  // Such paths must fail when the folders are walked, with ENOTDIR.
  fs::create_directory_symlink(carpeta.ruta(), juego / "datos");
  struct Caso {
    std::vector<Enlace> enlaces;
    std::vector<std::string> ejecutables;
    std::string error;
  };
  // A link's target is judged from the link's own folder: one ".." is too many for "fuera", while
  // "bin/fuera" may use one. "x/../../afuera.txt" is refused although counting gives a path inside
  // the game, because x could itself be a link and make the count meaningless.
  std::vector<Caso> casos = {
      {{}, {"../afuera.txt"}, "Ruta inválida en el manifiesto: ../afuera.txt"},
      {{}, {"bin/../../afuera.txt"}, "Ruta inválida en el manifiesto: bin/../../afuera.txt"},
      {{}, {afuera.string()}, "Ruta inválida en el manifiesto: " + afuera.string()},
      {{}, {"\\afuera.txt"}, "Ruta inválida en el manifiesto: \\afuera.txt"},
      {{}, {"C:afuera.txt"}, "Ruta inválida en el manifiesto: C:afuera.txt"},
      {{}, {"./bin/juego"}, "Ruta inválida en el manifiesto: ./bin/juego"},
      {{}, {".velquora/progreso.json"}, "Ruta inválida en el manifiesto: .velquora/progreso.json"},
      {{},
       {"datos/afuera.txt"},
       "No se pudo terminar la instalación en datos/afuera.txt: Not a directory (os error 20)"},
      {{}, {"bin/enlace"}, ""}, // a link is left as it is, its target untouched
      {{{"", "x"}}, {}, "Ruta inválida en el manifiesto: "},
      {{{"fuera", afuera.string()}}, {}, "Enlace inválido en el manifiesto: fuera -> " + afuera.string()},
      {{{"fuera", "../afuera.txt"}}, {}, "Enlace inválido en el manifiesto: fuera -> ../afuera.txt"},
      {{{"bin/fuera", "../../afuera.txt"}}, {}, "Enlace inválido en el manifiesto: bin/fuera -> ../../afuera.txt"},
      {{{"bin/fuera", "x/../../afuera.txt"}}, {}, "Enlace inválido en el manifiesto: bin/fuera -> x/../../afuera.txt"},
      {{{"bin/fuera", ""}}, {}, "Enlace inválido en el manifiesto: bin/fuera -> "},
      {{{"datos/nuevo", "x"}}, {}, "No se pudo terminar la instalación en datos/nuevo: Not a directory (os error 20)"},
  };
  for (const auto& c : casos) {
    auto r = finalizar_instalacion(juego, c.enlaces, c.ejecutables);
    EXPECT_EQ(r ? "" : r.error().texto, c.error);
  }
  // Checked after all rows, so a permission change through either link would show here.
  EXPECT_EQ(modo(afuera), 0644u);
  EXPECT_FALSE(fs::exists(carpeta / "nuevo"));

  for (fs::path dest : {fs::path(carpeta.ruta()), fs::path("Juegos/mi-juego")})
    EXPECT_EQ(finalizar_instalacion(dest, {}, {}).error().texto, "La carpeta no es una instalación del launcher.");
}

TEST_F(Finalizar, ArgumentosDeLaPagina) {
  prueba::AppPrueba ap(carpeta / "app");
  // Folds both outcomes into one string: the dumped JSON on success, so "null", or the error text.
  auto con_enlaces = [&](Json enlaces) {
    auto r = llamar(Json{{"dest", juego.string()}, {"enlaces", enlaces}, {"ejecutables", Json::array()}}, ap.app);
    return std::holds_alternative<Json>(r) ? volcar(std::get<Json>(r)) : std::get<Error>(r).texto;
  };
  const std::string prefijo = "invalid args `enlaces` for command `finalizar_instalacion`: ";
  EXPECT_EQ(con_enlaces(Json::array()), "null");
  EXPECT_EQ(con_enlaces(Json::array({{{"path", "a"}}})), prefijo + "missing field `target`");
  // Too few and too many elements give different messages, and both must name the argument and the
  // command.
  EXPECT_EQ(con_enlaces(Json::array({Json::array({"a"})})),
            prefijo + "invalid length 1, expected struct Enlace with 2 elements");
  EXPECT_EQ(con_enlaces(Json::array({Json::array({"a", "b", "c"})})),
            prefijo + "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(con_enlaces(Json::array({5})), prefijo + "invalid type: integer `5`, expected struct Enlace");
}

} // namespace
