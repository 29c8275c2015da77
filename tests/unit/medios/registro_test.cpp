/*
 * Checks how captures are named, described and kept on disk. The first tests work on plain values:
 * ids, the choice of root folder, and the JSON text of a record in both directions. The Biblioteca
 * tests then save and find records in a temporary folder, which SetUp names in
 * VELQUORA_CAPTURAS_DIR and TearDown unsets. Most of them start from the item built by captura,
 * changing one thing at a time so that a failure points at that change.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "medios/registro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// A valid item whose file names derive from its id, as leer_registro demands. The length and
// `subido` are left unset and are written as null.
Item captura(const std::string& id, const std::string& juego = "mi-juego") {
  Item i;
  i.id = id;
  i.juego = juego;
  i.tipo = "captura";
  i.archivo = id + ".jpg";
  i.miniatura = id + "-mini.jpg";
  i.ancho = 1920;
  i.alto = 1080;
  i.bytes = 1234;
  i.miniaturaBytes = 56;
  i.creado = 1'750'000'000'123;
  return i;
}

using prueba::leer;

// The rows fit this rule: the low 32 bits of the time times 0x9E3779B1, XORed with the process id.
// For time 1 and process 18 (0x12) that is 0x9e3779b1 ^ 0x12 = 0x9e3779a3; for time 0 only 0x12
// remains.
TEST(IdCaptura, FollowsTheHashRule) {
  struct Caso {
    std::uint64_t ms;
    std::uint32_t pid;
    const char* id;
  } casos[] = {
      {1, 18, "1-9e3779a3"},
      {0, 18, "0-00000012"},
      // Only the low 32 bits enter the hash; the decimal part keeps every digit.
      {(1ull << 32) + 1, 18, "4294967297-9e3779a3"},
      {1'750'000'000'123, 0, "1750000000123-"},
  };
  for (const auto& c : casos) {
    auto id = id_captura(c.ms, c.pid);
    // rfind from position 0 is a test for a prefix, which lets the last row leave its hash out.
    EXPECT_EQ(id.rfind(c.id, 0), 0u) << id;
    // Nine characters from the dash to the end: the dash and eight hexadecimal digits, padded with
    // zeros.
    EXPECT_EQ(id.size() - id.find('-'), 9u) << id;
  }
  // With process 0 the XOR changes nothing, so the wrapped 32-bit product is the expected hash.
  std::uint32_t hash = static_cast<std::uint32_t>(1'750'000'000'123ull) * 0x9E3779B1u;
  char esperado[9];
  std::snprintf(esperado, sizeof esperado, "%08x", hash);
  EXPECT_EQ(id_captura(1'750'000'000'123, 0), std::string("1750000000123-") + esperado);
}

// Captures taken at once (the hotkey starts a thread per press) must never share files.
TEST(IdCaptura, IdsMadeInOneMillisecondByManyThreadsNeverRepeat) {
  // Each thread fills a list of its own, so no lock is needed, and the outer vector doesn't grow
  // while the threads hold references into it.
  std::vector<std::vector<std::string>> hechos(4);
  std::vector<std::thread> hilos;
  for (auto& lista : hechos)
    hilos.emplace_back([&lista] {
      for (int i = 0; i < 2000; ++i) lista.push_back(nuevo_id_captura());
    });
  for (auto& h : hilos) h.join();
  std::set<std::string> todos;
  for (const auto& lista : hechos) {
    todos.insert(lista.begin(), lista.end());
    // The numbers before the dash must rise strictly within a thread. Ids made in the same
    // millisecond therefore can't share a number: it has to move past the last one handed out.
    for (std::size_t i = 1; i < lista.size(); ++i)
      EXPECT_LT(std::stoull(lista[i - 1]), std::stoull(lista[i])) << "ids of one thread go forward";
  }
  // 4 threads × 2000 ids; a set drops repeats, so a single clash would make it smaller.
  EXPECT_EQ(todos.size(), 8000u);
  auto ultimo = nuevo_id_captura();
  EXPECT_TRUE(es_id_captura(ultimo));
  // Hashing the id's own number again with this process's id must give the same ending, so a
  // number moved forward is hashed after the move.
  EXPECT_EQ(ultimo.substr(ultimo.find('-') + 1),
            id_captura(std::stoull(ultimo), ::getpid()).substr(ultimo.find('-') + 1));
}

// Accepted are 1 to 40 characters, hexadecimal digits of either case and dashes. Dots and slashes
// are refused, so an id can't lead to another folder or carry an extension.
TEST(IdCaptura, WhatTheFinderAccepts) {
  struct Caso {
    std::string id;
    bool valido;
  } casos[] = {
      {"1750000000123-9e3779a3", true},
      {"ABCDEF-0123", true},
      {"", false},
      {std::string(40, 'a'), true},
      {std::string(41, 'a'), false},
      {"12.json", false},
      {"..", false},
      {"a\\b", false},
      {"a/b", false},
      {"12-9G", false},
  };
  for (const auto& c : casos) EXPECT_EQ(es_id_captura(c.id), c.valido) << c.id;
}

TEST(RaizCapturas, OverrideThenLocalDataNeverTheTemporaryFolder) {
  Rutas rutas;
  rutas.base_local = "/home/u/.local/share";
  struct Caso {
    std::optional<std::string> propia, local;
    fs::path raiz;
  } casos[] = {
      {"/x/caps", "/l", "/x/caps"},
      {"", "/l", ""}, // an empty override counts as present
      {std::nullopt, "/l", "/l/Velquora Games/Capturas"},
      {std::nullopt, std::nullopt, "/home/u/.local/share/Velquora Games/Capturas"},
  };
  for (const auto& c : casos) {
    // The environment is passed in as a function, so the real variables of the machine running the
    // test play no part.
    auto raiz = raiz_capturas(rutas, [&](const char* n) -> std::optional<std::string> {
      if (std::string(n) == "VELQUORA_CAPTURAS_DIR") return c.propia;
      if (std::string(n) == "LOCALAPPDATA") return c.local;
      return std::nullopt;
    });
    EXPECT_EQ(raiz, c.raiz);
  }
  EXPECT_EQ(raiz_capturas(Rutas{}, [](const char*) { return std::optional<std::string>(); }), fs::path())
      << "with no user folder there is no root, not the temporary folder";
}

// Unknown keys, a missing `subido` and a different key order are tolerated. Missing required
// fields, wrong number types, repeated keys and broken JSON are not. `error` is a piece of the
// expected message, not the whole of it.
TEST(LeerRegistro, ReadingRules) {
  const std::string id = "17-0000abcd";
  auto base = [&] { return item_a_json(captura(id)); };
  struct Caso {
    const char* nombre;
    std::function<std::string()> texto;
    std::string error; // empty: readable
  } casos[] = {
      {"as written", [&] { return texto_registro(captura(id)); }, ""},
      {"extra key",
       [&] {
         auto j = base();
         j["otra"] = Json::array({1, 2});
         return j.dump();
       },
       ""},
      {"no subido",
       [&] {
         auto j = base();
         j.erase("subido");
         return j.dump();
       },
       ""},
      {"keys in another order",
       [&] {
         auto j = base();
         Json r;
         // Json keeps keys in the order they were added, so copying from the back really does
         // reverse them.
         for (auto it = j.rbegin(); it != j.rend(); ++it) r[it.key()] = it.value();
         return r.dump();
       },
       ""},
      {"no creado",
       [&] {
         auto j = base();
         j.erase("creado");
         return j.dump();
       },
       "missing field `creado`"},
      {"ancho -1",
       [&] {
         auto j = base();
         j["ancho"] = -1;
         return j.dump();
       },
       "integer `-1`, expected u32"},
      {"ancho 1920.5",
       [&] {
         auto j = base();
         j["ancho"] = 1920.5;
         return j.dump();
       },
       "invalid type"},
      {"ancho 2^32",
       [&] {
         auto j = base();
         // 4294967296 is 2^32, one more than the largest value 32 bits can hold.
         j["ancho"] = 4294967296ull;
         return j.dump();
       },
       "u32"},
      {"creado with exponent",
       [&] {
         auto t = base().dump();
         auto i = t.find("1750000000123");
         // Replaces the 13 digits of `creado`. 1e3 is a whole number, 1000, but JSON written with
         // an exponent is read as a floating-point value and must be refused.
         return t.replace(i, 13, "1e3");
       },
       "invalid type"},
      {"null in a required field",
       [&] {
         auto j = base();
         j["tipo"] = nullptr;
         return j.dump();
       },
       "invalid type: null"},
      {"duracionMs twice",
       [&] {
         auto t = base().dump();
         // Both inserts go just after the opening brace. The dumped text already has the key with
         // null, so it remains valid JSON in which only the repetition is wrong.
         return t.insert(1, R"("duracionMs":5,)"), t.insert(1, R"("duracionMs":5,)"), t;
       },
       "duplicate field `duracionMs`"},
      {"trailing text", [&] { return base().dump() + " x"; }, " at line "},
      {"cut short",
       [&] {
         auto t = texto_registro(captura(id));
         return t.substr(0, t.size() / 2);
       },
       " at line "},
      {"not an object", [] { return std::string("[1]"); }, "invalid type"},
  };
  for (const auto& c : casos) {
    auto r = leer_registro(c.texto(), id);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.nombre << ": " << r.error().texto;
      EXPECT_FALSE(r->subido.has_value()) << c.nombre;
      EXPECT_EQ(r->creado, 1'750'000'000'123u) << c.nombre;
    } else {
      ASSERT_FALSE(r.has_value()) << c.nombre;
      EXPECT_NE(r.error().texto.find(c.error), std::string::npos) << c.nombre << ": " << r.error().texto;
      // Errors about a field's meaning must give a position too, not just errors of syntax.
      EXPECT_NE(r.error().texto.find(" at line "), std::string::npos) << c.nombre << ": " << r.error().texto;
    }
  }
}

// A record put in a game folder by someone else names files through `archivo` and `miniatura`; it
// must never reach anything but this capture's own files.
TEST(LeerRegistro, AHostileRecordIsUnreadable) {
  const std::string id = "17-0000abcd";
  struct Caso {
    const char* campo;
    Json valor;
  } casos[] = {
      {"archivo", "/etc/passwd"},
      {"archivo", "../otro-juego/17-0000abcd.jpg"},
      {"archivo", ".."},
      {"archivo", ""},
      {"archivo", "18-00000001.jpg"}, // another capture of the same folder
      {"archivo", "17-0000abcd.json"},
      {"archivo", "17-0000abcd.jpg/x"},
      {"miniatura", "/home/u/.ssh/id_ed25519"},
      {"miniatura", "17-0000abcd.jpg"},
      {"miniatura", "sub/17-0000abcd-mini.jpg"},
      {"id", "18-00000001"},
  };
  for (const auto& c : casos) {
    // Starts from a readable record and changes a single field, so the refusal can only come from
    // that field.
    auto j = item_a_json(captura(id));
    j[c.campo] = c.valor;
    auto r = leer_registro(j.dump(), id);
    EXPECT_FALSE(r.has_value()) << c.campo << " = " << c.valor;
  }
  auto clip = item_a_json(captura(id));
  // The .mp4 name is accepted while `tipo` still says "captura": either extension will do, as long
  // as the name is built from the id.
  clip["archivo"] = id + ".mp4";
  EXPECT_TRUE(leer_registro(clip.dump(), id).has_value());
}

TEST(TextoRegistro, TwoSpaceIndentNullsAndNoFinalLineBreak) {
  auto item = captura("17-0000abcd", "juego-ñ");
  item.tipo = "captura ñandú";
  auto t = texto_registro(item);
  // Ten characters: the brace, the line break, two spaces, the quoted key, the colon and a space.
  EXPECT_EQ(t.substr(0, 10), "{\n  \"id\": ");
  EXPECT_EQ(t.back(), '}');
  EXPECT_NE(t.find("\n  \"duracionMs\": null,\n"), std::string::npos);
  // `subido` comes last, so it has no comma and the closing brace follows directly.
  EXPECT_NE(t.find("\n  \"subido\": null\n}"), std::string::npos);
  EXPECT_NE(t.find("ñandú"), std::string::npos) << "UTF-8 as is, not escaped";
  auto claves = std::vector<std::string>{};
  const Json leido = leer_json(t);
  // Relies on leer_json keeping the order of the text; a sorted object would hide a change in the
  // written order.
  for (auto& [k, v] : leido.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "juego", "tipo", "archivo", "miniatura", "ancho", "alto",
                                              "duracionMs", "bytes", "miniaturaBytes", "creado", "subido"}));
}

class Biblioteca : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta.ruta() / "caps").c_str(), 1); }
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
};

TEST_F(Biblioteca, GameFolderChecksTheIdAndCreatesTheFolder) {
  // Upper case, slashes, dots, spaces, underscores and the empty string are refused, since the id
  // becomes a folder name.
  for (const char* malo : {"", "Mi-Juego", "a/b", "..", "a b", "juego_1"})
    EXPECT_EQ(carpeta_juego(ap.app, malo).error().texto, "Juego inválido") << malo;
  auto c = carpeta_juego(ap.app, "mi-juego");
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(fs::is_directory(carpeta.ruta() / "caps" / "mi-juego"));
}

TEST_F(Biblioteca, FindingACapture) {
  // Both arguments are wrong here and the capture's message wins, so its id is checked before the
  // game's.
  EXPECT_EQ(buscar_captura(ap.app, "Malo", "a.b").error().texto, "Captura inválida");
  EXPECT_EQ(buscar_captura(ap.app, "Malo", "ab").error().texto, "Juego inválido");
  EXPECT_EQ(buscar_captura(ap.app, "nuevo", "ab").error().texto, "Esa captura ya no existe");
  // Looking for a capture creates the game's folder, even when nothing is found.
  EXPECT_TRUE(fs::is_directory(carpeta.ruta() / "caps" / "nuevo"));
  // A folder with the record's name is not a record and is reported like a missing one.
  fs::create_directory(carpeta.ruta() / "caps" / "nuevo" / "cd.json");
  EXPECT_EQ(buscar_captura(ap.app, "nuevo", "cd").error().texto, "Esa captura ya no existe");

  auto item = captura("17-0000abcd");
  ASSERT_TRUE(guardar_registro(ap.app, item));
  auto leido = buscar_captura(ap.app, "mi-juego", item.id);
  ASSERT_TRUE(leido.has_value());
  EXPECT_EQ(item_a_json(*leido), item_a_json(item));
}

TEST_F(Biblioteca, ARecordIsReplacedWholeNeverRewrittenInPlace) {
  auto item = captura("17-0000abcd");
  // A long value makes the first record longer than the second, so the two texts are easy to tell
  // apart.
  item.subido = "un-medio-con-un-nombre-bastante-largo";
  ASSERT_TRUE(guardar_registro(ap.app, item));
  auto ruta = carpeta.ruta() / "caps" / "mi-juego" / (item.id + ".json");
  // A reader holding the old file keeps reading the old record whole.
  std::ifstream viejo(ruta, std::ios::binary);
  item.subido.reset();
  ASSERT_TRUE(guardar_registro(ap.app, item));
  // Read only after the second save. The stream was opened on the old file and keeps it after the
  // name points to the new one; rewriting in place would show the new text or a broken mix.
  std::string antes{std::istreambuf_iterator<char>(viejo), {}};
  EXPECT_NE(antes.find("un-medio-con"), std::string::npos);
  EXPECT_TRUE(leer_json(antes).is_object());
  EXPECT_EQ(leer(ruta), texto_registro(item));
  std::size_t archivos = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(ruta.parent_path())) ++archivos;
  EXPECT_EQ(archivos, 1u) << "no temporary left beside the record";
}

TEST_F(Biblioteca, SavingFailsWithTheSystemsMessage) {
  auto item = captura("17-0000abcd", "Malo");
  EXPECT_EQ(guardar_registro(ap.app, item).error().texto, "Juego inválido");
  item.juego = "mi-juego";
  // A folder that isn't empty sits where the record should go, so the new file can't take its
  // place and the save must report it.
  fs::create_directories(carpeta.ruta() / "caps" / "mi-juego" / (item.id + ".json") / "x");
  auto r = guardar_registro(ap.app, item);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().texto.rfind("No se pudo guardar: ", 0), 0u) << r.error().texto;
}

TEST_F(Biblioteca, TheEventCarriesTipoAndDatos) {
  // The kind and the data are passed separately and travel as one object, under the single event
  // name "capturas".
  emitir_capturas(ap.app, "error", Json("mal"));
  ASSERT_EQ(ap.anfitrion.eventos.size(), 1u);
  EXPECT_EQ(ap.anfitrion.eventos[0].nombre, "capturas");
  EXPECT_EQ(ap.anfitrion.eventos[0].carga, (Json{{"datos", "mal"}, {"tipo", "error"}}));
}

} // namespace
