/*
 * Drives the launcher's local HTTP channel from both ends: raw requests arrive as a game would
 * send them, and a scripted page answers the events they cause. A request passes the channel's own
 * checks, becomes an event with an id, and waits until canal_responder brings the answer for that
 * id or the time runs out. The fixture starts the channel on a real port with one session open.
 * Later tests cover the discovery file, requests to play a game, the check that a program lies in
 * a folder, and real processes that ask to be attached.
 */
#include "app_prueba.h"
#include "juegos/canal.h"
#include "core/archivos.h"
#include "http_prueba.h"
#include "juegos/instalados.h"
#include "juegos/lanzamiento.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so the started game
// inherits the test's environment.
extern char** environ;

using namespace vq;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The page as the channel sees it: every channel event may get an answer through `canal_responder`.
class AnfitrionPagina : public prueba::AnfitrionPrueba {
public:
  // Read and replaced under mutex_pagina, because events may come from the channel's threads while
  // the test sets a new handler.
  std::function<void(std::string_view, const Json&)> pagina;
  // The event is recorded first, then the handler is copied under the lock and called after the
  // lock is released. Holding it during the call would make one slow handler block other events
  // and contestar. The handler runs on the emitting thread, so an answer can reach canal_responder
  // before emitir returns.
  void emitir(std::string_view evento, const Json& carga) override {
    prueba::AnfitrionPrueba::emitir(evento, carga);
    std::function<void(std::string_view, const Json&)> f;
    {
      std::lock_guard b(mutex_pagina);
      f = pagina;
    }
    if (f) f(evento, carga);
  }
  // An event already being handled keeps the copy it took, so the old handler may still be running
  // when this returns.
  void contestar(std::function<void(std::string_view, const Json&)> f) {
    std::lock_guard b(mutex_pagina);
    pagina = std::move(f);
  }
  std::mutex mutex_pagina;
};

// The lookup knows HOME and nothing else, so the user's real environment cannot lead the paths out
// of the temporary folder.
Rutas rutas_en(const fs::path& carpeta) {
  return Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games", [carpeta](const char* n) {
    return std::string(n) == "HOME" ? std::optional<std::string>(carpeta.string()) : std::nullopt;
  });
}

// Fills in the three fields these tests rely on and leaves the rest at their defaults.
InstalledGame instalado(const std::string& id, const fs::path& carpeta, const fs::path& exe) {
  InstalledGame g;
  g.gameId = id;
  g.installDir = carpeta.string();
  g.exePath = exe.string();
  return g;
}

// Expected error body. Bodies are compared as text, so the order of the keys, error before
// message, matters.
std::string error(std::string_view codigo, std::string_view mensaje) {
  return volcar(Json{{"error", codigo}, {"message", mensaje}});
}

// Runs a whole application around the channel. Member order matters: app is built from carpeta and
// anfitrion, so both must be declared before it, and they are destroyed after it. Tests then use
// puerto and token, which SetUp obtains from the running channel.
class CanalLocal : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  AnfitrionPagina anfitrion;
  Aplicacion app{prueba::configuracion_prueba(), rutas_en(carpeta.ruta()), anfitrion};
  TablaComandos tabla;
  std::uint16_t puerto = 0;
  std::string token;

  // The services must exist before canal_iniciar, and the address exists only once the channel has
  // started, so the port and the session come last.
  void SetUp() override {
    iniciar_lanzamiento(app);
    iniciar_carpetas_juegos(app);
    iniciar_canal(app);
    registrar_canal(tabla);
    // Short waits keep tests in which the page never answers quick; tests that measure or need
    // longer waits set their own.
    canal().espera_logro = milliseconds(400);
    canal().espera_adjuntar = milliseconds(400);
    canal_iniciar(app);
    auto url = canal().url_local().value();
    puerto = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    token = canal_registrar_sesion(canal(), "juego-a").value()->token;
  }
  // Stops the application while the host and the folder it uses still exist.
  void TearDown() override { app.terminar(); }

  Canal& canal() { return *app.estado<Canal>(); }

  // Sends the page's answer through the real command and blocks until the command replies. A
  // failure comes back as its text in a JSON string, so a caller can compare it directly with null
  // or a message.
  Json responder(const Json& args) {
    std::promise<Respuesta> p;
    despachar_comando(tabla, Llamada{"canal_responder", args}, Respondedor([&](Respuesta r) { p.set_value(r); }), app);
    auto r = p.get_future().get();
    return std::holds_alternative<Json>(r) ? std::get<Json>(r) : Json(std::get<Error>(r).texto);
  }

  // The page answers every channel event with this status and body.
  void pagina_contesta(int estado, std::string cuerpo) {
    // The status and body are captured by value because the handler outlives this call.
    anfitrion.contestar([this, estado, cuerpo](std::string_view evento, const Json& carga) {
      if (evento == "canal-logro" || evento == "canal-adjuntar")
        responder(Json{{"id", carga["id"]}, {"estado", estado}, {"cuerpo", cuerpo}});
    });
  }

  prueba::RespuestaHttp logro(const std::string& cuerpo, const std::string& con_token) {
    return prueba::http_crudo(puerto, prueba::post(puerto, "/v1/logro", con_token, cuerpo));
  }
};

// One row per request, with the exact status and body. The page would answer 201 to anything that
// reaches it, so any other status comes from the channel's own checks.
TEST_F(CanalLocal, TablaDeRutas) {
  pagina_contesta(201, R"({"ok":true})");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(puerto) + "\r\n";
  const std::string clave = canal().clave();
  // Carries a valid codigo, pid and slug in more than 20000 bytes. The expected 400 therefore
  // comes from the size of the body and not from a missing field.
  const std::string relleno = R"({"codigo":"a","pid":1,"slug":"x","relleno":")" + std::string(20000, 'z') + "\"}";
  // Unlike post, writes just the headers given plus the length. That lets a case leave out Host,
  // repeat Authorization or change its letter case.
  auto con_cabeceras = [&](const std::string& cabeceras, const std::string& cuerpo) {
    return "POST /v1/logro HTTP/1.1\r\n" + cabeceras + "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" +
           cuerpo;
  };
  struct Caso {
    std::string nombre;
    std::string pedido;
    int estado;
    std::string cuerpo;
  };
  const std::string codigo_a = R"({"codigo":"a"})";
  const std::string ok = R"({"ok":true})";
  const std::string codigo_mal = error("codigo_invalido", "Código de logro inválido");
  const std::string token_mal = error("no_autorizado", "Token de partida inválido");
  const std::string sin_pid = error("formato", "Falta el PID");
  // Header names match in any case, but the scheme must be "Bearer", and with two Authorization
  // headers the first decides. Spaces around the token are dropped, the no-break space included.
  // The chunked case splits the 14-byte body into 5 and 9 bytes, cutting the key "codigo" in two.
  std::vector<Caso> casos = {
      {"GET", "GET /v1/logro HTTP/1.1\r\n" + host + "\r\n", 405, error("metodo", "Solo POST")},
      {"query", prueba::post(puerto, "/v1/logro?x=1", token, codigo_a), 404,
       error("no_encontrado", "Ruta desconocida")},
      {"mayuscula", prueba::post(puerto, "/V1/logro", token, codigo_a), 404,
       error("no_encontrado", "Ruta desconocida")},
      {"barra final", prueba::post(puerto, "/v1/logro/", token, codigo_a), 404,
       error("no_encontrado", "Ruta desconocida")},
      {"token bueno", prueba::post(puerto, "/v1/logro", token, codigo_a), 201, ok},
      {"token malo", prueba::post(puerto, "/v1/logro", std::string(64, 'f'), codigo_a), 401, token_mal},
      {"sin token", prueba::post(puerto, "/v1/logro", "", codigo_a), 401, token_mal},
      {"nombre en minusculas", con_cabeceras(host + "authorization: Bearer " + token + "\r\n", codigo_a), 201, ok},
      {"esquema en minusculas", con_cabeceras(host + "Authorization: bearer " + token + "\r\n", codigo_a), 401,
       token_mal},
      {"espacios", con_cabeceras(host + "Authorization: Bearer  \u00a0 " + token + "   \r\n", codigo_a), 201, ok},
      {"primera cabecera decide",
       con_cabeceras(host + "Authorization: Basic abc\r\nAuthorization: Bearer " + token + "\r\n", codigo_a), 401,
       token_mal},
      {"codigo de 64", prueba::post(puerto, "/v1/logro", token, volcar(Json{{"codigo", std::string(64, 'a')}})), 201,
       ok},
      {"codigo de 65", prueba::post(puerto, "/v1/logro", token, volcar(Json{{"codigo", std::string(65, 'a')}})), 400,
       codigo_mal},
      {"codigo permitido", prueba::post(puerto, "/v1/logro", token, R"({"codigo":"mi_logro-2"})"), 201, ok},
      {"mayuscula en codigo", prueba::post(puerto, "/v1/logro", token, R"({"codigo":"A"})"), 400, codigo_mal},
      {"espacio en codigo", prueba::post(puerto, "/v1/logro", token, R"({"codigo":"a b"})"), 400, codigo_mal},
      {"punto en codigo", prueba::post(puerto, "/v1/logro", token, R"({"codigo":"a.b"})"), 400, codigo_mal},
      {"codigo numero", prueba::post(puerto, "/v1/logro", token, R"({"codigo":5})"), 400, codigo_mal},
      {"json roto", prueba::post(puerto, "/v1/logro", token, R"({"codigo":)"), 400, codigo_mal},
      {"marca de orden", prueba::post(puerto, "/v1/logro", token, "\xEF\xBB\xBF" + codigo_a), 400, codigo_mal},
      {"cuerpo grande", prueba::post(puerto, "/v1/logro", token, relleno), 400, codigo_mal},
      {"cuerpo grande con la clave", prueba::post(puerto, "/v1/adjuntar", clave, relleno), 400, sin_pid},
      {"troceado",
       "POST /v1/logro HTTP/1.1\r\n" + host + "Authorization: Bearer " + token +
           "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"cod\r\n9\r\nigo\":\"a\"}\r\n0\r\n\r\n",
       201, ok},
      {"otro host",
       con_cabeceras("Host: velquora.example:" + std::to_string(puerto) + "\r\nAuthorization: Bearer " + token + "\r\n",
                     codigo_a),
       403, error("origen_no_permitido", "Solo se aceptan pedidos locales")},
      {"sin host", con_cabeceras("Authorization: Bearer " + token + "\r\n", codigo_a), 403,
       error("origen_no_permitido", "Solo se aceptan pedidos locales")},
      {"con origen",
       con_cabeceras(host + "Origin: http://127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n", codigo_a), 403,
       error("origen_no_permitido", "Solo se aceptan pedidos locales")},
      {"linea rota", "POST /v1/logro\r\n" + host + "\r\n", 400, error("formato", "Cuerpo inválido")},
  };
  for (const auto& c : casos) {
    auto r = prueba::http_crudo(puerto, c.pedido);
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    EXPECT_EQ(r.cuerpo, c.cuerpo) << c.nombre;
    // Refusals must be JSON too, since a game reads them the same way as an accepted answer.
    EXPECT_NE(r.cabeceras.find("Content-Type: application/json"), std::string::npos) << c.nombre;
  }
}

TEST_F(CanalLocal, AdjuntarRechaza) {
  const std::string clave = canal().clave();
  // Without this record, the cases about the process would stop earlier, at no_instalado.
  ASSERT_TRUE(guardar_instalado(app, instalado("instalado", carpeta / "juego", carpeta / "juego" / "juego")));
  auto adjuntar = [&](const std::string& con_clave, const std::string& cuerpo) {
    return prueba::http_crudo(puerto, prueba::post(puerto, "/v1/adjuntar", con_clave, cuerpo));
  };
  const std::string sin_pid = error("formato", "Falta el PID");
  struct Caso {
    std::string clave, cuerpo, esperado;
    int estado;
  };
  // The rows follow the order of the checks: key, pid, slug form, installation, process. The pid
  // 4294967296 is one more than 32 bits hold, and 12.0 and 1e3 are refused because JSON reads them
  // as floating point. Pid 0 with an unknown slug gives 404, which shows that the installation is
  // looked up before the process. The last row names a live process, this test, that runs from
  // outside the game's folder.
  std::vector<Caso> casos = {
      {token, R"({"pid":1,"slug":"instalado"})", error("no_autorizado", "Clave del launcher inválida"), 401},
      {clave.substr(1) + "x", R"({"pid":1,"slug":"instalado"})", error("no_autorizado", "Clave del launcher inválida"),
       401},
      {clave, R"({"pid":4294967296,"slug":"instalado"})", sin_pid, 400},
      {clave, R"({"pid":-1,"slug":"instalado"})", sin_pid, 400},
      {clave, R"({"pid":12.0,"slug":"instalado"})", sin_pid, 400},
      {clave, R"({"pid":1e3,"slug":"instalado"})", sin_pid, 400},
      {clave, R"({"pid":"12","slug":"instalado"})", sin_pid, 400},
      {clave, R"({"slug":"instalado"})", sin_pid, 400},
      {clave, R"({"pid":1,"slug":"Instalado"})", error("formato", "Juego inválido"), 400},
      {clave, R"({"pid":1})", error("formato", "Juego inválido"), 400},
      {clave, R"({"pid":0,"slug":"otro"})", error("no_instalado", "Ese juego no está instalado con el launcher"), 404},
      {clave, R"({"pid":0,"slug":"instalado"})", error("exe_no_coincide", "No se encontró el proceso del juego"), 403},
      {clave, volcar(Json{{"pid", ::getpid()}, {"slug", "instalado"}}),
       error("exe_no_coincide", "El proceso no es el juego instalado"), 403},
  };
  for (const auto& c : casos) {
    auto r = adjuntar(c.clave, c.cuerpo);
    EXPECT_EQ(r.estado, c.estado) << c.cuerpo;
    EXPECT_EQ(r.cuerpo, c.esperado) << c.cuerpo;
  }
  // Every refusal above must happen before the page is asked.
  EXPECT_TRUE(std::ranges::none_of(anfitrion.eventos, [](auto& e) { return e.nombre == "canal-adjuntar"; }));
}

TEST_F(CanalLocal, LaRespuestaDeLaPaginaLlegaUnaSolaVez) {
  // No answer: 503 when the wait runs out; an answer after that, or a second one, changes nothing.
  std::promise<std::string> id_visto;
  // This handler takes the id and gives no answer. It can serve one request, because a promise
  // accepts a single value; the next request needs the new handler set below.
  anfitrion.contestar([&](std::string_view evento, const Json& carga) {
    if (evento == "canal-logro") id_visto.set_value(carga["id"]);
  });
  auto inicio = std::chrono::steady_clock::now();
  auto r = logro(R"({"codigo":"tarde"})", token);
  // The lower bound shows that the 503 came from the wait running out and not from an early
  // refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, milliseconds(400));
  EXPECT_EQ(r.estado, 503);
  EXPECT_EQ(r.cuerpo, error("sin_respuesta", "El launcher no respondió"));
  auto id = id_visto.get_future().get();
  EXPECT_EQ(id.size(), 64u);
  // The command accepts a late answer quietly, so the page needs no special case for one.
  EXPECT_EQ(responder(Json{{"id", id}, {"estado", 201}, {"cuerpo", "{}"}}), nullptr);
  // entregar shows what the command hides: nobody is waiting for that id any more.
  EXPECT_FALSE(canal().entregar(id, {201, "{}"}));

  // Answered twice: the game gets the first answer, the second is dropped.
  anfitrion.contestar([&](std::string_view evento, const Json& carga) {
    if (evento != "canal-logro") return;
    EXPECT_EQ(carga["gameId"], "juego-a");
    EXPECT_EQ(carga["codigo"], "doble");
    // Both answers are sent from inside the event, before emitir returns. The channel must already
    // be waiting for the id by then, or the first answer would be lost.
    responder(Json{{"id", carga["id"]}, {"estado", 202}, {"cuerpo", "primera"}});
    EXPECT_EQ(responder(Json{{"id", carga["id"]}, {"estado", 500}, {"cuerpo", "segunda"}}), nullptr);
  });
  r = logro(R"({"codigo":"doble"})", token);
  EXPECT_EQ(r.estado, 202);
  EXPECT_EQ(r.cuerpo, "primera");

  // An id that was never issued is treated like a late one: null and no error.
  EXPECT_EQ(responder(Json{{"id", "nunca"}, {"estado", 200}, {"cuerpo", ""}}), nullptr);
  // 65536 is one more than a u16 holds, so the arguments are refused before the id plays any part.
  EXPECT_EQ(responder(Json{{"id", "x"}, {"estado", 65536}, {"cuerpo", ""}}),
            "invalid args `estado` for command `canal_responder`: invalid value: integer `65536`, expected u16");
}

TEST_F(CanalLocal, UnEstadoImposibleDeLaPaginaSeRelayaComo502) {
  // These values fit a u16, so canal_responder takes them. They cannot serve as a final HTTP
  // status, 100 being an interim one, and the game receives 502.
  for (int estado : {0, 100, 1000}) {
    pagina_contesta(estado, "x");
    EXPECT_EQ(logro(R"({"codigo":"a"})", token).estado, 502) << estado;
  }
}

TEST_F(CanalLocal, UnPedidoQueEsperaNoFrenaAOtros) {
  // Two waits of 1500 ms in a row would take 3000 ms. Finishing both in under 2900 ms is possible
  // only if they overlap.
  canal().espera_logro = milliseconds(1500);
  auto inicio = std::chrono::steady_clock::now();
  auto a = std::async(std::launch::async, [&] { return logro(R"({"codigo":"a"})", token); });
  auto b = std::async(std::launch::async, [&] { return logro(R"({"codigo":"b"})", token); });
  EXPECT_EQ(a.get().estado, 503);
  EXPECT_EQ(b.get().estado, 503);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, milliseconds(2900));
}

TEST_F(CanalLocal, LaEsperaDeLaPaginaEsDeCincoSegundos) {
  // Replaces the 400 ms from SetUp; the upper bound below leaves 1.5 s of slack for a busy
  // machine.
  canal().espera_logro = milliseconds(5000);
  auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(logro(R"({"codigo":"a"})", token).estado, 503);
  auto espera = std::chrono::steady_clock::now() - inicio;
  EXPECT_GE(espera, milliseconds(5000));
  EXPECT_LT(espera, milliseconds(6500));
}

TEST_F(CanalLocal, ClientesQueSeVanAntes) {
  // The first client leaves in the middle of the request line, the second after a complete request
  // but before its answer. The channel must survive both and still serve the next client.
  for (std::string parcial :
       {std::string("POST /v1/lo"), prueba::post(puerto, "/v1/logro", token, R"({"codigo":"a"})")}) {
    int fd = prueba::conectar(puerto);
    prueba::enviar_bytes(fd, parcial);
    ::close(fd);
  }
  pagina_contesta(201, "{}");
  EXPECT_EQ(logro(R"({"codigo":"a"})", token).estado, 201);
}

TEST_F(CanalLocal, EsperaElContinuarAntesDelCuerpo) {
  pagina_contesta(201, "{}");
  int fd = prueba::conectar(puerto);
  std::string cuerpo = R"({"codigo":"a"})";
  // Sends the headers alone. The body is held back until the interim answer arrives, as a client
  // using Expect does.
  prueba::enviar_bytes(fd, "POST /v1/logro HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                               "\r\nAuthorization: Bearer " + token + "\r\nExpect: 100-continue\r\nContent-Length: " +
                               std::to_string(cuerpo.size()) + "\r\n\r\n");
  // Exactly the 25 bytes of the interim answer: 21 of status line and two line ends of 2 each.
  // There is no room for a terminator, so the length is given when the string is built.
  char interino[25] = {};
  // MSG_WAITALL gathers all 25 bytes even if they arrive in pieces.
  ASSERT_EQ(::recv(fd, interino, sizeof interino, MSG_WAITALL), 25);
  EXPECT_EQ(std::string(interino, 25), "HTTP/1.1 100 Continue\r\n\r\n");
  prueba::enviar_bytes(fd, cuerpo);
  EXPECT_EQ(prueba::interpretar(prueba::leer_hasta_cierre(fd)).estado, 201);
  ::close(fd);
}

TEST_F(CanalLocal, Sesiones) {
  auto otra = canal_registrar_sesion(canal(), "juego-b").value();
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->url, canal().url_local());
  EXPECT_NE(otra->token, token);
  // The token must be lower-case hexadecimal.
  EXPECT_TRUE(std::ranges::all_of(otra->token, [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  canal_quitar_sesion(canal(), otra->token);
  // Removing an unknown token must do nothing, and the session opened in SetUp must stay.
  canal_quitar_sesion(canal(), "desconocido");
  EXPECT_FALSE(canal().juego_de_sesion(otra->token));
  EXPECT_EQ(canal().juego_de_sesion(token), "juego-a");

  // This channel was never started. Registering succeeds but yields an empty optional, so a caller
  // has to look at two layers: whether the call failed, and whether there is a session.
  Canal apagado;
  auto sin_canal = canal_registrar_sesion(apagado, "juego-c");
  ASSERT_TRUE(sin_canal);
  EXPECT_FALSE(*sin_canal) << "no channel, no session";
}

TEST_F(CanalLocal, ArchivoDeDescubrimiento) {
  auto ruta = app.rutas().datos_locales / "launcher.json";
  auto texto = leer_archivo(ruta).value();
  auto exe = fs::read_symlink("/proc/self/exe").string();
  // Compared byte for byte: keys in alphabetical order, two-space indentation and no line end
  // after the closing brace.
  EXPECT_EQ(texto, "{\n  \"clave\": \"" + canal().clave() + "\",\n  \"exe\": \"" + exe +
                       "\",\n  \"pid\": " + std::to_string(::getpid()) + ",\n  \"url\": \"" + *canal().url_local() +
                       "\",\n  \"v\": 1,\n  \"version\": \"" VELQUORA_VERSION "\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  // Owner read and write alone; the mask drops the file type bits that stat reports along with the
  // permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the launcher key";

  // Backslashes and quotes are escaped, while the ñ stays as it is. Each backslash in the path
  // appears as two in the file and as four in this literal.
  EXPECT_EQ(texto_launcher_json("k", "C:\\Juegos\\Lanzador\\\"año\".exe", 7, "u", "1"),
            "{\n  \"clave\": \"k\",\n  \"exe\": \"C:\\\\Juegos\\\\Lanzador\\\\\\\"año\\\".exe\",\n  \"pid\": 7,\n"
            "  \"url\": \"u\",\n  \"v\": 1,\n  \"version\": \"1\"\n}");
}

TEST(CanalInicio, SinArchivoDeDescubrimientoElCanalSigue) {
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap(carpeta.ruta());
  iniciar_canal(ap.app);
  // A folder where the file should go: the rename fails, the old content stays.
  fs::create_directories(ap.app.rutas().datos_locales / "launcher.json" / "viejo");
  // Capture surrounds the start alone, so the text checked below is what canal_iniciar itself
  // printed.
  testing::internal::CaptureStderr();
  canal_iniciar(ap.app);
  auto avisos = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(avisos.starts_with("Canal local: no se pudo escribir launcher.json (Is a directory (os error 21))"))
      << avisos;
  EXPECT_TRUE(fs::is_directory(ap.app.rutas().datos_locales / "launcher.json" / "viejo"));
  // The channel must be usable without its file: a session is still given. value_or turns a
  // failure into an empty optional, so both ways of having no session fail here.
  EXPECT_TRUE(canal_registrar_sesion(*ap.app.estado<Canal>(), "juego").value_or(std::nullopt));
  ap.app.terminar();
}

TEST(PedidosDeJuego, ArgJugar) {
  struct Caso {
    std::vector<std::string> args;
    std::optional<std::string> slug;
  };
  const std::string p = "/usr/bin/velquora";
  // The word after the first --jugar decides: "MAL" is refused and the later "bueno" is not tried.
  // Outer blanks are removed first, the ideographic space U+3000 among them. "--minimizado" is
  // accepted because a slug may consist of lower-case letters and hyphens, wherever they stand.
  std::vector<Caso> casos = {
      {{p, "--jugar", "mi-juego"}, "mi-juego"},
      {{p, "--jugar", " \tmi-juego\u3000 "}, "mi-juego"},
      {{p, "--jugar"}, std::nullopt},
      {{p}, std::nullopt},
      {{p, "--jugar", "Mi-Juego"}, std::nullopt},
      {{p, "--jugar", "juego_2"}, std::nullopt},
      {{p, "--jugar", "pequeño"}, std::nullopt},
      {{p, "--jugar", std::string(64, 'a')}, std::string(64, 'a')},
      {{p, "--jugar", std::string(65, 'a')}, std::nullopt},
      {{p, "--jugar", "   "}, std::nullopt},
      {{p, "--jugar", "--minimizado"}, "--minimizado"},
      {{p, "--jugar", "MAL", "--jugar", "bueno"}, std::nullopt},
      {{p, "--JUGAR", "bueno"}, std::nullopt},
      {{p, "--jugar=bueno"}, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(arg_jugar(c.args), c.slug) << c.args.back();

  for (std::string s : {std::string("-"), std::string("a"), std::string("0"), std::string(64, 'z')})
    EXPECT_TRUE(slug_valido(s)) << s;
  // " a" is refused here although arg_jugar accepts padded text: the trimming belongs to arg_jugar
  // and not to slug_valido.
  for (std::string s : {std::string(), std::string(" a"), std::string(65, 'z'), std::string("Juego")})
    EXPECT_FALSE(slug_valido(s)) << s;
}

TEST(PedidosDeJuego, PrimerArranqueYSegundo) {
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap(carpeta.ruta());
  iniciar_canal(ap.app);
  TablaComandos tabla;
  registrar_canal(tabla);
  // Relies on the command replying before despachar_comando returns, since the reply is written
  // into a local variable. An error reply would make std::get throw.
  auto pedido = [&] {
    Json visto;
    despachar_comando(tabla, Llamada{"pedido_jugar", Json::object()},
                      Respondedor([&](Respuesta r) { visto = std::get<Json>(r); }), ap.app);
    return visto;
  };
  EXPECT_EQ(pedido(), nullptr);
  guardar_pedido(ap.app, "primero");
  pedido_de_segunda_instancia(ap.app, {"velquora", "--jugar", "otro-juego"});
  pedido_de_segunda_instancia(ap.app, {"velquora", "--jugar", "Malo"});
  // Both second starts bring the window forward, even the one with a bad slug. Only the valid one
  // emits an event, and guardar_pedido emits none.
  EXPECT_EQ(ap.anfitrion.mostrada, 2);
  ASSERT_EQ(ap.anfitrion.eventos.size(), 1u);
  EXPECT_EQ(ap.anfitrion.eventos[0].nombre, "jugar-pedido");
  EXPECT_EQ(ap.anfitrion.eventos[0].carga, "otro-juego");
  // Kept for a page that was not listening yet; the latest request is the one the user made last.
  EXPECT_EQ(pedido(), "otro-juego");
  // Reading takes the request away, so a page that asks again does not start the game twice.
  EXPECT_EQ(pedido(), nullptr);
}

TEST(ExeEnCarpeta, PorComponentesYResolviendoEnlaces) {
  prueba::CarpetaTemporal c;
  fs::create_directories(c / "juegos/a/bin");
  // "ab" begins with "a", so comparing the paths as plain text would place juegos/ab/juego inside
  // juegos/a.
  fs::create_directories(c / "juegos/ab");
  std::ofstream(c / "juegos/a/bin/juego") << "";
  std::ofstream(c / "juegos/ab/juego") << "";
  // A second name for the same folder; it must give the same result as the real path.
  fs::create_directory_symlink(c / "juegos/a", c / "enlace");
  EXPECT_TRUE(exe_en_carpeta(c / "juegos/a/bin/juego", c / "juegos/a"));
  EXPECT_TRUE(exe_en_carpeta(c / "juegos/a/bin/juego", c / "enlace"));
  EXPECT_TRUE(exe_en_carpeta(c / "juegos/a/bin/../bin/juego", c / "juegos/a/"));
  EXPECT_FALSE(exe_en_carpeta(c / "juegos/ab/juego", c / "juegos/a"));
  EXPECT_FALSE(exe_en_carpeta(c / "juegos/a/bin/juego", c / "juegos/A")) << "names are compared as they are";
  EXPECT_FALSE(exe_en_carpeta(c / "juegos/a/bin/juego", c / "no-existe"));
}

// A game started outside the launcher asks to be attached.
class Adjuntar : public CanalLocal {
protected:
  fs::path instalacion;
  fs::path exe;
  // Processes still to be reaped; their count also numbers the report files.
  std::vector<pid_t> iniciados;

  // The base SetUp must run first, because saving the installed game needs the running
  // application.
  void SetUp() override {
    CanalLocal::SetUp();
    // The base's 400 ms is raised, since a separate process is now part of the exchange.
    canal().espera_adjuntar = milliseconds(3000);
    instalacion = carpeta / "Juegos" / "mi-juego";
    fs::create_directories(instalacion / ".velquora");
    fs::create_directories(instalacion / "bin");
    exe = instalacion / "bin" / "juego";
    // A copy and not a link: the system reports a process by its resolved executable path, and a
    // link would lead back to the build folder, outside instalacion.
    fs::copy_file(prueba::programa_prueba("juego_prueba"), exe);
    ASSERT_TRUE(guardar_instalado(app, instalado("mi-juego", instalacion, exe)));
  }
  void TearDown() override {
    // Waits for each started game to end before the application stops, so none outlives the test
    // or stays a zombie.
    for (pid_t p : iniciados) ::waitpid(p, nullptr, 0);
    CanalLocal::TearDown();
  }

  // Starts the game as a program of its own would be started, and returns its report.
  std::pair<pid_t, Json> jugar_afuera(const std::string& esperar) {
    auto informe = carpeta / ("informe-" + std::to_string(iniciados.size()) + ".json");
    std::vector<std::string> textos = {exe.string(), "adjuntar=mi-juego",
                                       "descubrir=" + (app.rutas().datos_locales / "launcher.json").string(),
                                       "informe=" + informe.string(), "esperar=" + esperar};
    // The pointers lead into textos, which must stay unchanged until the spawn; the closing null
    // marks the end of the list.
    std::vector<char*> argv;
    for (auto& t : textos) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    iniciados.push_back(pid);
    // Waits up to 1000 times 10 ms, about 10 s, for the game to write its report.
    for (int i = 0; i < 1000 && !fs::exists(informe); ++i) std::this_thread::sleep_for(milliseconds(10));
    std::ifstream f(informe);
    return {pid, Json::parse(f)};
  }

  // Waits for the exit event and returns its payload, or nothing when the time is up. The recorded
  // events are scanned before the first wait, so an exit that came earlier is found too.
  std::optional<Json> salida(milliseconds limite) {
    std::unique_lock b(anfitrion.mutex);
    std::optional<Json> visto;
    anfitrion.cambio.wait_for(b, limite, [&] {
      for (auto& e : anfitrion.eventos)
        if (e.nombre == "game-exited") visto = e.carga;
      return visto.has_value();
    });
    return visto;
  }
};

TEST_F(Adjuntar, ElJuegoQuedaAbiertoHastaQueTermina) {
  std::promise<Json> pedido;
  anfitrion.contestar([&](std::string_view evento, const Json& carga) {
    if (evento == "canal-adjuntar") {
      pedido.set_value(carga);
      responder(Json{{"id", carga["id"]}, {"estado", 200}, {"cuerpo", R"({"adjuntado":true})"}});
    } else if (evento == "canal-logro") {
      // The body repeats the game id, so the test can see which game the channel tied to the
      // token.
      responder(Json{{"id", carga["id"]}, {"estado", 201}, {"cuerpo", carga["gameId"].get<std::string>()}});
    }
  });
  // Taken before the game starts, which makes it an upper bound for the play time reported at the
  // end.
  auto antes = std::chrono::steady_clock::now();
  auto [pid, informe] = jugar_afuera("1500");
  EXPECT_EQ(informe["adjuntar"]["estado"], 200);
  EXPECT_EQ(informe["adjuntar"]["cuerpo"], R"({"adjuntado":true})");
  auto evento = pedido.get_future().get();
  EXPECT_EQ(evento["slug"], "mi-juego");
  EXPECT_EQ(evento["pid"], pid);
  EXPECT_EQ(evento["localUrl"], canal().url_local().value());
  auto local = evento["localToken"].get<std::string>();
  EXPECT_EQ(local.size(), 64u);
  EXPECT_TRUE(app.estado<Running>()->contiene("mi-juego"));
  EXPECT_EQ(app.estado<CarpetasJuegos>()->leer([](auto& m) { return m.at("mi-juego"); }), instalacion);

  // The token handed to the page in the attach event works like one from canal_registrar_sesion.
  auto r = logro(R"({"codigo":"adjunto"})", local);
  EXPECT_EQ(r.estado, 201);
  EXPECT_EQ(r.cuerpo, "mi-juego");
  // Sent while the game is still in its 1.5 s wait. It must be refused before an event is emitted,
  // because the handler's promise cannot be set again.
  auto otra_vez = prueba::http_crudo(puerto, prueba::post(puerto, "/v1/adjuntar", canal().clave(),
                                                          volcar(Json{{"pid", pid}, {"slug", "mi-juego"}})));
  EXPECT_EQ(otra_vez.cuerpo, error("ya_abierto", "El juego ya está abierto desde el launcher"));

  // The ended game is reaped only in TearDown, so the launcher must notice the exit of a process
  // that is still a zombie.
  auto fin = salida(milliseconds(5000));
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["gameId"], "mi-juego");
  // An attached game reports no exit code, just the seconds it was open.
  EXPECT_EQ((*fin)["code"], nullptr);
  EXPECT_GE((*fin)["seconds"], 1) << "the game waits 1.5 s after it was attached";
  EXPECT_LE((*fin)["seconds"],
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - antes).count());
  EXPECT_FALSE(app.estado<Running>()->contiene("mi-juego"));
  EXPECT_TRUE(app.estado<CarpetasJuegos>()->leer([](auto& m) { return m.empty(); }));
  // The session ends with the game: the token that gave 201 above now gives 401.
  EXPECT_EQ(logro(R"({"codigo":"adjunto"})", local).estado, 401);
}

TEST_F(Adjuntar, LaPaginaLoRechazaYNadaCambia) {
  pagina_contesta(409, R"({"motivo":"no"})");
  auto [pid, informe] = jugar_afuera("0");
  EXPECT_EQ(informe["adjuntar"]["estado"], 409);
  EXPECT_EQ(informe["adjuntar"]["cuerpo"], R"({"motivo":"no"})");
  EXPECT_FALSE(app.estado<Running>()->contiene("mi-juego"));
  EXPECT_TRUE(app.estado<CarpetasJuegos>()->leer([](auto& m) { return m.empty(); }));
  // After a refusal the game is not followed, so its end must cause no event.
  EXPECT_FALSE(salida(milliseconds(300)));
}

TEST_F(Adjuntar, UnJuegoYaAbiertoNoSeAdjunta) {
  pagina_contesta(200, "{}");
  // Marks the game as open without starting it. The page would accept with 200, so the 409 below
  // is the channel's own decision.
  app.estado<Running>()->insertar("mi-juego");
  auto [pid, informe] = jugar_afuera("0");
  EXPECT_EQ(informe["adjuntar"]["estado"], 409);
  EXPECT_TRUE(std::ranges::none_of(anfitrion.eventos, [](auto& e) { return e.nombre == "canal-adjuntar"; }));
}

} // namespace
