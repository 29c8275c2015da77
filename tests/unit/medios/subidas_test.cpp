/*
 * Runs the upload commands against a local HTTP receiver that records the requests it gets, so the
 * tests judge both the answer to the caller and what really went over the wire. Three plain tests
 * first pin the helpers for address checks, progress timing and header text, with no network
 * involved. The fixture then registers the commands in a table and calls them in two ways, with
 * JSON arguments or with a raw body and headers. The receiver's status, redirect and reading pace
 * are set by a test before it makes the call. Its list of requests grows through a test, so checks
 * look at the last entry or at the difference in count.
 */
#include "app_prueba.h"
#include "llamada_prueba.h"
#include "medios/registro.h"
#include "medios/subidas.h"
#include "receptor_put.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace vq;
namespace fs = std::filesystem;

namespace {

TEST(UrlSubida, SchemesAndHosts) {
  struct Caso {
    std::string url;
    std::string comandos, capturas; // "" accepted, else the text
  } casos[] = {
      {"https://almacen.example/x?firma=1", "", ""},
      {"HTTPS://almacen.example/x", "", ""},
      {"http://localhost:9/x", "", ""},
      {"http://LOCALHOST/x", "", ""},
      {"http://127.0.0.1:1234/x", "", ""},
      {"http://host.docker.internal/x", "", "Solo se sube por https"},
      {"http://[::1]/x", "Solo se sube por https", "Solo se sube por https"},
      {"http://127.0.0.2/x", "Solo se sube por https", "Solo se sube por https"},
      {"http://almacen.example/x", "Solo se sube por https", "Solo se sube por https"},
      {"ftp://almacen.example/x", "Solo se sube por https", "Solo se sube por https"},
      {"file:///etc/passwd", "URL inválida", "URL inválida"},
      {"", "URL inválida", "URL inválida"},
      {"/relativa", "URL inválida", "URL inválida"},
  };
  // Success becomes an empty string, so a single comparison covers both the accepted and the
  // refused rows.
  auto texto = [](const Hecho& h) { return h ? std::string() : h.error().texto; };
  for (const auto& c : casos) {
    EXPECT_EQ(texto(comprobar_url_subida(c.url, SinTls::comandos)), c.comandos) << c.url;
    EXPECT_EQ(texto(comprobar_url_subida(c.url, SinTls::capturas)), c.capturas) << c.url;
  }
}

TEST(ProgresoDeSubida, AtMostEveryTwoHundredMillisecondsAndAlwaysTheLast) {
  using namespace std::chrono_literals;
  // Times are handed to the counter instead of read from a clock, so the test never sleeps and its
  // limits are exact to the millisecond.
  const auto t0 = ProgresoSubida::Reloj::time_point{} + 1h;
  struct Paso {
    std::size_t trozo;
    std::chrono::milliseconds en;
    // The running total of bytes, not the size of this piece; nullopt means that no event is due.
    std::optional<std::uint64_t> evento;
  };
  // In the second case 200 ms after the start gives nothing and 201 ms reports 100 + 100 = 200.
  // The wait then counts from that event: 401 ms is exactly 200 later and stays silent, 402 ms
  // reports 400. At 403 ms only one more has passed, but the count reaches the total of 1000, and
  // that is reported regardless of time.
  struct Caso {
    const char* nombre;
    std::uint64_t total;
    std::vector<Paso> pasos;
  } casos[] = {
      {"one small file", 100, {{100, 1ms, 100}}},
      {"200 ms is not enough",
       1000,
       {{100, 200ms, std::nullopt},
        {100, 201ms, 200},
        {100, 401ms, std::nullopt},
        {100, 402ms, 400},
        {600, 403ms, 1000}}},
      {"fast pieces wait", 900, {{300, 10ms, std::nullopt}, {300, 20ms, std::nullopt}, {300, 30ms, 900}}},
  };
  for (const auto& c : casos) {
    // A new counter for each case, because it carries the bytes counted and the time of the last
    // event from one step to the next.
    ProgresoSubida p(c.total, t0);
    for (const auto& paso : c.pasos) EXPECT_EQ(p.contar(paso.trozo, t0 + paso.en), paso.evento) << c.nombre;
  }
}

TEST(TextoCabecera, NoLineBreaksOrControlCharacters) {
  for (const char* bueno : {"image/png", "", "text/plain; charset=utf-8", "a\tb"})
    EXPECT_TRUE(es_texto_cabecera(bueno));
  // Besides line breaks, DEL and bytes outside ASCII are refused, here an é in UTF-8; the tab in
  // the list above is the one control character shown to pass.
  for (const char* malo : {"image/png\r\nX-Otra: 1", "a\nb", "a\rb", "caf\xc3\xa9", "\x7f"})
    EXPECT_FALSE(es_texto_cabecera(malo)) << malo;
}

class Subir : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta.ruta() / "caps").c_str(), 1);
    iniciar_subidas(ap.app);
    registrar_subidas(tabla);
  }
  // The environment belongs to the whole process, so a value left behind would reach later tests
  // after their folder is gone.
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }
  Respuesta llamar(const std::string& nombre, Json args) {
    return prueba::llamar_comando(tabla, ap.app, nombre, std::move(args));
  }
  // Goes through the raw-body entry and waits on the future until the responder is called; a
  // command that never answers would hang the test here. The wait also keeps the promise, captured
  // by reference, alive until the answer arrives. With excedido set, the call stands for a body
  // over the limit whose bytes were not kept.
  Respuesta adjunto(std::string cuerpo, std::map<std::string, std::string> cabeceras, bool excedido = false) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    despachar_comando(tabla, Llamada{"subir_adjunto", PeticionCruda{std::move(cuerpo), cabeceras, excedido}},
                      Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), ap.app);
    return f.get();
  }
  // Puts a capture on disk as the command expects to find it: media and thumbnail in the game's
  // folder, plus a record naming both. Only "clip" gets .mp4; other types get .jpg.
  Item captura(const std::string& tipo, std::string media, std::string mini) {
    Item i;
    i.id = nuevo_id_captura();
    i.juego = "juego-a";
    i.tipo = tipo;
    i.archivo = i.id + (tipo == "clip" ? ".mp4" : ".jpg");
    i.miniatura = i.id + "-mini.jpg";
    auto c = *carpeta_juego(ap.app, "juego-a");
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the record is saved and a command reads it.
    std::ofstream(c / i.archivo, std::ios::binary) << media;
    std::ofstream(c / i.miniatura, std::ios::binary) << mini;
    EXPECT_TRUE(guardar_registro(ap.app, i));
    return i;
  }

  // Declared before the app, which is built from its path; members are destroyed in reverse, so
  // the folder outlives the app.
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  TablaComandos tabla;
  prueba::ReceptorPut servidor;
};

TEST_F(Subir, ASmallFileGoesOutWholeWithItsType) {
  Json datos = Json::array();
  // One of each byte value, so that a body handled as text, cut at a zero or altered above 127
  // would show.
  for (int i = 0; i < 256; ++i) datos.push_back(i);
  EXPECT_EQ(prueba::json_de(
                llamar("subir_archivo",
                       {{"url", servidor.url("/a?firma=x")}, {"contentType", "image/png"}, {"datos", datos}})),
            nullptr);
  ASSERT_EQ(servidor.vistas().size(), 1u);
  auto v = servidor.vistas()[0];
  EXPECT_EQ(v.metodo, "PUT");
  EXPECT_EQ(v.ruta, "/a?firma=x");
  EXPECT_EQ(v.cabeceras["content-type"], "image/png");
  ASSERT_EQ(v.cuerpo.size(), 256u);
  // Plain char may be signed, in which case byte 255 would compare as -1 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(v.cuerpo[255]), 255);
  // No bytes is not an error: the request still goes out, with an empty body.
  EXPECT_EQ(prueba::json_de(
                llamar("subir_archivo", {{"url", servidor.url("/b")}, {"contentType", ""}, {"datos", Json::array()}})),
            nullptr);
  EXPECT_EQ(servidor.vistas()[1].cuerpo, "");
}

TEST_F(Subir, LimitsAndTheOrderOfChecks) {
  // Each call's bytes are made in place and moved in: copying five million JSON numbers under the sanitisers
  // takes far longer than the checks.
  const auto bytes = [](std::size_t n) { return Json(Json::array_t(n, Json(7))); };
  EXPECT_EQ(prueba::error_de(
                llamar("subir_archivo",
                       {{"url", servidor.url("/a")}, {"contentType", "x"}, {"datos", bytes(kMaxArchivo + 1)}})),
            "La imagen pesa más de 5 MB");
  // Both the address and the size are wrong here, and the address is the one reported, so it is
  // checked first.
  EXPECT_EQ(prueba::error_de(
                llamar("subir_archivo",
                       {{"url", "http://otro.example/a"}, {"contentType", "x"}, {"datos", bytes(kMaxArchivo + 1)}})),
            "Solo se sube por https");
  // The limit itself is allowed; the first call had just one byte more.
  EXPECT_EQ(prueba::json_de(llamar("subir_archivo",
                                   {{"url", servidor.url("/a")}, {"contentType", "x"}, {"datos", bytes(kMaxArchivo)}})),
            nullptr);
  EXPECT_EQ(servidor.vistas().back().cuerpo.size(), kMaxArchivo);
  // 256 does not fit in a byte, so the arguments are refused and the message names the field.
  // Searching backwards from position 0 is a "starts with" test, leaving the rest of the message
  // free.
  auto e = prueba::error_de(
      llamar("subir_archivo", {{"url", servidor.url("/a")}, {"contentType", "x"}, {"datos", Json::array({256})}}));
  EXPECT_EQ(e.rfind("invalid args `datos` for command `subir_archivo`", 0), 0u) << e;

  EXPECT_EQ(prueba::error_de(adjunto(std::string(kMaxAdjunto + 1, 'a'), {{"x-url", servidor.url("/g")}})),
            "El archivo pesa demasiado");
  EXPECT_EQ(prueba::json_de(adjunto(std::string(kMaxAdjunto, 'a'), {{"x-url", servidor.url("/g")}})), nullptr);
  EXPECT_EQ(servidor.vistas().back().cuerpo.size(), kMaxAdjunto);
  // A body the bulk entry would not even read is refused the same way, after the address checks.
  const auto vistas = servidor.vistas().size();
  EXPECT_EQ(prueba::error_de(adjunto("", {{"x-url", servidor.url("/g")}}, true)), "El archivo pesa demasiado");
  EXPECT_EQ(prueba::error_de(adjunto("", {{"x-url", "http://otro.example/a"}}, true)), "Solo se sube por https");
  EXPECT_EQ(servidor.vistas().size(), vistas);
}

// The storage's answer is judged; the signed address never shows in a failure.
TEST_F(Subir, RefusalsRedirectsAndFailuresKeepTheAddressOut) {
  // The row for 599 has no standard reason phrase, so the text carries a placeholder. The last two
  // rows give only the start of the message, since what follows depends on the failure underneath.
  struct Caso {
    const char* nombre;
    int estado;
    std::string redirigir;
    std::string url;
    std::string error; // empty: success
  } casos[] = {
      {"299 is success", 299, "", servidor.url("/ok?firma=SECRETA"), ""},
      {"403", 403, "", servidor.url("/no?firma=SECRETA"), "El almacenamiento rechazó la subida (403 Forbidden)"},
      {"unknown status", 599, "", servidor.url("/no?firma=SECRETA"),
       "El almacenamiento rechazó la subida (599 <unknown status code>)"},
      {"redirect to plain http", 200, servidor.url("/otra?firma=SECRETA"), servidor.url("/r?firma=SECRETA"),
       "No se pudo subir: "},
      {"nobody listens", 200, "", "http://127.0.0.1:1/x?firma=SECRETA", "No se pudo subir: "},
  };
  for (const auto& c : casos) {
    servidor.estado = c.estado;
    servidor.redirigir = c.redirigir;
    // Each case runs through both commands, which must judge the storage's answer alike.
    for (int via = 0; via < 2; ++via) {
      auto r = via == 0 ? llamar("subir_archivo",
                                 {{"url", c.url}, {"contentType", "image/png"}, {"datos", Json::array({1, 2})}})
                        : adjunto("ab", {{"x-url", c.url}, {"x-tipo", "image/png"}});
      auto e = prueba::error_de(r);
      if (c.error.empty()) {
        EXPECT_EQ(prueba::json_de(r), nullptr) << c.nombre;
        continue;
      }
      EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.nombre << ": " << e;
      // SECRETA is in the query of each address used, redirect target included, so finding it
      // means that some part of a signed address leaked into the text.
      EXPECT_EQ(e.find("SECRETA"), std::string::npos) << c.nombre << ": " << e;
    }
  }
  // The redirect points back at this same receiver, so following it would leave a request in the
  // list.
  for (const auto& v : servidor.vistas())
    EXPECT_NE(v.ruta, "/otra?firma=SECRETA") << "a redirect to plain http was followed";
}

TEST_F(Subir, AttachmentHeaders) {
  EXPECT_EQ(prueba::error_de(adjunto("ab", {})), "Falta la URL de subida");
  // A header value with a line break counts as absent, hence the same text as with no header.
  EXPECT_EQ(prueba::error_de(adjunto("ab", {{"x-url", servidor.url("/a") + "\r\nX-Mal: 1"}})),
            "Falta la URL de subida");
  // Called with JSON arguments instead of a raw body, the command has no file data to send.
  EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, ap.app, "subir_adjunto", {{"x-url", servidor.url("/a")}})),
            "Faltan los datos del archivo");
  // An absent type and one with a line break both fall back to application/octet-stream, but an
  // empty one is sent empty.
  struct Caso {
    std::optional<std::string> tipo;
    std::string enviado;
  } casos[] = {
      {std::nullopt, "application/octet-stream"},
      {"", ""},
      {"image/webp", "image/webp"},
      {"image/webp\r\nX-Inyectada: 1", "application/octet-stream"},
  };
  for (const auto& c : casos) {
    std::map<std::string, std::string> cabeceras{{"x-url", servidor.url("/a")}};
    if (c.tipo) cabeceras["x-tipo"] = *c.tipo;
    EXPECT_EQ(prueba::json_de(adjunto("", cabeceras)), nullptr);
    auto v = servidor.vistas().back();
    EXPECT_EQ(v.cabeceras["content-type"], c.enviado);
    EXPECT_FALSE(v.cabeceras.contains("x-inyectada"));
  }
  // Here a bad type makes the upload fail, unlike the attachment command, which replaces it.
  auto e = prueba::error_de(
      llamar("subir_archivo",
             {{"url", servidor.url("/a")}, {"contentType", "a\r\nX-Inyectada: 1"}, {"datos", Json::array()}}));
  EXPECT_EQ(e.rfind("No se pudo subir: ", 0), 0u) << e;
  for (const auto& v : servidor.vistas()) EXPECT_FALSE(v.cabeceras.contains("x-inyectada"));
}

TEST_F(Subir, ACaptureSendsItsThumbnailThenItsMediaWithProgress) {
  auto foto = captura("captura", std::string(300'000, 'm'), "mini");
  EXPECT_EQ(prueba::json_de(llamar("captura_subir", {{"juego", "juego-a"},
                                                     {"id", foto.id},
                                                     {"url", servidor.url("/media")},
                                                     {"urlMiniatura", servidor.url("/mini")}})),
            nullptr);
  auto vistas = servidor.vistas();
  ASSERT_EQ(vistas.size(), 2u);
  EXPECT_EQ(vistas[0].ruta, "/mini");
  EXPECT_EQ(vistas[0].cuerpo, "mini");
  EXPECT_EQ(vistas[0].cabeceras["content-type"], "image/jpeg");
  EXPECT_EQ(vistas[1].cuerpo.size(), 300'000u);
  // The length is announced up front, which must match the file's size.
  EXPECT_EQ(vistas[1].cabeceras["content-length"], "300000");
  EXPECT_EQ(vistas[1].cabeceras["content-type"], "image/jpeg");
  // Two chunks: the first reports only when 200 ms passed since the call began (a slow machine), the last
  // always does.
  const auto eventos = ap.anfitrion.eventos.size();
  ASSERT_GE(eventos, 1u);
  ASSERT_LE(eventos, 2u);
  EXPECT_EQ(ap.anfitrion.eventos.back().carga, (Json{{"enviado", 300'000}, {"id", foto.id}, {"total", 300'000}}));

  auto clip = captura("clip", "", "mini");
  EXPECT_EQ(prueba::json_de(llamar("captura_subir", {{"juego", "juego-a"},
                                                     {"id", clip.id},
                                                     {"url", servidor.url("/c")},
                                                     {"urlMiniatura", servidor.url("/m")}})),
            nullptr);
  // The media goes last, so the latest request is the clip's, sent even though its file is empty.
  EXPECT_EQ(servidor.vistas().back().cabeceras["content-type"], "video/mp4");
  EXPECT_EQ(ap.anfitrion.eventos.size(), eventos) << "an empty media file gives no event";
  // Uploading alone does not mark the capture as uploaded; its record stays as it was.
  EXPECT_FALSE(buscar_captura(ap.app, "juego-a", clip.id)->subido.has_value());
}

TEST_F(Subir, ACaptureStopsAtTheFirstFailure) {
  auto foto = captura("captura", "media", "mini");
  auto c = *carpeta_juego(ap.app, "juego-a");
  // The order of the rows matters: removing the thumbnail lasts for the rest of the test, so the
  // refused media address, which needs it, comes earlier. That row counts one request because the
  // media address is judged only after the thumbnail has gone out.
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    std::string url, mini;
    std::string error;
    std::size_t enviados;
  } casos[] = {
      {"empty thumbnail address", [] {}, servidor.url("/m"), "", "URL inválida", 0},
      {"refused media address", [] {}, "http://otro.example/m", servidor.url("/t"), "Solo se sube por https", 1},
      {"thumbnail gone", [&] { fs::remove(c / foto.miniatura); }, servidor.url("/m"), servidor.url("/t"), "os error 2",
       0},
      {"unknown capture", [] {}, servidor.url("/m"), servidor.url("/t"), "Esa captura ya no existe", 0},
  };
  for (const auto& caso : casos) {
    caso.preparar();
    auto antes = servidor.vistas().size();
    std::string id = std::string(caso.nombre) == "unknown capture" ? "1-00000000" : foto.id;
    auto e = prueba::error_de(
        llamar("captura_subir", {{"juego", "juego-a"}, {"id", id}, {"url", caso.url}, {"urlMiniatura", caso.mini}}));
    // Searched anywhere in the text, because the system's error number does not open the message.
    EXPECT_NE(e.find(caso.error), std::string::npos) << caso.nombre << ": " << e;
    EXPECT_EQ(servidor.vistas().size() - antes, caso.enviados) << caso.nombre;
  }
}

TEST_F(Subir, ASlowStorageGetsProgressAtMostFiveTimesASecond) {
  // Well beyond what the loopback's socket buffers take in at once.
  servidor.bytes_por_lectura = 256 * 1024;
  auto clip = captura("clip", std::string(10 * 1024 * 1024, 'v'), "mini");
  EXPECT_EQ(prueba::json_de(llamar("captura_subir", {{"juego", "juego-a"},
                                                     {"id", clip.id},
                                                     {"url", servidor.url("/c")},
                                                     {"urlMiniatura", servidor.url("/m")}})),
            nullptr);
  std::vector<std::uint64_t> enviados;
  for (const auto& e : ap.anfitrion.eventos) enviados.push_back(e.carga["enviado"]);
  // At least one event on the way besides the final one; otherwise the loop below would have
  // nothing to compare.
  ASSERT_GE(enviados.size(), 2u);
  EXPECT_EQ(enviados.back(), 10u * 1024 * 1024);
  // Counts must grow strictly, and each one before the last must be a multiple of the chunk size,
  // as only the final piece may be short. The spacing in time is not measured here; the counter's
  // own test fixes it with given times.
  for (std::size_t i = 1; i < enviados.size(); ++i) {
    EXPECT_GT(enviados[i], enviados[i - 1]);
    EXPECT_EQ(enviados[i - 1] % kTrozoSubida, 0u) << "whole chunks";
  }
}

} // namespace
