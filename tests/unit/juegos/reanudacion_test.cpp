/*
 * Checks the record of which files of an install are already in place, kept as a JSON object from
 * path to digest in a marker folder inside the game's folder. Progreso starts from the map read
 * earlier, takes new records from several threads, and rewrites the whole file by itself while the
 * install runs; closing it writes what is left. The tests compare that file, read back with
 * load_progress, with the records made, also after a refused write and after the process is
 * killed. The marker folder has to exist before anything can be saved.
 */
#include "app_prueba.h"
#include "contenido_prueba.h"
#include "core/archivos.h"
#include "juegos/carpetas.h"
#include "juegos/reanudacion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using prueba::sha_de;

namespace {

// Size and digest both come from the content, so an entry agrees with a file on disk exactly when
// that file was written with the same text.
RemoteFile registro(const std::string& path, const std::string& contenido) {
  return RemoteFile{path, "", contenido.size(), sha_de(contenido), "raw", 0};
}

class Reanudacion : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  fs::path dest = carpeta / "juego";

  void SetUp() override { fs::create_directories(dest / kCarpetaMarcador); }
  MapaProgreso en_disco() { return load_progress(dest).value_or(MapaProgreso{{"<none>", ""}}); }
};

TEST_F(Reanudacion, AFileCountsAsInstalledOnlyWhenItsRecordAndItsSizeAgree) {
  std::ofstream(dest / "a.bin") << "contenido";
  std::string mayusculas = sha_de("contenido");
  // The recorded digest may differ in letter case from the entry's and still has to count as the
  // same one.
  std::ranges::transform(mayusculas, mayusculas.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  struct Caso {
    const char* nombre;
    MapaProgreso mapa;
    RemoteFile e;
    fs::path destino;
    bool instalado;
  };
  const auto bueno = registro("a.bin", "contenido");
  const std::vector<Caso> casos = {
      {"recorded and on disk", {{"a.bin", bueno.sha256}}, bueno, dest / "a.bin", true},
      {"digest recorded in other case", {{"a.bin", mayusculas}}, bueno, dest / "a.bin", true},
      {"not recorded", {}, bueno, dest / "a.bin", false},
      {"recorded under another path", {{"b.bin", bueno.sha256}}, bueno, dest / "a.bin", false},
      {"another digest recorded", {{"a.bin", sha_de("viejo")}}, bueno, dest / "a.bin", false},
      {"another size on disk", {{"a.bin", bueno.sha256}}, registro("a.bin", "contenido!"), dest / "a.bin", false},
      {"missing on disk", {{"a.bin", bueno.sha256}}, bueno, dest / "otro.bin", false},
  };
  for (const auto& c : casos) {
    Progreso progreso(dest, c.mapa);
    EXPECT_EQ(progreso.instalado(c.e, c.destino), c.instalado) << c.nombre;
  }
}

// Files end in any order and on several threads at once; once closed, the file holds every record
// together with what was recorded before, and the records count as installed at once.
TEST_F(Reanudacion, RecordsFromFilesEndingOutOfOrderAllReachTheFile) {
  const MapaProgreso antes = {{"viejo.bin", sha_de("viejo")}};
  std::vector<RemoteFile> entradas;
  for (int i = 0; i < 400; ++i) entradas.push_back(registro("d/f" + std::to_string(i), std::to_string(i)));
  // The fixed seed keeps the order the same from run to run, so a failure can be repeated.
  std::ranges::shuffle(entradas, std::mt19937(7));
  MapaProgreso esperado = antes;
  for (const auto& e : entradas) esperado[e.path] = e.sha256;

  Progreso progreso(dest, antes);
  std::vector<std::thread> hilos;
  for (std::size_t h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      // Each thread starts at its own number and advances by 8, so the 400 entries are split into
      // 50 per thread and none is recorded twice.
      for (std::size_t i = h; i < entradas.size(); i += 8) progreso.anotar(entradas[i]);
    });
  for (auto& h : hilos) h.join();
  ASSERT_TRUE(progreso.cerrar());
  EXPECT_EQ(en_disco(), esperado);
  // Closing again has nothing left to write, and says so.
  EXPECT_TRUE(progreso.cerrar());
  EXPECT_EQ(en_disco(), esperado);
}

// A crash before the call answers loses only the records of the last moments: the file is rewritten
// while the install still runs, once a second has passed or once the new records are an eighth of all.
TEST_F(Reanudacion, RecordsReachTheFileWhileTheInstallRuns) {
  struct Caso {
    const char* nombre;
    std::size_t ya_registrados;
  };
  // With 200 records already there, one more is far below an eighth of 201, about 25, so only the
  // clock can cause the rewrite. With none, the new record is the whole map and passes the eighth
  // at once.
  const std::vector<Caso> casos = {{"by its one-second clock", 200}, {"an eighth of the map", 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    MapaProgreso antes;
    for (std::size_t i = 0; i < c.ya_registrados; ++i) antes["v" + std::to_string(i)] = sha_de(std::to_string(i));
    ASSERT_TRUE(save_progress(dest, antes));
    Progreso progreso(dest, antes);
    const auto nuevo = registro(std::string("nuevo-") + c.nombre, "x");
    // This is the only call made before the wait, so the rewrite has to happen without another
    // record or a close to prompt it. The ten-second limit turns a rewrite that never comes into a
    // failure and not a hang.
    progreso.anotar(nuevo);
    auto limite = std::chrono::steady_clock::now() + 10s;
    while (!en_disco().contains(nuevo.path) && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(en_disco().contains(nuevo.path)) << "written before the install ends";
    // The file holds the old records together with the new one, 201 or 1 in all, because each
    // rewrite writes the whole map.
    EXPECT_EQ(en_disco().size(), c.ya_registrados + 1);
    EXPECT_TRUE(progreso.cerrar());
  }
}

// A rewrite the disk refuses keeps its records: closing says why, and a later close writes them all.
TEST_F(Reanudacion, RecordsARefusedRewriteKeptAreWrittenByALaterOne) {
  const auto a = registro("a.bin", "a"), b = registro("b.bin", "b");
  Progreso progreso(dest, {});
  // Without the marker folder the file can't be created, which gives ENOENT. The records stay in
  // the object, so after the folder is made again the same object can write both of them.
  fs::remove_all(dest / kCarpetaMarcador);
  progreso.anotar(a);
  progreso.anotar(b);
  auto cerrado = progreso.cerrar();
  ASSERT_FALSE(cerrado);
  EXPECT_EQ(cerrado.error().clase, Clase::Sistema);
  EXPECT_EQ(cerrado.error().codigo, ENOENT);
  EXPECT_EQ(cerrado.error().texto,
            "No se pudo guardar el progreso de la instalación: No such file or directory (os error 2)");
  EXPECT_FALSE(load_progress(dest).has_value());

  fs::create_directories(dest / kCarpetaMarcador);
  ASSERT_TRUE(progreso.cerrar());
  EXPECT_EQ(en_disco(), (MapaProgreso{{a.path, a.sha256}, {b.path, b.sha256}}));
}

// The process dies while the records are rewritten, at moments spread over the work: the file left is
// always one whole rewrite, holding what was there before and only records that were made.
TEST_F(Reanudacion, AKillWhileRewritingLeavesAWholeFile) {
  MapaProgreso antes;
  for (int i = 0; i < 50; ++i) antes["viejo" + std::to_string(i)] = sha_de("v" + std::to_string(i));
  std::vector<RemoteFile> entradas;
  for (int i = 0; i < 40000; ++i) entradas.push_back(registro("f" + std::to_string(i), std::to_string(i)));
  MapaProgreso posibles = antes;
  for (const auto& e : entradas) posibles[e.path] = e.sha256;

  for (auto espera : {0ms, 2ms, 7ms, 19ms, 45ms, 110ms}) {
    SCOPED_TRACE(std::to_string(espera.count()) + " ms after the first rewrite");
    // Puts the file back to the 50 old records, so that each round waits for a rewrite of its own
    // and not for one left by the round before.
    ASSERT_TRUE(save_progress(dest, antes));
    pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      Progreso progreso(dest, antes);
      // The child never leaves this loop, so it can't fall through into the parent's checks; the
      // kill is what ends it. Recording thousands of entries over and over keeps rewrites going at
      // whatever moment the signal lands.
      for (;;)
        for (const auto& e : entradas) progreso.anotar(e);
    }
    auto limite = std::chrono::steady_clock::now() + 10s;
    // More than 50 records means that the child's first rewrite has reached the disk. The delay is
    // counted from there, so it does not depend on how long the child took to start.
    while (en_disco().size() <= antes.size() && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(espera);
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);

    auto quedo = load_progress(dest);
    ASSERT_TRUE(quedo.has_value()) << "the file must parse";
    EXPECT_GT(quedo->size(), antes.size());
    for (const auto& [path, sha] : antes) EXPECT_EQ(quedo->contains(path) ? (*quedo)[path] : "", sha) << path;
    std::size_t ajenos = 0;
    // Counts records nobody made: an unknown path, or a known one with another digest. How many
    // entries are present is left open, since the kill may come after any rewrite.
    for (const auto& [path, sha] : *quedo) ajenos += !posibles.contains(path) || posibles.at(path) != sha;
    EXPECT_EQ(ajenos, 0u);
  }
}

TEST(ArchivoProgreso, ReadsOnlyAnObjectOfTexts) {
  prueba::CarpetaTemporal carpeta;
  fs::create_directories(carpeta / ".velquora");
  struct Caso {
    std::string texto;
    std::optional<MapaProgreso> esperado;
  };
  std::vector<Caso> casos = {
      {R"( {"a/b":"x","c":"y"} )", MapaProgreso{{"a/b", "x"}, {"c", "y"}}},
      {R"({"a":"1","a":"2"})", MapaProgreso{{"a", "2"}}},
      {R"({"ñ\u00e9":"x"})", MapaProgreso{{"ñé", "x"}}},
      {R"({"a":"1"} x)", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {R"({"a":{"b":"c"}})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) {
    std::ofstream(carpeta / ".velquora/progreso.json", std::ios::binary) << c.texto;
    EXPECT_EQ(load_progress(carpeta.ruta()), c.esperado) << c.texto;
  }
  save_progress(carpeta.ruta(), {{"a b", "x"}, {"c\"d", "y"}});
  auto texto = leer_archivo(carpeta / ".velquora/progreso.json").value();
  // Either order of the keys is accepted; the escaped quote and the absence of spaces are not left
  // open.
  EXPECT_TRUE(texto == R"({"a b":"x","c\"d":"y"})" || texto == R"({"c\"d":"y","a b":"x"})") << texto;

  prueba::CarpetaTemporal sin_marcador;
  // Without a marker folder, saving neither writes the file nor creates the folder, so the
  // directory must still be empty.
  save_progress(sin_marcador.ruta(), {{"a", "b"}});
  EXPECT_TRUE(fs::is_empty(sin_marcador.ruta()));
}

} // namespace
