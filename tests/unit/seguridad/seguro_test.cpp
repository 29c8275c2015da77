/*
 * Checks how named values are sealed on disk, where their master key is kept, and how calls on the
 * same name are ordered. Most tests send commands through an `Ejecucion`, which stands for one
 * start of the launcher; building a second one over the same folder and secret store is a restart,
 * since only those two carry over. An in-memory store counts its calls and can be told to fail, so
 * a test can tell a missing store from one that has not answered. The last groups use the system's
 * store over D-Bus: the outer run starts this same binary in a private session, and an environment
 * variable sends the inner run into the other branch of the test.
 */
#include "app_prueba.h"
#include "archivos_prueba.h"
#include "core/archivos.h"
#include "core/cripto.h"
#include "core/texto.h"
#include "llamada_prueba.h"
#include "raiz_prueba.h"
#include "seguridad/seguro.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// How a desktop's secret store fails: not there at all, or there but locked or too slow to answer.
const Error sin_servicio{Clase::Ausente, "no hay servicio de secretos"};
// The class, not the text, drives what the tests expect. With `Ausente` a key is made in the
// `.clave` file and saves go through; with `Espera` and no key in hand, no key is made anywhere
// and saves are refused until a retry gets an answer.
const Error bloqueado{Clase::Espera, "el llavero está bloqueado"};
// Same class as `bloqueado` with a different text. The table below expects the same status and the
// same fixed waiting text for both, so the store's own message must not show through.
const Error sin_tiempo{Clase::Espera, "Operation was cancelled"};

// A secret store held in memory; `falla` makes every call fail as given.
class CredencialesFalsas : public plataforma::Credenciales {
public:
  Resultado<std::optional<std::string>> leer(std::string_view servicio, std::string_view cuenta) override {
    // Runs before the mutex is taken: a test blocks inside this hook, and holding the lock there
    // would also stop every other use of the store.
    if (antes_de_leer) antes_de_leer();
    std::lock_guard b(mutex);
    // Counted before the failure check, so a failed lookup counts as well. That is what lets a
    // test prove that a remembered answer did not ask the store again.
    ++lecturas;
    if (falla) return std::unexpected(*falla);
    auto it = entradas.find(clave(servicio, cuenta));
    // A missing entry is a successful answer with an empty optional. It must stay distinct from a
    // failure, because only a store that answered "nothing here" may be given a new key.
    if (it == entradas.end()) return std::optional<std::string>();
    // The swapped text is itself a valid 64-digit key, so only comparing it with what was written
    // shows the mismatch. With no entry yet the flag has no effect: the first lookup finds
    // nothing, a key is stored, and reading it back gives zeros.
    return std::optional<std::string>(releer_distinto ? std::string(64, '0') : it->second);
  }
  Hecho guardar(std::string_view servicio, std::string_view cuenta, std::string_view secreto) override {
    std::lock_guard b(mutex);
    // Counts attempts, including those refused below, so `guardados == 1` means the store was
    // asked to write exactly once.
    ++guardados;
    if (falla) return std::unexpected(*falla);
    // Refuses writes only. Lookups keep succeeding, which `falla` cannot express because it fails
    // both.
    if (rechaza_guardar) return fallo(Clase::Espera, "el usuario cerró el pedido de desbloqueo");
    entradas[clave(servicio, cuenta)] = std::string(secreto);
    return {};
  }

  static std::string clave(std::string_view servicio, std::string_view cuenta) {
    return std::string(servicio) + "/" + std::string(cuenta);
  }
  // Looks straight into the map, past `falla`, `releer_distinto` and the counters, so a test can
  // see what is really stored even while the store refuses to answer.
  std::optional<std::string> entrada() {
    std::lock_guard b(mutex);
    auto it = entradas.find(clave(servicio_credencial, cuenta_credencial));
    return it == entradas.end() ? std::nullopt : std::optional(it->second);
  }
  // Plants an entry without raising `guardados`, so a later count shows only what the code under
  // test wrote.
  void poner_entrada(std::string texto) {
    std::lock_guard b(mutex);
    entradas[clave(servicio_credencial, cuenta_credencial)] = std::move(texto);
  }

  // Covers the map and the counters, since commands may reach the store from other threads. Tests
  // set the flags and the hook without it, and do so only while no command is running.
  std::mutex mutex;
  std::map<std::string, std::string> entradas;
  std::optional<Error> falla;
  bool rechaza_guardar = false;
  bool releer_distinto = false;
  int lecturas = 0;
  int guardados = 0;
  std::function<void()> antes_de_leer;
};

// Builds a value file independently of the code under test: 12 nonce bytes, the ciphertext, 16 tag
// bytes. "secreto" has 7 bytes, so its file has 12 + 7 + 16 = 35. The nonce is constant, so the
// same key and text give the same bytes each time.
std::string sellar_con(const ClaveAes& clave, std::string_view claro) {
  std::string nonce(12, '\x07'), etiqueta(16, '\0'), cifrado(claro.size(), '\0');
  auto* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, clave.data(),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  // GCM adds no padding, so the output is exactly as long as the input and `cifrado` can be sized
  // from `claro`.
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cifrado.data()), &n,
                    reinterpret_cast<const unsigned char*>(claro.data()), static_cast<int>(claro.size()));
  unsigned char resto[16];
  // Writes no further bytes in GCM, but it completes the tag, so it has to run before the tag is
  // fetched. `resto` is only there because the call wants an output buffer.
  EVP_EncryptFinal_ex(ctx, resto, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, etiqueta.data());
  EVP_CIPHER_CTX_free(ctx);
  return nonce + cifrado + etiqueta;
}

// Decrypts a value file on its own, to hold the format to nonce || ciphertext || tag.
std::optional<std::string> abrir_con(const ClaveAes& clave, const std::string& archivo) {
  // Also protects the subtraction below: for 27 bytes `size() - 28` would wrap round to a huge
  // length. Exactly 28 bytes is a valid file holding an empty text.
  if (archivo.size() < 28) return std::nullopt;
  std::string claro(archivo.size() - 28, '\0'), etiqueta = archivo.substr(archivo.size() - 16);
  auto* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, clave.data(),
                     reinterpret_cast<const unsigned char*>(archivo.data()));
  // The ciphertext starts after the 12 nonce bytes and ends 16 before the end. `claro.size()` is
  // the file size less 28, so the tag is not fed in as data.
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(claro.data()), &n,
                    reinterpret_cast<const unsigned char*>(archivo.data() + 12), static_cast<int>(claro.size()));
  // The expected tag has to be set before the final call, which does the comparison. Until that
  // call returns 1 the decrypted bytes are unverified, so `claro` is handed back only in that
  // case.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, etiqueta.data());
  unsigned char resto[16];
  bool bien = EVP_DecryptFinal_ex(ctx, resto, &n) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return bien ? std::optional(claro) : std::nullopt;
}

// 32 bytes is the length of an AES-256 key. Tests that need a key which cannot open a file rely on
// two calls giving different bytes.
ClaveAes clave_al_azar() {
  ClaveAes c;
  auto b = bytes_aleatorios(32);
  std::copy(b->begin(), b->end(), c.begin());
  return c;
}

// Drops the file type bits and keeps the permission bits, so a folder and a file can both be
// compared with plain values such as 0700 and 0600.
mode_t modo_de(const fs::path& p) {
  struct stat s {};
  ::stat(p.c_str(), &s);
  return s.st_mode & 07777;
}

// Gives a marker in place of a failure, so a missing file shows up as a readable mismatch. The
// marker is 13 characters long and cannot pass for a 64-digit key or for a sealed value of at
// least 28 bytes.
std::string leer_o_marca(const fs::path& p) { return leer_archivo(p).value_or("<sin archivo>"); }

using prueba::escribir;

// One start of the launcher: a fresh `Seguro` over the same disk and secret store.
struct Ejecucion {
  // Building one does not look up the key; the first command that needs it does. Tests use this to
  // plant files and store entries after construction and still have them seen.
  Ejecucion(const fs::path& casa, std::shared_ptr<plataforma::Credenciales> almacen) : ap(casa) {
    registrar_seguro(tabla);
    seguro = &ap.app.estados().registrar<Seguro>(std::move(almacen));
  }
  // Gives back the raw answer, which holds either a `Json` or an error. Tests that expect a
  // failure use this with `error_de`; `guardar` and `leer_valor` are for calls expected to
  // succeed.
  Respuesta llamar(const std::string& nombre, Json args = Json::object()) {
    return prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
  }
  // Sends the call as the page would and hands back its answer to wait for.
  std::future<Respuesta> enviar(const std::string& nombre, Json args) {
    // Shared because the answer may come after this method has returned, and because a promise
    // cannot be copied while the lambda holding it may need to be. A promise takes one value, so
    // the command must answer once.
    auto p = std::make_shared<std::promise<Respuesta>>();
    auto f = p->get_future();
    despachar_comando(tabla, Llamada{nombre, std::move(args)},
                      Respondedor([p](Respuesta r) { p->set_value(std::move(r)); }), ap.app);
    return f;
  }
  // A successful save answers JSON null, which is why tests compare the result with
  // `Json(nullptr)`.
  Json guardar(const std::string& nombre, const std::string& valor) {
    return prueba::json_de(llamar("seguro_guardar", {{"nombre", nombre}, {"valor", valor}}));
  }
  // Null stands for every value that cannot be given back: never saved, deleted, damaged, or
  // sealed under a key that is gone. An empty string is a real value and comes back as "".
  Json leer_valor(const std::string& nombre) { return prueba::json_de(llamar("seguro_leer", {{"nombre", nombre}})); }
  Json estado() { return prueba::json_de(llamar("seguro_estado")); }

  prueba::AppPrueba ap;
  TablaComandos tabla;
  // Not owned: it points into the states of `ap.app` and is valid only as long as `ap` is.
  Seguro* seguro;
};

class SeguroPrueba : public ::testing::Test {
protected:
  // Declared before `ej` so that it is destroyed after it: the folder outlives the launcher using
  // it. The initialiser of `ej` also reads `casa` and `almacen`, so all three depend on this
  // order.
  prueba::CarpetaTemporal casa;
  std::shared_ptr<CredencialesFalsas> almacen = std::make_shared<CredencialesFalsas>();
  std::unique_ptr<Ejecucion> ej = std::make_unique<Ejecucion>(casa.ruta(), almacen);

  // The new launcher is built before the old one is destroyed, so the two overlap briefly on one
  // folder. References taken earlier from `ej`, such as its app or its `Seguro`, are dangling
  // afterwards.
  void reiniciar() { ej = std::make_unique<Ejecucion>(casa.ruta(), almacen); }
  fs::path carpeta() const { return ej->ap.app.rutas().datos_app / "seguro"; }
  fs::path archivo(const std::string& nombre) const { return carpeta() / (nombre + ".bin"); }
  // Dereferences the result at once, so call it only where the key can be had; a store that is
  // waiting gives a failure here.
  ClaveAes clave_en_uso() { return obtener_clave_maestra(ej->ap.app, *ej->seguro)->clave; }
};

// ---- names and key text ----

TEST_F(SeguroPrueba, NombreFueraDeLaReglaNoLlegaANada) {
  for (const std::string& nombre : std::vector<std::string>{"Sesion", "a b", "", std::string(41, 'a'), "../x", "a/b",
                                                            ".clave", "sesión", "s.bin"}) {
    SCOPED_TRACE(nombre);
    // All three commands must refuse the name with the same text. A name becomes part of a file
    // path, so "../x" or ".clave" getting through would reach files other than the values.
    for (auto [comando, args] : {std::pair{"seguro_leer", Json{{"nombre", nombre}}},
                                 std::pair{"seguro_guardar", Json{{"nombre", nombre}, {"valor", "x"}}},
                                 std::pair{"seguro_borrar", Json{{"nombre", nombre}}}})
      EXPECT_EQ(prueba::error_de(ej->llamar(comando, args)), "Nombre de dato inválido");
  }
  // The refusal comes before any side effect: the folder, which even a valid delete creates, is
  // not there, and the store was not asked.
  EXPECT_FALSE(fs::exists(carpeta()));
  EXPECT_EQ(almacen->lecturas, 0);
  // 40 characters is accepted where 41 was refused above. "0-9" is a plain name of three
  // characters, not a range.
  for (const std::string& nombre : std::vector<std::string>{"cola-sin-conexion", std::string(40, 'z'), "0-9"}) {
    EXPECT_EQ(ej->guardar(nombre, "v"), Json(nullptr)) << nombre;
    EXPECT_EQ(ej->leer_valor(nombre), "v") << nombre;
  }
}

// Blanks are dropped at the ends only, either letter case is taken, and exactly 64 digits must
// remain. The case with a space inside is 32 + 1 + 31 = 64 characters long, so a length check
// alone would let it through.
TEST(SeguroClaveHex, AceptaSoloTreintaYDosBytes) {
  const std::string hex(64, 'a');
  struct Caso {
    std::string texto;
    bool valida;
  } casos[] = {
      {hex, true},
      {"  \t" + std::string(64, 'F') + "\n", true},
      {"0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123", true},
      {hex.substr(0, 62), false},
      {hex + "aa", false},
      {hex.substr(0, 63), false},
      {hex.substr(0, 63) + "g", false},
      {hex.substr(0, 32) + " " + hex.substr(0, 31), false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(clave_desde_hex(c.texto).has_value(), c.valida) << "'" << c.texto << "'";
  // Digits are read in pairs from the left: "00" is byte 0 and "ff" is byte 1.
  EXPECT_EQ(clave_desde_hex("00ff" + std::string(60, '1'))->at(1), 0xFF);
}

// ---- values ----

TEST_F(SeguroPrueba, GuardaYLeeCifradoConElFormatoDelArchivo) {
  const std::string valor = "{\"token\":\"ñandú 🎮\"}";
  // Saved twice so that the size check below also proves that the second value replaced the first.
  ASSERT_EQ(ej->guardar("sesion", "primero"), Json(nullptr));
  ASSERT_EQ(ej->guardar("sesion", valor), Json(nullptr));
  EXPECT_EQ(ej->leer_valor("sesion"), valor);

  auto contenido = leer_o_marca(archivo("sesion"));
  // `size()` counts UTF-8 bytes, not characters, and the sealed text has the same length. The 28
  // extra bytes are the nonce (12) and the tag (16).
  EXPECT_EQ(contenido.size(), valor.size() + 28);
  EXPECT_EQ(contenido.find("token"), std::string::npos);
  // Opened without the code under test. Saving and reading alone would still agree if both sides
  // changed the format together, and files already on disk would then be unreadable.
  EXPECT_EQ(abrir_con(clave_en_uso(), contenido), valor);

  // An empty value still makes a file, of 28 bytes, and reads back as "" and not as null.
  ASSERT_EQ(ej->guardar("reloj", ""), Json(nullptr));
  EXPECT_EQ(leer_o_marca(archivo("reloj")).size(), 28u);
  EXPECT_EQ(ej->leer_valor("reloj"), "");

  EXPECT_EQ(modo_de(carpeta()), 0700u);
  EXPECT_EQ(modo_de(archivo("sesion")), 0600u);
  // After the restart neither the key nor the value is in memory: the key has to come from the
  // store and the value from disk.
  reiniciar();
  EXPECT_EQ(ej->leer_valor("sesion"), valor);
}

TEST_F(SeguroPrueba, ValorIlegibleSeLeeComoNulo) {
  ASSERT_EQ(ej->guardar("sesion", "secreto"), Json(nullptr));
  const auto bueno = leer_o_marca(archivo("sesion"));
  const auto clave = clave_en_uso();
  // Flips one bit at a chosen place. The good file has 35 bytes: index 0 is in the nonce, 12 is
  // the first ciphertext byte and 34 the last tag byte, so each part is shown to be covered by the
  // check.
  auto tocado = [&](std::size_t i) {
    auto s = bueno;
    s[i] = static_cast<char>(s[i] ^ 0x01);
    return s;
  };
  // The two UTF-8 cases open correctly under the right key and are refused for their content: C3
  // 28 lacks its continuation byte and C0 AF is an overlong form. The last two cases show that a
  // file made by `sellar_con` is accepted, so the nulls above are not caused by the helper.
  struct Caso {
    const char* que;
    std::string contenido;
    Json leido;
  } casos[] = {
      {"nonce alterado", tocado(0), nullptr},
      {"cifrado alterado", tocado(12), nullptr},
      {"etiqueta alterada", tocado(bueno.size() - 1), nullptr},
      {"27 bytes", bueno.substr(0, 27), nullptr},
      {"vacío", "", nullptr},
      {"otra clave", sellar_con(clave_al_azar(), "secreto"), nullptr},
      {"no es UTF-8", sellar_con(clave, "\xC3\x28"), nullptr},
      {"UTF-8 sobrelargo", sellar_con(clave, "\xC0\xAF"), nullptr},
      {"28 bytes válidos", sellar_con(clave, ""), ""},
      {"sellado aparte", sellar_con(clave, "otro"), "otro"},
  };
  for (const auto& c : casos) {
    // Overwritten under a running launcher, so each read must go to the file again while the key
    // stays the same.
    escribir(archivo("sesion"), c.contenido);
    EXPECT_EQ(ej->leer_valor("sesion"), c.leido) << c.que;
  }
  EXPECT_EQ(ej->leer_valor("nunca-guardado"), Json(nullptr));
}

TEST_F(SeguroPrueba, BorrarNoNecesitaLaClave) {
  // Deleting something never saved succeeds. It creates the folder but asks for no key, so signing
  // out works even while the secret store is locked.
  EXPECT_EQ(prueba::json_de(ej->llamar("seguro_borrar", {{"nombre", "sesion"}})), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(carpeta()));
  EXPECT_FALSE(fs::exists(carpeta() / ".clave"));
  EXPECT_EQ(almacen->lecturas, 0);

  ASSERT_EQ(ej->guardar("sesion", "x"), Json(nullptr));
  // Stands for the temporary file of a save cut short. Deleting leaves it alone, and reading must
  // not take it for the value.
  escribir(carpeta() / "sesion.bin.tmp", "a medio escribir");
  EXPECT_EQ(prueba::json_de(ej->llamar("seguro_borrar", {{"nombre", "sesion"}})), Json(nullptr));
  EXPECT_FALSE(fs::exists(archivo("sesion")));
  EXPECT_TRUE(fs::exists(carpeta() / "sesion.bin.tmp"));
  EXPECT_EQ(ej->leer_valor("sesion"), Json(nullptr));

  // A folder with something inside, where the value file should be, cannot be unlinked as a file.
  // That forces a real system error, which must reach the caller.
  fs::create_directories(archivo("pase") / "lleno");
  EXPECT_NE(prueba::error_de(ej->llamar("seguro_borrar", {{"nombre", "pase"}})).find("(os error "), std::string::npos);
}

// A save killed at any point leaves the previous value or the new one whole, never a broken file.
TEST_F(SeguroPrueba, GuardadoInterrumpidoDejaUnValorEntero) {
  // Direct calls only: no pool thread may hold a lock while the process forks.
  auto& app = ej->ap.app;
  auto& seguro = *ej->seguro;
  // `true` registers the call as a write, `false` further down as a read. The temporary returned
  // by `llegar` lives until the end of the full expression, so the turn is held for the whole
  // save.
  auto guardar = [&](const std::string& valor) {
    return guardar_dato(app, seguro, *seguro.orden.llegar("cola-sin-conexion", true), valor);
  };
  auto leer_valor = [&] { return leer_dato(app, seguro, *seguro.orden.llegar("cola-sin-conexion", false)); };
  // Also makes the key before the first fork. The store is in memory, so a key made inside a child
  // would die with it and the parent could not open what the child saved.
  ASSERT_TRUE(guardar("viejo"));
  // Large enough for a save to take measurable time, which gives the kill something to land in.
  constexpr std::size_t largo = 256 * 1024;
  // A whole value is 262144 equal letters followed by a number, so the first different character
  // must sit exactly at index `largo`. An empty or short text fails the size test first, so `v[0]`
  // is not reached for it.
  auto entero = [](const std::string& v) {
    return v == "viejo" || (v.size() > largo && v.find_first_not_of(v[0], 0) == largo);
  };
  std::mt19937 azar(std::random_device{}());
  // The file is kept between rounds, so a round may rightly find a value left by an earlier child.
  // That is why only the shape is checked and not the number.
  for (int vuelta = 0; vuelta < 25; ++vuelta) {
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    // The child stays in this loop until it is killed. On an error it leaves with `_exit`, which
    // skips the destructors and exit handlers that belong to the parent's test run.
    if (hijo == 0) {
      ::close(tubo[0]);
      for (int i = 0;; ++i) {
        // Letter and number both change with each save: save 27 is 262144 times "b" followed by
        // "27". A mix of two saves would therefore break the run of equal letters.
        std::string valor(largo, static_cast<char>('a' + i % 26));
        valor += std::to_string(i);
        if (!guardar(valor)) ::_exit(1);
        // One byte for each finished save; the parent times the gap between two of them.
        if (::write(tubo[1], "x", 1) != 1) ::_exit(1);
      }
    }
    ::close(tubo[1]);
    // Two saves give the length of one; the kill lands anywhere within the next.
    char c;
    // The first byte marks the end of save 0, which is when the clock can start. The second marks
    // the end of save 1, so the difference is about the length of one save.
    ASSERT_EQ(::read(tubo[0], &c, 1), 1);
    auto inicio = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(tubo[0], &c, 1), 1);
    auto una = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - inicio);
    // The `+ 1` makes the full length reachable and avoids a division by zero when the measured
    // time rounds to 0. With 800 microseconds measured, the wait is between 0 and 800.
    std::this_thread::sleep_for(std::chrono::microseconds(azar() % (una.count() + 1)));
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);
    ::close(tubo[0]);
    auto leido = leer_valor();
    // Two separate conditions: the read did not fail, and there was a value. Null would mean that
    // the interrupted save had lost the previous one.
    ASSERT_TRUE(leido && *leido) << "vuelta " << vuelta;
    EXPECT_TRUE(entero(**leido)) << "vuelta " << vuelta;
  }
  // Whatever temporary file a killed save left behind, the next save and read go through.
  ASSERT_TRUE(guardar("nuevo"));
  EXPECT_EQ(**leer_valor(), "nuevo");
}

// ---- the master key ----

TEST_F(SeguroPrueba, ClaveNuevaVaAlAlmacenDeSecretos) {
  // Asking for the status is enough to create the key; no value has to be saved first.
  EXPECT_EQ(ej->estado(), (Json{{"protegido", true}}));
  auto entrada = almacen->entrada();
  ASSERT_TRUE(entrada);
  EXPECT_EQ(entrada->size(), 64u);
  EXPECT_EQ(entrada->find_first_not_of("0123456789abcdef"), std::string::npos);
  // Anyone who can read the data folder must not find the key there.
  EXPECT_FALSE(fs::exists(carpeta() / ".clave"));
  // The text in the store and the key in use are the same 32 bytes, so another start can rebuild
  // the key from the entry alone.
  EXPECT_EQ(clave_desde_hex(*entrada), clave_en_uso());
  EXPECT_EQ(almacen->guardados, 1);
  ASSERT_EQ(ej->guardar("sesion", "v"), Json(nullptr));
  reiniciar();
  EXPECT_EQ(ej->leer_valor("sesion"), "v");
  EXPECT_FALSE(fs::exists(carpeta() / ".clave"));
}

TEST_F(SeguroPrueba, ClaveDelAlmacenConBlancosOMayusculas) {
  auto clave = clave_al_azar();
  std::string hex = hex_minusculas(clave);
  for (auto& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  almacen->poner_entrada(" " + hex + "\n");
  EXPECT_EQ(ej->estado(), (Json{{"protegido", true}}));
  EXPECT_EQ(clave_en_uso(), clave);
  // The entry is taken as it is and not written back in a tidier form.
  EXPECT_EQ(almacen->guardados, 0);
}

TEST_F(SeguroPrueba, AlmacenQueNoSirveDejaPasoAlArchivo) {
  const std::string hex(64, 'b');
  // Two of these entries are hex of the wrong length, 31 and 33 bytes. They are not a key, but
  // they may belong to someone else, so they must be left as found and the key goes to the file.
  struct Caso {
    const char* que;
    std::function<void(CredencialesFalsas&)> preparar;
    // Empty means the entry is not checked. In the case that reads back another text, one is left
    // in the map.
    std::optional<std::string> entrada_despues;
  } casos[] = {
      {"sin servicio", [](CredencialesFalsas& a) { a.falla = sin_servicio; }, std::nullopt},
      {"62 dígitos", [&](CredencialesFalsas& a) { a.poner_entrada(hex.substr(0, 62)); }, hex.substr(0, 62)},
      {"66 dígitos", [&](CredencialesFalsas& a) { a.poner_entrada(hex + "bb"); }, hex + "bb"},
      {"relee otra cosa", [](CredencialesFalsas& a) { a.releer_distinto = true; }, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    // Each case has a folder and a store of its own, so a key made by one case cannot serve the
    // next.
    prueba::CarpetaTemporal otra_casa;
    auto falso = std::make_shared<CredencialesFalsas>();
    c.preparar(*falso);
    Ejecucion e(otra_casa.ruta(), falso);
    EXPECT_EQ(e.estado(), (Json{{"protegido", false}}));
    auto archivo_clave = e.ap.app.rutas().datos_app / "seguro" / ".clave";
    auto texto = leer_o_marca(archivo_clave);
    EXPECT_EQ(texto.size(), 64u);
    // The key file holds the same 64 digits as a store entry would, and it is the key really in
    // use.
    EXPECT_EQ(clave_desde_hex(texto), obtener_clave_maestra(e.ap.app, *e.seguro)->clave);
    if (c.entrada_despues) {
      EXPECT_EQ(falso->entrada(), c.entrada_despues);
    }
    ASSERT_EQ(e.guardar("sesion", "v"), Json(nullptr));
    EXPECT_EQ(e.leer_valor("sesion"), "v");
  }
}

TEST_F(SeguroPrueba, PrimerasLlamadasAlMismoTiempoCreanUnaSolaClave) {
  std::vector<std::future<Respuesta>> respuestas;
  // Half are status calls, which need the key, and half are reads of a name never saved. They are
  // all sent before any answer is awaited, so several can find no key at the same moment.
  for (int i = 0; i < 16; ++i)
    respuestas.push_back(ej->enviar(i % 2 ? "seguro_estado" : "seguro_leer", {{"nombre", "pase"}}));
  for (auto& r : respuestas) EXPECT_TRUE(std::holds_alternative<Json>(r.get()));
  // A second write would replace the key that another call may already have used to seal a value.
  EXPECT_EQ(almacen->guardados, 1);
}

TEST_F(SeguroPrueba, ArchivoDeClaveFaltanteOCorrupto) {
  almacen->falla = sin_servicio;
  ASSERT_EQ(ej->guardar("sesion", "antes"), Json(nullptr));
  const auto primera = leer_o_marca(carpeta() / ".clave");
  ASSERT_EQ(primera.size(), 64u);
  EXPECT_EQ(primera.find('\n'), std::string::npos);

  // Three ways to be useless: too short, the right length but not hex, and empty. The second shows
  // that the digits are checked as well as the count.
  struct Caso {
    const char* que;
    std::string contenido;
  } casos[] = {{"cortado", primera.substr(0, 40)}, {"basura", std::string(64, 'z')}, {"vacío", ""}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    escribir(carpeta() / ".clave", c.contenido);
    // Needed after the file is changed, because the running launcher goes on using the key it
    // already has.
    reiniciar();
    EXPECT_EQ(ej->leer_valor("sesion"), Json(nullptr)); // sealed under a key nobody has any more
    auto nueva = leer_o_marca(carpeta() / ".clave");
    EXPECT_TRUE(clave_desde_hex(nueva));
    EXPECT_EQ(modo_de(carpeta() / ".clave"), 0600u);
    // Saved again under the new key, so the next case once more starts with a value that was
    // readable until its key file was broken.
    ASSERT_EQ(ej->guardar("sesion", "antes"), Json(nullptr));
  }

  // With the secret store back the key moves into it; a broken key file next to it changes nothing.
  almacen->falla.reset();
  reiniciar();
  ASSERT_EQ(ej->guardar("sesion", "protegido"), Json(nullptr));
  EXPECT_FALSE(fs::exists(carpeta() / ".clave"));
  // The store's key is enough by now. The unusable file is neither read as a key nor deleted or
  // rewritten.
  escribir(carpeta() / ".clave", "roto");
  reiniciar();
  EXPECT_EQ(ej->leer_valor("sesion"), "protegido");
  EXPECT_EQ(leer_o_marca(carpeta() / ".clave"), "roto");
}

TEST_F(SeguroPrueba, ClaveQueNoSePuedeEscribirNoQuedaGuardada) {
  almacen->falla = sin_servicio;
  // A folder with something in it takes the place of the key file, so writing the key fails on any
  // run, whoever the user is.
  fs::create_directories(carpeta() / ".clave" / "ocupa");
  auto error = prueba::error_de(ej->llamar("seguro_estado"));
  EXPECT_NE(error.find("(os error "), std::string::npos) << error;
  // The save has to fail too. Sealing with a key that exists only in memory would leave a value
  // that no later start could open.
  EXPECT_NE(prueba::error_de(ej->llamar("seguro_guardar", {{"nombre", "sesion"}, {"valor", "x"}})), "");
  fs::remove_all(carpeta() / ".clave");
  // Same launcher, no restart: the failed write was not remembered, so the key is made as soon as
  // the path is free.
  EXPECT_EQ(ej->estado(), (Json{{"protegido", false}}));
}

// The secret store may be there at one start and not at the next (or the other way round): a start
// with the store reads every value saved at any start before it.
TEST(SeguroOrigenDeLaClave, CambioEntreArranquesNoPierdeValores) {
  // `true` is a start with the store. In the first list, start 0 makes a file key, start 1 moves
  // it into the store, start 2 makes a new file key, and start 3 has to read values sealed under
  // both.
  for (const auto& arranques : {std::vector<bool>{false, true, false, true}, std::vector<bool>{true, false, true}}) {
    prueba::CarpetaTemporal casa;
    auto almacen = std::make_shared<CredencialesFalsas>();
    std::vector<std::string> guardados;
    for (std::size_t i = 0; i < arranques.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "arranque " << i << (arranques[i] ? " con" : " sin") << " llavero");
      almacen->falla = arranques[i] ? std::nullopt : std::optional(sin_servicio);
      Ejecucion e(casa.ruta(), almacen);
      EXPECT_EQ(e.estado(), (Json{{"protegido", arranques[i]}}));
      // Earlier values are checked only with the store present. Without it, one sealed under the
      // key in the store cannot be expected to open.
      if (arranques[i]) {
        for (const auto& nombre : guardados) EXPECT_EQ(e.leer_valor(nombre), "valor de " + nombre);
      }
      auto nombre = "dato-" + std::to_string(i);
      ASSERT_EQ(e.guardar(nombre, "valor de " + nombre), Json(nullptr));
      EXPECT_EQ(e.leer_valor(nombre), "valor de " + nombre);
      guardados.push_back(nombre);
    }
  }
}

// A secret-store entry that disagrees with the key file (set by hand, or by an older build) wins, and
// what the key file's key sealed stays readable.
TEST_F(SeguroPrueba, ClavesDistintasEnAlmacenYArchivo) {
  almacen->falla = sin_servicio;
  ASSERT_EQ(ej->guardar("pase", "del-archivo"), Json(nullptr));
  const auto archivo_clave = leer_o_marca(carpeta() / ".clave");
  auto otra = clave_al_azar();
  almacen->falla.reset();
  almacen->poner_entrada(hex_minusculas(otra));
  reiniciar();
  EXPECT_EQ(ej->estado(), (Json{{"protegido", true}}));
  // The key in use is now the store's, which cannot open this file. The value is still readable
  // because the key from `.clave` is tried too.
  EXPECT_EQ(ej->leer_valor("pase"), "del-archivo");
  ASSERT_EQ(ej->guardar("sesion", "nueva"), Json(nullptr));
  // New values are sealed under the store's key and not the file's.
  EXPECT_EQ(abrir_con(otra, leer_o_marca(archivo("sesion"))), "nueva");
  // The file must stay: its key is the only one that opens "pase".
  EXPECT_EQ(leer_o_marca(carpeta() / ".clave"), archivo_clave);
}

// Where the key is kept for each answer of the secret store, and what a locked or silent store does to
// the values already on disk: nothing, until it answers.
TEST(SeguroDondeEstaLaClave, SegunRespondaElLlavero) {
  // `OtraEnLlavero` is a store whose key did not seal the value on disk, with no key file to fall
  // back on.
  enum class Antes { Nada, EnLlavero, EnArchivo, OtraEnLlavero };
  const Json espera = {{"protegido", false}, {"esperando", true}};
  // Kept as `Json` so that one field of the table can hold a text, null or the text of a failure.
  const Json en_espera = std::string(texto_llavero_en_espera);
  // Compare the two rows where the store refuses to save. With a key file already there, that key
  // stays in use and saves go through; with no key at all, the launcher waits, because falling
  // back to a plain file would be decided by a prompt someone closed. Where nothing is stored, a
  // read gives null even while waiting, since there is nothing to decrypt.
  struct Caso {
    const char* que;
    Antes antes;                // what an earlier start left: key and the value "sesion" sealed under it
    std::optional<Error> falla; // how the store answers at this start
    bool rechaza_guardar;
    Json estado;
    Json leido;          // "sesion": the text, null, or the failure's text
    bool archivo_clave;  // `.clave` is there afterwards
    bool guarda;         // a save goes through
    Json leido_despues;  // "sesion" once the store answers normally
    // The rows without a service stay unprotected here even though the store answers by then: a
    // retry only settles a lookup that was left waiting, and does not move a key already in use.
    Json estado_despues; // and the status then
  } casos[] = {
      {"sin servicio",
       Antes::Nada,
       sin_servicio,
       false,
       {{"protegido", false}},
       nullptr,
       true,
       true,
       nullptr,
       {{"protegido", false}}},
      {"sin servicio, clave ya en el archivo",
       Antes::EnArchivo,
       sin_servicio,
       false,
       {{"protegido", false}},
       "guardada",
       true,
       true,
       "guardada",
       {{"protegido", false}}},
      {"llavero que responde",
       Antes::Nada,
       std::nullopt,
       false,
       {{"protegido", true}},
       nullptr,
       false,
       true,
       nullptr,
       {{"protegido", true}}},
      {"llavero que responde, con su clave",
       Antes::EnLlavero,
       std::nullopt,
       false,
       {{"protegido", true}},
       "guardada",
       false,
       true,
       "guardada",
       {{"protegido", true}}},
      {"la clave del archivo pasa al llavero",
       Antes::EnArchivo,
       std::nullopt,
       false,
       {{"protegido", true}},
       "guardada",
       false,
       true,
       "guardada",
       {{"protegido", true}}},
      {"el llavero no confirma el paso: el archivo queda",
       Antes::EnArchivo,
       std::nullopt,
       true,
       {{"protegido", false}},
       "guardada",
       true,
       true,
       "guardada",
       {{"protegido", false}}},
      {"bloqueado con valores",
       Antes::EnLlavero,
       bloqueado,
       false,
       espera,
       en_espera,
       false,
       false,
       "guardada",
       {{"protegido", true}}},
      {"lento con valores",
       Antes::EnLlavero,
       sin_tiempo,
       false,
       espera,
       en_espera,
       false,
       false,
       "guardada",
       {{"protegido", true}}},
      {"bloqueado sin nada guardado",
       Antes::Nada,
       bloqueado,
       false,
       espera,
       nullptr,
       false,
       false,
       nullptr,
       {{"protegido", true}}},
      {"sin entrada y no deja guardar",
       Antes::Nada,
       std::nullopt,
       true,
       espera,
       nullptr,
       false,
       false,
       nullptr,
       {{"protegido", true}}},
      {"el llavero da otra clave",
       Antes::OtraEnLlavero,
       std::nullopt,
       false,
       {{"protegido", true}},
       nullptr,
       false,
       true,
       nullptr,
       {{"protegido", true}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    prueba::CarpetaTemporal casa;
    auto almacen = std::make_shared<CredencialesFalsas>();
    Ejecucion e(casa.ruta(), almacen);
    const auto carpeta = e.ap.app.rutas().datos_app / "seguro";
    const auto clave_archivo = carpeta / ".clave";
    const auto sesion = carpeta / "sesion.bin";
    const auto vieja = clave_al_azar();
    std::optional<std::string> sellada;
    if (c.antes != Antes::Nada) {
      fs::create_directories(carpeta);
      sellada = sellar_con(vieja, "guardada");
      escribir(sesion, *sellada);
    }
    if (c.antes == Antes::EnLlavero) almacen->poner_entrada(hex_minusculas(vieja));
    if (c.antes == Antes::EnArchivo) escribir(clave_archivo, hex_minusculas(vieja));
    if (c.antes == Antes::OtraEnLlavero) almacen->poner_entrada(hex_minusculas(clave_al_azar()));
    const auto entrada_antes = almacen->entrada();
    almacen->falla = c.falla;
    almacen->rechaza_guardar = c.rechaza_guardar;

    EXPECT_EQ(e.estado(), c.estado);
    auto leido = e.llamar("seguro_leer", {{"nombre", "sesion"}});
    // Turns the answer into one `Json`, either the value or the failure's text, to match `leido`
    // in the table.
    EXPECT_EQ(std::holds_alternative<Json>(leido) ? prueba::json_de(leido) : Json(prueba::error_de(leido)), c.leido);
    EXPECT_EQ(fs::exists(clave_archivo), c.archivo_clave);
    // Reading never touches a value, whatever the store answered.
    if (sellada) {
      EXPECT_EQ(leer_o_marca(sesion), *sellada);
    }
    // Saved under another name, so the bytes of "sesion" can still be compared with the original
    // at the end.
    auto guardado = e.llamar("seguro_guardar", {{"nombre", "pase"}, {"valor", "nuevo"}});
    EXPECT_EQ(std::holds_alternative<Json>(guardado), c.guarda);
    EXPECT_EQ(fs::exists(carpeta / "pase.bin"), c.guarda);
    if (!c.guarda) {
      EXPECT_EQ(prueba::error_de(guardado), texto_llavero_en_espera);
      EXPECT_EQ(almacen->entrada(), entrada_antes); // no key was made while the store did not answer
    }
    // The key in use is where the status says it is, and only there.
    auto en_uso = obtener_clave_maestra(e.ap.app, *e.seguro);
    // A failed result, as when the key is still awaited, takes neither branch.
    if (en_uso && en_uso->protegido) {
      EXPECT_EQ(clave_desde_hex(almacen->entrada().value_or("")), en_uso->clave);
    } else if (en_uso) {
      EXPECT_EQ(clave_desde_hex(leer_o_marca(clave_archivo)), en_uso->clave);
    }

    // The store is back, but an unanswered lookup stays the answer, without asking again, until the
    // user tries again.
    almacen->falla.reset();
    almacen->rechaza_guardar = false;
    // Taken after the store has recovered, so any rise means that the status call asked again by
    // itself.
    const auto lecturas = almacen->lecturas;
    EXPECT_EQ(e.estado(), c.estado);
    EXPECT_EQ(almacen->lecturas, lecturas);
    EXPECT_EQ(prueba::json_de(e.llamar("seguro_reintentar")), c.estado_despues);
    EXPECT_EQ(e.leer_valor("sesion"), c.leido_despues);
    EXPECT_EQ(e.estado(), c.estado_despues);
    if (c.antes == Antes::OtraEnLlavero) {
      // The key found in the store is kept although it opens nothing here; it may be the right one
      // for other data.
      EXPECT_EQ(almacen->entrada(), entrada_antes);
    }
    if (sellada) {
      EXPECT_EQ(leer_o_marca(sesion), *sellada);
    }
  }
}

// ---- order of calls on one name ----

TEST(SeguroOrden, EscrituraAnteriorNoDeshaceUnaPosterior) {
  OrdenNombres orden;
  std::vector<std::string> hechas;
  auto anotar = [&](std::string que) {
    // `que` is copied because the closure outlives the call that made it; `hechas` is shared so
    // that all closures write to one list.
    return [&hechas, que] {
      hechas.push_back(que);
      return Hecho{};
    };
  };
  auto guardar = orden.llegar("sesion", true);
  auto borrar = orden.llegar("sesion", true);
  auto otro_nombre = orden.llegar("pase", true);
  // The later arrival runs first, then the earlier one. `guardar` still reports success, but its
  // function is not called, so "guardar" is missing from the list. "pase" is unaffected because
  // order is kept for each name apart.
  ASSERT_TRUE(orden.escribir(*borrar, anotar("borrar")));
  ASSERT_TRUE(orden.escribir(*guardar, anotar("guardar")));
  ASSERT_TRUE(orden.escribir(*otro_nombre, anotar("pase")));
  EXPECT_EQ(hechas, (std::vector<std::string>{"borrar", "pase"}));

  // A write that failed took no effect: the earlier one still applies.
  auto primero = orden.llegar("reloj", true);
  auto fallido = orden.llegar("reloj", true);
  EXPECT_FALSE(orden.escribir(*fallido, [] { return Hecho(fallo("disco lleno")); }));
  ASSERT_TRUE(orden.escribir(*primero, anotar("reloj")));
  EXPECT_EQ(hechas.back(), "reloj");
}

TEST(SeguroOrden, LecturaEsperaLasEscriturasAnteriores) {
  OrdenNombres orden;
  // The read waits for `escritura`, which arrived before it, and not for `posterior`, which
  // arrived after. `posterior` is still held when the wait ends, which proves the difference.
  auto escritura = orden.llegar("sesion", true);
  auto lectura = orden.llegar("sesion", false);
  auto posterior = orden.llegar("sesion", true);
  auto otra = orden.llegar("pase", false);
  orden.esperar_escrituras_previas(*otra); // another name does not wait
  auto espera = std::async(std::launch::async, [&] { orden.esperar_escrituras_previas(*lectura); });
  // A timeout is the expected result here: the read is still blocked. The five seconds further
  // down are only an upper limit, not a delay.
  EXPECT_EQ(espera.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  escritura.reset(); // a call dropped without running lets go of its turn as well
  EXPECT_EQ(espera.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A sign-out (delete on the UI thread) arriving while an earlier save still waits for the key.
TEST_F(SeguroPrueba, BorradoNoLoDeshaceUnGuardadoEnCurso) {
  ASSERT_EQ(ej->guardar("sesion", "vieja"), Json(nullptr));
  reiniciar(); // no key cached: the next save has to ask the secret store
  std::promise<void> soltar;
  auto soltado = soltar.get_future().share();
  std::promise<void> llego;
  // Only the first lookup is held up. `exchange` returns the old value, so later lookups leave at
  // once and the promise is not set a second time, which would throw.
  std::atomic<bool> primera{true};
  almacen->antes_de_leer = [&, soltado] {
    if (!primera.exchange(false)) return;
    llego.set_value();
    soltado.wait();
  };
  auto guardado = ej->enviar("seguro_guardar", {{"nombre", "sesion"}, {"valor", "renovada"}});
  // Waits until the save is inside the store lookup. It has taken its turn by then, so the delete
  // below certainly arrives after it.
  llego.get_future().wait();
  // Has to finish while the save is still blocked; if it waited for the save, the test would hang
  // here, because `soltar` is set only later.
  EXPECT_EQ(prueba::json_de(ej->llamar("seguro_borrar", {{"nombre", "sesion"}})), Json(nullptr));
  // Sent while the save is pending. It must wait for that save to settle and then find nothing,
  // since the delete came later.
  auto lectura = ej->enviar("seguro_leer", {{"nombre", "sesion"}});
  soltar.set_value();
  // The save answers as done although its write was skipped: a later delete had already taken
  // effect.
  EXPECT_EQ(prueba::json_de(guardado.get()), Json(nullptr));
  EXPECT_EQ(prueba::json_de(lectura.get()), Json(nullptr));
  EXPECT_FALSE(fs::exists(archivo("sesion")));

  // The delete holds back only what arrived before it; a new save works as usual.
  ASSERT_EQ(ej->guardar("sesion", "otra-vez"), Json(nullptr));
  EXPECT_EQ(ej->leer_valor("sesion"), "otra-vez");
}

TEST_F(SeguroPrueba, GuardadosSimultaneosDejanElUltimo) {
  for (int vuelta = 0; vuelta < 5; ++vuelta) {
    std::vector<std::future<Respuesta>> respuestas;
    // All are sent from this thread, so arrival order is the order of `i`, whatever order they run
    // in. In round 2 the values go from 200 to 223, and the read sent last must give "223".
    for (int i = 0; i < 24; ++i)
      respuestas.push_back(
          ej->enviar("seguro_guardar", {{"nombre", "reloj"}, {"valor", std::to_string(vuelta * 100 + i)}}));
    auto lectura = ej->enviar("seguro_leer", {{"nombre", "reloj"}});
    for (auto& r : respuestas) EXPECT_EQ(prueba::json_de(r.get()), Json(nullptr));
    EXPECT_EQ(prueba::json_de(lectura.get()), std::to_string(vuelta * 100 + 23));
  }
  // No temporary file may be left once every save has been answered.
  for (const auto& e : fs::directory_iterator(carpeta()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// ---- against a real Secret Service ----

bool hay_programa(const char* nombre) {
  // The name goes into the shell line as it is, so pass plain program names only. `command -v`
  // looks the program up without running it.
  std::string orden = std::string("command -v ") + nombre + " >/dev/null 2>&1";
  return std::system(orden.c_str()) == 0;
}

// The text must not contain a single quote, which would end the quoting early. The scripts passed
// through here use double quotes for that reason.
std::string entre_comillas(const std::string& s) { return "'" + s + "'"; }

// No session bus at all is a desktop without a secret store: the key file serves.
TEST(SeguroLlaveroReal, SinBusDeSesionLaClaveVaAlArchivo) {
  prueba::CarpetaTemporal casa;
  const char* antes = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because `setenv` may invalidate the pointer that `getenv` returned.
  std::optional<std::string> direccion = antes ? std::optional<std::string>(antes) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (casa / "no-hay-bus").string()).c_str(), 1);
  auto sin_bus = plataforma::credenciales_del_sistema(std::chrono::seconds(5));
  // Both results are kept and asserted only after the variable is restored. A failing ASSERT
  // leaves the function at once and would otherwise leave the wrong bus address for later tests.
  auto leido = sin_bus->leer(servicio_credencial, cuenta_credencial);
  auto guardado = sin_bus->guardar(servicio_credencial, cuenta_credencial, std::string(64, 'a'));
  {
    Ejecucion e(casa.ruta(), std::move(sin_bus));
    EXPECT_EQ(e.estado(), (Json{{"protegido", false}}));
    EXPECT_TRUE(clave_desde_hex(leer_o_marca(e.ap.app.rutas().datos_app / "seguro" / ".clave")));
  }
  if (direccion) ::setenv("DBUS_SESSION_BUS_ADDRESS", direccion->c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_FALSE(leido);
  EXPECT_EQ(leido.error().clase, Clase::Ausente) << leido.error().texto;
  ASSERT_FALSE(guardado);
  EXPECT_EQ(guardado.error().clase, Clase::Ausente) << guardado.error().texto;
}

// Runs itself again inside a private D-Bus session with an unlocked gnome-keyring.
TEST(SeguroLlaveroReal, ClaveEnElServicioDeSecretos) {
  // Set only in the command line built further down, so this branch runs inside the private
  // session.
  if (std::getenv("VELQUORA_LLAVERO_REAL")) {
    prueba::CarpetaTemporal casa;
    std::shared_ptr<plataforma::Credenciales> llavero = plataforma::credenciales_del_sistema(std::chrono::seconds(20));
    std::string hex;
    {
      Ejecucion e(casa.ruta(), llavero);
      ASSERT_EQ(e.estado(), (Json{{"protegido", true}}));
      ASSERT_EQ(e.guardar("sesion", "en el llavero"), Json(nullptr));
      auto entrada = llavero->leer(servicio_credencial, cuenta_credencial);
      ASSERT_TRUE(entrada && *entrada) << (entrada ? "sin entrada" : entrada.error().texto);
      hex = **entrada;
      EXPECT_EQ(clave_desde_hex(hex), obtener_clave_maestra(e.ap.app, *e.seguro)->clave);
    }
    // A new store object as well as a new launcher, so the key has to come from the keyring
    // service and not from anything kept in this process.
    Ejecucion otra(casa.ruta(), plataforma::credenciales_del_sistema(std::chrono::seconds(20)));
    EXPECT_EQ(otra.leer_valor("sesion"), "en el llavero");
    EXPECT_EQ(otra.estado(), (Json{{"protegido", true}}));
    EXPECT_EQ(**llavero->leer(servicio_credencial, cuenta_credencial), hex);
    auto ninguna = llavero->leer("Velquora Games", "otra-cuenta");
    ASSERT_TRUE(ninguna) << ninguna.error().texto;
    // An unknown account is an answer without an entry, not a failure.
    EXPECT_FALSE(*ninguna);

    // Locked, with nobody to answer the unlock prompt: the entry is not taken for missing, no key is
    // made anywhere, and the value waits for the keyring.
    const auto carpeta = otra.ap.app.rutas().datos_app / "seguro";
    const auto sellada = leer_o_marca(carpeta / "sesion.bin");
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                          "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/aliases/default "
                          ">/dev/null"),
              0);
    auto cerrado =
        std::shared_ptr<plataforma::Credenciales>(plataforma::credenciales_del_sistema(std::chrono::seconds(5)));
    auto leido_cerrado = cerrado->leer(servicio_credencial, cuenta_credencial);
    // An empty answer here would be the worst result: it would read as "no key yet", and a new key
    // would be made beside values sealed under the old one.
    ASSERT_FALSE(leido_cerrado) << "leyó " << (*leido_cerrado ? **leido_cerrado : "nada");
    EXPECT_EQ(leido_cerrado.error().clase, Clase::Espera) << leido_cerrado.error().texto;
    {
      Ejecucion bloqueada(casa.ruta(), cerrado);
      EXPECT_EQ(bloqueada.estado(), (Json{{"protegido", false}, {"esperando", true}}));
      EXPECT_EQ(prueba::error_de(bloqueada.llamar("seguro_leer", {{"nombre", "sesion"}})), texto_llavero_en_espera);
      EXPECT_FALSE(fs::exists(carpeta / ".clave"));
      EXPECT_EQ(leer_o_marca(carpeta / "sesion.bin"), sellada);
    }

    // A service that stops answering is given up on after the time limit, and waited for as well.
    const char* pid_llavero = std::getenv("VELQUORA_LLAVERO_PID");
    ASSERT_NE(pid_llavero, nullptr);
    pid_t demonio = std::atoi(pid_llavero);
    // A stopped process keeps its name on the bus but answers nothing, which is different from a
    // service that is not there.
    ASSERT_EQ(::kill(demonio, SIGSTOP), 0);
    auto colgado =
        std::shared_ptr<plataforma::Credenciales>(plataforma::credenciales_del_sistema(std::chrono::milliseconds(300)));
    auto leido_colgado = colgado->leer(servicio_credencial, cuenta_credencial);
    // EXPECT and not ASSERT: leaving the function here would skip the SIGCONT below and leave the
    // daemon stopped.
    EXPECT_FALSE(leido_colgado);
    if (!leido_colgado) {
      EXPECT_EQ(leido_colgado.error().clase, Clase::Espera) << leido_colgado.error().texto;
    }
    // An empty folder, so the waiting status does not depend on having something stored.
    prueba::CarpetaTemporal otra_casa;
    Ejecucion sin_respuesta(otra_casa.ruta(), colgado);
    EXPECT_EQ(sin_respuesta.estado(), (Json{{"protegido", false}, {"esperando", true}}));
    EXPECT_FALSE(fs::exists(sin_respuesta.ap.app.rutas().datos_app / "seguro" / ".clave"));
    ::kill(demonio, SIGCONT);
    return;
  }
  if (!hay_programa("gnome-keyring-daemon") || !hay_programa("dbus-run-session"))
    GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is not installed";
  prueba::CarpetaTemporal casa;
  fs::create_directories(casa / "run");
  // The runtime folder has to be accessible to its owner only.
  fs::permissions(casa / "run", fs::perms::owner_all, fs::perm_options::replace);
  // Resolved here because inside the shell `/proc/self` would be another process.
  auto yo = fs::read_symlink("/proc/self/exe").string();
  auto registro = casa / "salida.txt";
  // The keyring runs in the foreground so the inner run knows its process; it ends with the session.
  const std::string guion = R"(
    printf prueba | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    llavero=$!
    for i in $(seq 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
      sleep 0.1
    done
    VELQUORA_LLAVERO_PID=$llavero "$0" --gtest_filter=SeguroLlaveroReal.ClaveEnElServicioDeSecretos
    r=$?; kill $llavero 2>/dev/null; exit $r)";
  // Without a display the unlock prompt cannot show, as on a machine nobody sits at.
  std::string orden =
      "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY HOME=" + entre_comillas(casa.ruta().string()) +
      " XDG_DATA_HOME=" + entre_comillas((casa / "datos").string()) +
      " XDG_RUNTIME_DIR=" + entre_comillas((casa / "run").string()) +
      " VELQUORA_LLAVERO_REAL=1 timeout 120 dbus-run-session -- sh -c " + entre_comillas(guion) + " " +
      entre_comillas(yo) + " >" + entre_comillas(registro.string()) + " 2>&1";
  // HOME and the XDG folders point into the temporary folder, so the user's own keyring is not
  // touched. The whole session is cut off after 120 seconds, which then shows as a failed exit
  // status.
  int estado = std::system(orden.c_str());
  auto salida = leer_o_marca(registro);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << salida;
  // The exit status alone is not enough: a filter that matches no test, or a skipped test, also
  // ends with 0. This line appears only if the one test ran and passed.
  EXPECT_NE(salida.find("[  PASSED  ] 1 test"), std::string::npos) << salida;
}

// The path is checked as written because the script below starts Python by that same path and not
// through PATH.
bool hay_llavero_falso() { return hay_programa("dbus-run-session") && fs::exists("/usr/bin/python3"); }

// Runs the test `SeguroLlaveroBloqueado.<nombre_prueba>` again inside a private D-Bus session served by the tests'
// small Secret Service (llavero_falso.py), its prompts answering as the word first written in the file
// VELQUORA_LLAVERO_FALSO names. VELQUORA_LLAVERO_AVISOS names the file of prompts shown and
// VELQUORA_LLAVERO_CLAVE is the entry's secret, a master key in hex.
void correr_con_llavero_falso(const std::string& nombre_prueba, const std::string& modo_inicial) {
  prueba::CarpetaTemporal casa;
  const auto modo = casa / "modo", avisos = casa / "avisos", registro = casa / "salida.txt";
  escribir(modo, modo_inicial);
  escribir(avisos, "");
  // One random key for each run, handed to the service as its entry and to the inner test through
  // the environment, so the test can seal a value that only the keyring's key opens.
  const auto hex = hex_minusculas(clave_al_azar());
  const auto servicio = std::string(prueba::raiz_proyecto) + "/tests/unit/seguridad/llavero_falso.py";
  auto yo = fs::read_symlink("/proc/self/exe").string();
  const std::string guion = R"(
    /usr/bin/python3 "$1" "$2" "$3" "$4" &
    servicio=$!
    for i in $(seq 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
      sleep 0.1
    done
    "$0" --gtest_filter="SeguroLlaveroBloqueado.$5"
    r=$?; kill $servicio 2>/dev/null; exit $r)";
  // `sh -c` takes the words after the script as $0, $1 and so on: the test binary, the service
  // script, the mode file, the prompts file, the key and the test's name. Changing their order
  // means changing the script too.
  std::string orden = "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + entre_comillas(casa.ruta().string()) +
                      " VELQUORA_LLAVERO_FALSO=" + entre_comillas(modo.string()) +
                      " VELQUORA_LLAVERO_AVISOS=" + entre_comillas(avisos.string()) + " VELQUORA_LLAVERO_CLAVE=" + hex +
                      " timeout 120 dbus-run-session -- sh -c " + entre_comillas(guion) + " " + entre_comillas(yo) +
                      " " + entre_comillas(servicio) + " " + entre_comillas(modo.string()) + " " +
                      entre_comillas(avisos.string()) + " " + hex + " " + nombre_prueba + " >" +
                      entre_comillas(registro.string()) + " 2>&1";
  int estado = std::system(orden.c_str());
  auto salida = leer_o_marca(registro);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << salida;
  EXPECT_NE(salida.find("[  PASSED  ] 1 test"), std::string::npos) << salida;
}

// A keyring nobody unlocks, served by a small Secret Service of the tests: the first lookup shows one
// unlock prompt, and every call after it answers at once, without a new prompt, until the user asks to
// try again; the master key never lands in a plain file meanwhile.
TEST(SeguroLlaveroBloqueado, UnAvisoPorDecisionYNadaEnClaro) {
  if (const char* modo = std::getenv("VELQUORA_LLAVERO_FALSO")) {
    // Kept as a path because the test rewrites this file later to change how the next prompt is
    // answered.
    const fs::path archivo_modo = modo;
    const fs::path avisos = std::getenv("VELQUORA_LLAVERO_AVISOS");
    const std::string hex = std::getenv("VELQUORA_LLAVERO_CLAVE");
    // The service adds one line for each prompt shown, so counting line ends counts prompts.
    auto contar = [&] {
      auto texto = leer_archivo(avisos).value_or("");
      return std::count(texto.begin(), texto.end(), '\n');
    };
    prueba::CarpetaTemporal casa;
    // The limit is short because several steps below have to run into it.
    std::shared_ptr<plataforma::Credenciales> llavero =
        plataforma::credenciales_del_sistema(std::chrono::milliseconds(1500));
    Ejecucion e(casa.ruta(), llavero);
    const auto carpeta = e.ap.app.rutas().datos_app / "seguro";
    fs::create_directories(carpeta);
    const auto sellada = sellar_con(*clave_desde_hex(hex), "la sesión");
    escribir(carpeta / "sesion.bin", sellada);
    const Json en_espera = std::string(texto_llavero_en_espera);
    const Json esperando = {{"protegido", false}, {"esperando", true}};
    // Takes the future by reference and empties it, so each one can be passed in once.
    auto respuesta = [](std::future<Respuesta>& f) {
      auto r = f.get();
      return std::holds_alternative<Json>(r) ? prueba::json_de(r) : Json(prueba::error_de(r));
    };

    // Three calls at once: one prompt, and all three answer once it is given up on.
    std::vector<std::future<Respuesta>> tres;
    for (int i = 0; i < 3; ++i) tres.push_back(e.enviar("seguro_leer", {{"nombre", "sesion"}}));
    for (auto& f : tres) EXPECT_EQ(respuesta(f), en_espera);
    // Three waiting calls share a single lookup. One prompt each would put three dialogs in front
    // of the user.
    EXPECT_EQ(contar(), 1);

    // Nothing stored needs no key; a save and the status answer what is remembered, with no prompt.
    EXPECT_EQ(e.leer_valor("confianza"), Json(nullptr));
    EXPECT_EQ(prueba::error_de(e.llamar("seguro_guardar", {{"nombre", "sesion"}, {"valor", "otra"}})),
              texto_llavero_en_espera);
    EXPECT_EQ(e.estado(), esperando);
    EXPECT_EQ(contar(), 1);

    // A double click on "try again": one more prompt.
    auto r1 = e.enviar("seguro_reintentar", Json::object());
    auto r2 = e.enviar("seguro_reintentar", Json::object());
    EXPECT_EQ(respuesta(r1), esperando);
    EXPECT_EQ(respuesta(r2), esperando);
    // One more than before, not two: the second retry takes the result of the first.
    EXPECT_EQ(contar(), 2);

    // Refused by the user: remembered as well.
    escribir(archivo_modo, "rechaza");
    EXPECT_EQ(prueba::json_de(e.llamar("seguro_reintentar")), esperando);
    EXPECT_EQ(prueba::error_de(e.llamar("seguro_leer", {{"nombre", "sesion"}})), texto_llavero_en_espera);
    EXPECT_EQ(contar(), 3);
    EXPECT_FALSE(fs::exists(carpeta / ".clave"));
    EXPECT_EQ(leer_o_marca(carpeta / "sesion.bin"), sellada);

    // Unlocked at the next try: the key is the keyring's, and the value reads.
    escribir(archivo_modo, "abre");
    EXPECT_EQ(prueba::json_de(e.llamar("seguro_reintentar")), (Json{{"protegido", true}}));
    EXPECT_EQ(e.leer_valor("sesion"), "la sesión");
    // One prompt each for the first lookup, the double click, the refusal and the unlock: 4. The
    // reads, saves and status calls in between added none.
    EXPECT_EQ(contar(), 4);
    EXPECT_FALSE(fs::exists(carpeta / ".clave"));
    return;
  }
  if (!hay_llavero_falso()) GTEST_SKIP() << "dbus-run-session or /usr/bin/python3 is not installed";
  // "calla" is the starting mode: the prompt gets no answer, so the first lookups end at the time
  // limit.
  correr_con_llavero_falso("UnAvisoPorDecisionYNadaEnClaro", "calla");
}

// A service that goes away while its unlock prompt is up (gnome-keyring 42 aborts when the lookup gives up
// and dismisses the prompt) gave no answer; the desktop still has a keyring. No key file is made beside
// the keyring's key, and the saved session waits for the keyring.
TEST(SeguroLlaveroBloqueado, ServicioQueSeVaAlDescartarElAvisoNoEsFaltaDeLlavero) {
  if (std::getenv("VELQUORA_LLAVERO_FALSO")) {
    const auto hex = std::string(std::getenv("VELQUORA_LLAVERO_CLAVE"));
    prueba::CarpetaTemporal casa;
    Ejecucion e(casa.ruta(), plataforma::credenciales_del_sistema(std::chrono::milliseconds(1500)));
    const auto carpeta = e.ap.app.rutas().datos_app / "seguro";
    fs::create_directories(carpeta);
    const auto sellada = sellar_con(*clave_desde_hex(hex), "la sesión");
    escribir(carpeta / "sesion.bin", sellada);

    EXPECT_EQ(prueba::error_de(e.llamar("seguro_leer", {{"nombre", "sesion"}})), texto_llavero_en_espera);
    EXPECT_EQ(leer_o_marca(std::getenv("VELQUORA_LLAVERO_AVISOS")), "aviso\n");
    // The status of the pipeline is grep's, so non-zero means that nobody owns the service's name
    // any more. The checks after it therefore run with the service really gone.
    EXPECT_NE(std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                          "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true"),
              0)
        << "the service should have ended with its prompt";
    // Asked now, the bus would look like a desktop with no keyring, which would allow a key file.
    // The remembered answer of the first lookup has to hold.
    EXPECT_EQ(e.estado(), (Json{{"protegido", false}, {"esperando", true}}));
    EXPECT_FALSE(fs::exists(carpeta / ".clave"));
    EXPECT_EQ(leer_o_marca(carpeta / "sesion.bin"), sellada);
    return;
  }
  if (!hay_llavero_falso()) GTEST_SKIP() << "dbus-run-session or /usr/bin/python3 is not installed";
  correr_con_llavero_falso("ServicioQueSeVaAlDescartarElAvisoNoEsFaltaDeLlavero", "muere");
}

} // namespace
