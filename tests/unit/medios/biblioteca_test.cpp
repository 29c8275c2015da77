/*
 * Runs the capture library's commands by name, as a caller would, against a temporary folder on
 * disk. The fixture points the captures directory at that folder and registers the commands with a
 * desktop that only records what it is asked to open; tests then plant captures, call a command
 * with JSON arguments and compare the reply, the recorded requests and the files left behind. The
 * last test skips the command table and checks the JSON built from a recording state filled in by
 * hand.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "llamada_prueba.h"
#include "medios/biblioteca.h"
#include "medios/estado.h"

#include <gtest/gtest.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// Desktop double that opens nothing. Requests are kept in call order with a tag, so a test can
// tell opening a file ("abrir") from revealing it ("mostrar") or opening a folder ("carpeta").
struct EscritorioBiblioteca : plataforma::Escritorio {
  std::vector<std::pair<std::string, fs::path>> pedidos;
  std::optional<std::string> error;
  // With error set, the request fails with that text and is not recorded, so pedidos holds
  // accepted requests only.
  Hecho anotar(const char* que, const fs::path& ruta) {
    if (error) return fallo(*error);
    pedidos.emplace_back(que, ruta);
    return {};
  }
  Hecho abrir_carpeta(const fs::path& c) override { return anotar("carpeta", c); }
  Hecho abrir_archivo(const fs::path& a) override { return anotar("abrir", a); }
  Hecho mostrar_archivo(const fs::path& a) override { return anotar("mostrar", a); }
};

using prueba::escribir;

class Comandos : public ::testing::Test {
protected:
  // Only the variable is set here. The folder itself is not created, and the tests about a missing
  // root depend on that.
  void SetUp() override {
    ::setenv("VELQUORA_CAPTURAS_DIR", raiz.c_str(), 1);
    registrar_biblioteca(tabla, escritorio);
  }
  // The environment belongs to the whole process, so a value left set would reach later tests that
  // run in it.
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }

  // A capture as the system leaves it: media, thumbnail, then the record.
  Item poner(const std::string& juego, const std::string& id, std::uint64_t creado,
             const std::string& tipo = "captura") {
    Item i;
    i.id = id;
    i.juego = juego;
    i.tipo = tipo;
    // For id "10-00000001" this gives "10-00000001.jpg", or "10-00000001.mp4" for a clip.
    i.archivo = id + (tipo == "clip" ? ".mp4" : ".jpg");
    i.miniatura = id + "-mini.jpg";
    i.ancho = 640;
    i.alto = 360;
    // Photos leave the duration unset, which the listing must show as null.
    if (tipo == "clip") i.duracionMs = 65'400;
    // The sizes match what is written below: "MEDIA" is 5 bytes and "abc" is 3.
    i.bytes = 5;
    i.miniaturaBytes = 3;
    i.creado = creado;
    escribir(raiz / juego / i.archivo, "MEDIA");
    escribir(raiz / juego / i.miniatura, "abc");
    // Folders that are no game id (the buffer's, one made by hand) get their record written directly.
    if (es_id_juego(juego)) EXPECT_TRUE(guardar_registro(ap.app, i));
    else escribir(raiz / juego / (id + ".json"), texto_registro(i));
    return i;
  }
  Respuesta llamar(const std::string& nombre, Json args = Json::object()) {
    return prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
  }
  std::vector<std::string> ids_listados() {
    std::vector<std::string> ids;
    for (const auto& i : prueba::json_de(llamar("capturas_listar"))) ids.push_back(i["id"]);
    return ids;
  }

  // Order matters here: raiz and ap are built from carpeta, so it has to be declared before them.
  // escritorio comes before tabla and so outlives the commands registered with it.
  prueba::CarpetaTemporal carpeta;
  fs::path raiz = carpeta.ruta() / "caps";
  prueba::AppPrueba ap{carpeta.ruta()};
  EscritorioBiblioteca escritorio;
  TablaComandos tabla;
};

TEST_F(Comandos, ListingWithoutARootIsEmptyAndCreatesNothing) {
  EXPECT_EQ(prueba::json_de(llamar("capturas_listar")), Json::array());
  EXPECT_FALSE(fs::exists(raiz));
}

// Expected order follows creado: 300, 200, 100, 50. The captures with missing or unusable media
// and the one in _buffer have 400, 500 and 800, so any that slipped through would show up at the
// front.
TEST_F(Comandos, ListingIsNewestFirstAndLeavesOutWhatCannotBeShown) {
  poner("juego-a", "10-00000001", 100);
  poner("juego-b", "20-00000002", 300, "clip");
  poner("juego-a", "30-00000003", 200);
  auto sin_media = poner("juego-a", "40-00000004", 400);
  fs::remove(raiz / "juego-a" / sin_media.archivo);
  auto carpeta_media = poner("juego-a", "50-00000005", 500);
  fs::remove(raiz / "juego-a" / carpeta_media.archivo);
  // A directory under the media's name makes a plain existence check pass, yet there is no file to
  // show.
  fs::create_directory(raiz / "juego-a" / carpeta_media.archivo);
  // The content is the path of a record, not a record.
  escribir(raiz / "juego-a" / "60.JSON", fs::path(raiz / "juego-a" / "10-00000001.json").string());
  // Cut-off JSON has to be skipped without failing the whole listing.
  escribir(raiz / "juego-a" / "70-00000007.json", "{");
  poner("_buffer", "80-00000008", 800);
  poner("Raro Nombre", "90-00000009", 50); // a folder that is no game id is still walked
  EXPECT_EQ(ids_listados(), (std::vector<std::string>{"20-00000002", "30-00000003", "10-00000001", "90-00000009"}));
  auto lista = prueba::json_de(llamar("capturas_listar"));
  // Pins the key order of the reply. In an alphabetical object "archivo" would come before "id",
  // so this also fails if the order of insertion is lost.
  std::vector<std::string> claves;
  for (auto& [k, v] : lista[0].items()) claves.push_back(k);
  EXPECT_EQ(claves.front(), "id");
  EXPECT_EQ(claves.back(), "subido");
  EXPECT_EQ(lista[0]["duracionMs"], 65'400);
  EXPECT_TRUE(lista[1]["duracionMs"].is_null());
}

// All six share creado 7, so only a sort that keeps ties in place passes. Directory order is
// unspecified, which is why the expected list is read from the same folder instead of being
// written out.
TEST_F(Comandos, EqualCreationTimesKeepTheirWalkOrder) {
  for (int i = 0; i < 6; ++i) poner("juego-a", std::to_string(i) + "-0000000" + std::to_string(i), 7);
  auto ids = ids_listados();
  std::vector<std::string> orden_del_walk;
  for (auto& e : fs::directory_iterator(raiz / "juego-a"))
    if (e.path().extension() == ".json") orden_del_walk.push_back(e.path().stem().string());
  EXPECT_EQ(ids, orden_del_walk);
}

TEST_F(Comandos, OpenRevealAndPath) {
  auto i = poner("juego-a", "10-00000001", 100);
  EXPECT_EQ(prueba::json_de(llamar("captura_abrir", {{"juego", "juego-a"}, {"id", i.id}, {"carpeta", false}})),
            nullptr);
  EXPECT_EQ(prueba::json_de(llamar("captura_abrir", {{"juego", "juego-a"}, {"id", i.id}, {"carpeta", true}})), nullptr);
  ASSERT_EQ(escritorio.pedidos.size(), 2u);
  EXPECT_EQ(escritorio.pedidos[0], (std::pair<std::string, fs::path>{"abrir", raiz / "juego-a" / i.archivo}));
  EXPECT_EQ(escritorio.pedidos[1].first, "mostrar");
  // The desktop's own message must reach the caller unchanged.
  escritorio.error = "sin gestor de archivos";
  EXPECT_EQ(prueba::error_de(llamar("captura_abrir", {{"juego", "juego-a"}, {"id", i.id}, {"carpeta", true}})),
            "sin gestor de archivos");
  EXPECT_EQ(prueba::json_de(llamar("captura_ruta", {{"juego", "juego-a"}, {"id", i.id}})),
            (raiz / "juego-a" / i.archivo).string());
  // The path is still answered once the media is gone, so captura_ruta does not require the file
  // to exist.
  fs::remove(raiz / "juego-a" / i.archivo);
  EXPECT_EQ(prueba::json_de(llamar("captura_ruta", {{"juego", "juego-a"}, {"id", i.id}})),
            (raiz / "juego-a" / i.archivo).string());
  EXPECT_EQ(prueba::error_de(llamar("captura_abrir", {{"juego", "Malo"}, {"id", i.id}, {"carpeta", true}})),
            "Juego inválido");
}

TEST_F(Comandos, DeleteRemovesTheFilesAndTheRecordLast) {
  auto i = poner("juego-a", "10-00000001", 100, "clip");
  auto otra = poner("juego-a", "20-00000002", 200);
  // The vertical version is named after the capture's id and goes with it, while the ".parcial"
  // file below must survive.
  escribir(raiz / "juego-a" / (i.id + "-9x16.mp4"), "v");
  escribir(raiz / "juego-a" / (i.id + ".mp4.parcial"), "p");
  // A thumbnail that is already missing must not stop the deletion.
  fs::remove(raiz / "juego-a" / i.miniatura);
  EXPECT_EQ(prueba::json_de(llamar("captura_borrar", {{"juego", "juego-a"}, {"id", i.id}})), nullptr);
  std::set<std::string> quedan;
  for (auto& e : fs::directory_iterator(raiz / "juego-a")) quedan.insert(e.path().filename().string());
  EXPECT_EQ(quedan, (std::set<std::string>{otra.archivo, otra.miniatura, otra.id + ".json", i.id + ".mp4.parcial"}));
  EXPECT_EQ(prueba::error_de(llamar("captura_borrar", {{"juego", "juego-a"}, {"id", i.id}})),
            "Esa captura ya no existe");
}

TEST_F(Comandos, ThumbnailAsDataUrlAndClipBytes) {
  auto foto = poner("juego-a", "10-00000001", 100);
  auto clip = poner("juego-a", "20-00000002", 200, "clip");
  // Lengths of 3, 2 and 1 bytes cover no padding, "=" and "==". The last case needs an explicit
  // length because it holds a zero byte, and its "/" shows the standard base64 alphabet rather
  // than the URL one.
  struct Caso {
    std::string contenido, base64;
  } casos[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : casos) {
    escribir(raiz / "juego-a" / foto.miniatura, c.contenido);
    EXPECT_EQ(prueba::json_de(llamar("captura_miniatura", {{"juego", "juego-a"}, {"id", foto.id}})),
              "data:image/jpeg;base64," + c.base64);
  }
  fs::remove(raiz / "juego-a" / foto.miniatura);
  auto e = prueba::error_de(llamar("captura_miniatura", {{"juego", "juego-a"}, {"id", foto.id}}));
  // Error 2 is "no such file" on Linux; only that part is matched, leaving the rest of the message
  // free.
  EXPECT_NE(e.find("os error 2"), std::string::npos) << e;

  EXPECT_EQ(prueba::error_de(llamar("captura_video", {{"juego", "juego-a"}, {"id", foto.id}})), "No es un clip");
  auto r = llamar("captura_video", {{"juego", "juego-a"}, {"id", clip.id}});
  // Stops the test here if the reply is not raw bytes, since std::get below would throw.
  ASSERT_TRUE(std::holds_alternative<Bytes>(r));
  EXPECT_EQ(std::string(std::get<Bytes>(r).begin(), std::get<Bytes>(r).end()), "MEDIA");
}

TEST_F(Comandos, MarkingUploadedRewritesTheRecord) {
  auto i = poner("juego-a", "10-00000001", 100);
  auto r = prueba::json_de(llamar("captura_marcar_subida", {{"juego", "juego-a"}, {"id", i.id}, {"medio", "m-1"}}));
  EXPECT_EQ(r["subido"], "m-1");
  EXPECT_EQ(buscar_captura(ap.app, "juego-a", i.id)->subido, "m-1");
  // A null medio and an absent one must both clear the mark. The record is set back to "m-1"
  // before each call, so an empty value can only come from the command.
  for (Json args :
       {Json{{"juego", "juego-a"}, {"id", i.id}, {"medio", nullptr}}, Json{{"juego", "juego-a"}, {"id", i.id}}}) {
    ASSERT_TRUE(guardar_registro(ap.app, [&] {
      auto x = i;
      x.subido = "m-1";
      return x;
    }()));
    EXPECT_TRUE(prueba::json_de(llamar("captura_marcar_subida", args))["subido"].is_null());
    EXPECT_FALSE(buscar_captura(ap.app, "juego-a", i.id)->subido.has_value());
  }
}

TEST_F(Comandos, OpeningTheFolderCreatesTheRoot) {
  EXPECT_EQ(prueba::json_de(llamar("capturas_abrir_carpeta")), nullptr);
  EXPECT_TRUE(fs::is_directory(raiz));
  EXPECT_EQ(escritorio.pedidos.back(), (std::pair<std::string, fs::path>{"carpeta", raiz}));
}

// Files planted in a game folder: a record naming another file, or a capture's own name turned into
// a link. None of them may make a command read, open or delete anything but the capture's files.
TEST_F(Comandos, PlantedRecordsAndLinksReachNoOtherFile) {
  // Lies beside raiz, not inside it, so clearing the root between cases leaves it in place.
  escribir(carpeta.ruta() / "secreto", "SECRETO");
  const std::string id = "10-00000001";
  struct Plantado {
    const char* nombre;
    std::function<void()> poner;
  } casos[] = {
      {"archivo absoluto",
       [&] {
         // Each record case first plants a valid capture and then overwrites its record with one
         // field changed, so nothing else can explain a refusal.
         auto j = item_a_json(poner("juego-a", id, 1));
         j["archivo"] = (carpeta.ruta() / "secreto").string();
         escribir(raiz / "juego-a" / (id + ".json"), j.dump());
       }},
      {"miniatura que sube",
       [&] {
         auto j = item_a_json(poner("juego-a", id, 1));
         // From caps/juego-a, two steps up lead to the temporary folder that holds the file.
         j["miniatura"] = "../../secreto";
         escribir(raiz / "juego-a" / (id + ".json"), j.dump());
       }},
      {"archivo de otra captura",
       [&] {
         poner("juego-a", "20-00000002", 2);
         auto j = item_a_json(poner("juego-a", id, 1));
         // This name stays inside the game folder and the file exists, so a check on the folder
         // alone would accept it.
         j["archivo"] = "20-00000002.jpg";
         escribir(raiz / "juego-a" / (id + ".json"), j.dump());
       }},
      {"media como enlace",
       [&] {
         // A clip, so that captura_video gets as far as the media. The record is honest here and
         // only the file behind the name is a link.
         auto i = poner("juego-a", id, 1, "clip");
         fs::remove(raiz / "juego-a" / i.archivo);
         fs::create_symlink(carpeta.ruta() / "secreto", raiz / "juego-a" / i.archivo);
       }},
      {"miniatura como enlace",
       [&] {
         auto i = poner("juego-a", id, 1);
         fs::remove(raiz / "juego-a" / i.miniatura);
         fs::create_symlink(carpeta.ruta() / "secreto", raiz / "juego-a" / i.miniatura);
       }},
  };
  for (const auto& c : casos) {
    fs::remove_all(raiz);
    c.poner();
    escritorio.pedidos.clear();
    Json args{{"juego", "juego-a"}, {"id", id}};
    for (const char* nombre : {"captura_miniatura", "captura_video", "captura_ruta"}) {
      auto r = llamar(nombre, args);
      std::string visto = std::holds_alternative<Bytes>(r)
                              ? std::string(std::get<Bytes>(r).begin(), std::get<Bytes>(r).end())
                              : volcar(prueba::json_de(r));
      EXPECT_EQ(visto.find("SECRETO"), std::string::npos) << c.nombre << " " << nombre;
      // Thumbnails come back as base64, so a search for the plain text alone could miss leaked
      // content.
      EXPECT_EQ(visto.find("U0VDUkVUTw"), std::string::npos) << c.nombre << " " << nombre;
      EXPECT_EQ(visto.find("secreto"), std::string::npos) << c.nombre << " " << nombre;
    }
    for (bool en_carpeta : {false, true}) {
      args["carpeta"] = en_carpeta;
      llamar("captura_abrir", args);
    }
    // Resolving links first matters: a link in the game folder would otherwise appear to be inside
    // it even when its target is not.
    for (const auto& [que, ruta] : escritorio.pedidos)
      EXPECT_EQ(fs::weakly_canonical(ruta).parent_path(), fs::weakly_canonical(raiz / "juego-a")) << c.nombre;
    args.erase("carpeta");
    llamar("captura_borrar", args);
    EXPECT_TRUE(fs::exists(carpeta.ruta() / "secreto")) << c.nombre;
    // After the deletion the planted capture must not be listed. Only the case that adds a second
    // capture expects 1, and that one must have kept its record and its media.
    EXPECT_EQ(prueba::json_de(llamar("capturas_listar")).size(),
              fs::exists(raiz / "juego-a" / "20-00000002.json") ? 1u : 0u)
        << c.nombre;
  }
  EXPECT_EQ(prueba::leer(carpeta.ruta() / "secreto"), "SECRETO");
}

// carpeta is left out and no such capture exists, so an error from the body would read
// differently. rfind at position 0 tests the start of the message only.
TEST_F(Comandos, ArgumentsAreCheckedBeforeTheBodyRuns) {
  auto e = prueba::error_de(llamar("captura_abrir", {{"juego", "juego-a"}, {"id", "1"}}));
  EXPECT_EQ(e.rfind("invalid args `carpeta` for command `captura_abrir`", 0), 0u) << e;
}

TEST(EstadoCapturas, ShowsRecordingsAndTheRegisteredHotkey) {
  Capturas c;
  EXPECT_EQ(estado_capturas(c), (Json{{"atajo", nullptr}, {"buffer", nullptr}, {"clip", nullptr}}));
  auto control = std::make_shared<ControlGrabacion>();
  control->ultimo_error = "se cortó";
  // Started 12 seconds in the past, so the elapsed time can be checked without waiting; the 0.5
  // tolerance below absorbs the test's own running time.
  c.grabacion_clip =
      Grabacion{"juego-a", std::chrono::steady_clock::now() - std::chrono::seconds(12), control, nullptr};
  c.grabacion_buffer =
      Grabacion{"juego-b", std::chrono::steady_clock::now(), std::make_shared<ControlGrabacion>(), nullptr};
  c.atajo_registrado = "F12";
  auto e = estado_capturas(c);
  EXPECT_EQ(e["atajo"], "F12");
  EXPECT_EQ(e["clip"]["error"], "se cortó");
  EXPECT_EQ(e["clip"]["juego"], "juego-a");
  EXPECT_NEAR(e["clip"]["segundos"].get<double>(), 12.0, 0.5);
  // Without an error the key is absent, not null.
  EXPECT_FALSE(e["buffer"].contains("error"));
  EXPECT_EQ(e["buffer"]["juego"], "juego-b");
}

} // namespace
