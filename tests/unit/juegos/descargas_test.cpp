/*
 * Runs resumable downloads against a local test server that follows scripted answers: cuts,
 * stalls, error codes, odd ranges and redirects. The first fixture calls download_resumable
 * directly and checks the file on disk, the partial file beside it, the progress reports and the
 * back-off waits, which are recorded instead of slept through in most tests. The second goes
 * through the registered commands, where an id links a running download to pause and cancel calls
 * made from another thread. Tests that stop a stalled transfer first wait until the server reports
 * the stall, then release the server afterwards.
 */
#include "app_prueba.h"
#include "core/archivos.h"
#include "juegos/contenido_prueba.h"
#include "juegos/descargas.h"
#include "llamada_prueba.h"
#include "servidor_http_prueba.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

// Scripts name only the fields that differ from a plain answer.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using prueba::Guion;

namespace {

// Reproducible bytes that depend on their position: 0, 131, 6 for the first three, since 2 * 131 =
// 262 wraps to 6. The pattern repeats every 1792 bytes, so avoid cut points at multiples of that,
// where a misplaced piece could look right.
std::string contenido_de_prueba(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

using prueba::sha_de;

// Keeps every report for later checks. The lock is there because downloads may report from another
// thread; tests read the list directly only when no transfer is running.
struct SumideroPrueba : ProgressSink {
  std::mutex m;
  std::vector<DownloadProgress> informes;
  void report(const DownloadProgress& p) override {
    std::lock_guard b(m);
    informes.push_back(p);
  }
  // Comparing against a string_view compares the text of the state, not its address.
  std::size_t cuantos(std::string_view estado) {
    std::lock_guard b(m);
    std::size_t n = 0;
    for (auto& i : informes) n += estado == i.state;
    return n;
  }
};

class Descarga : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::ServidorHttp servidor;
  ClienteHttp cliente;
  DownloadControl control;
  SumideroPrueba sink;
  std::vector<std::chrono::milliseconds> esperas;
  // Stands in for the real sleep: it notes the wait and returns at once, so a back-off of 31
  // seconds costs no time.
  Esperar esperar = [this](std::chrono::milliseconds ms) { esperas.push_back(ms); };
  // The "sub" folder does not exist at first, so the download has to create it.
  fs::path dest = carpeta / "sub/archivo.bin";
  std::string datos = contenido_de_prueba(300000);

  void SetUp() override { servidor.poner("/a", datos); }

  Resultado<DownloadOutcome> bajar(OpcionesDescarga op = {}, const std::string& ruta = "/a") {
    return download_resumable(cliente, "d1", servidor.url(ruta), dest, op, control, sink, esperar);
  }
  // Tests compare the sum of the waits, so they hold whether one wait arrives whole or in slices.
  std::chrono::milliseconds esperado() {
    std::chrono::milliseconds t{0};
    for (auto e : esperas) t += e;
    return t;
  }
  // Replaces whatever partial file was there and creates its folder if needed.
  void parte(std::string_view contenido) {
    fs::create_directories(dest.parent_path());
    std::ofstream(part_path(dest), std::ios::binary) << contenido;
  }
  // The placeholder tells a missing file from an empty one, which a download of zero bytes needs.
  std::string final() { return leer_archivo(dest).value_or("<none>"); }
};

TEST_F(Descarga, FreshDownloadReportsAndMovesIntoPlace) {
  // Must come before the next line: it creates the folder, and an ofstream would not make it and
  // would fail silently. An empty partial file must behave like none.
  parte("");
  std::ofstream(dest) << "viejo"; // an existing file is replaced
  // The options are, in order, the expected digest, the shared limiter and the known size.
  auto r = bajar({sha_de(datos), nullptr, std::nullopt});
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, DownloadOutcome::Completed);
  EXPECT_EQ(final(), datos);
  EXPECT_FALSE(fs::exists(part_path(dest)));
  ASSERT_GE(sink.informes.size(), 2u);
  EXPECT_STREQ(sink.informes.front().state, "downloading");
  EXPECT_STREQ(sink.informes.back().state, "verifying");
  EXPECT_EQ(sink.informes.back().downloaded, datos.size());
  EXPECT_EQ(sink.informes.back().total, datos.size());
  EXPECT_EQ(sink.cuantos("verifying"), 1u);
}

TEST_F(Descarga, ResumesFromThePartialFileAndChecksTheRanges) {
  struct Caso {
    const char* nombre;
    // Any value above datos.size() writes the data plus five extra characters, so datos.size() + 5
    // is the only oversized value whose Range header fits the file.
    std::size_t ya; // bytes already in the partial file
    std::vector<Guion> guiones;
    std::vector<std::string> rangos; // Range headers the server must have seen, in order ("" = none)
  };
  std::string n = std::to_string(datos.size());
  // With 300000 bytes of data, a whole partial file still asks for "bytes=300000-" and must be
  // accepted after that single request. In the cases that start over, a second request without a
  // Range header follows, because the answer did not match what the partial file needs.
  std::vector<Caso> casos = {
      {"plain resume", 1000, {}, {"bytes=1000-"}},
      {"range ignored, whole file again", 1000, {Guion{.ignorar_rango = true}}, {"bytes=1000-"}},
      {"partial file already whole", datos.size(), {}, {"bytes=" + n + "-"}},
      {"partial file longer than the file starts over",
       datos.size() + 5,
       {},
       {"bytes=" + std::to_string(datos.size() + 5) + "-", ""}},
      {"416 naming another size starts over", datos.size(), {Guion{.rango = "bytes */999"}}, {"bytes=" + n + "-", ""}},
      {"206 for another range starts over",
       1000,
       {Guion{.rango = "bytes 0-" + std::to_string(datos.size() - 1) + "/" + n}},
       {"bytes=1000-", ""}},
      {"206 without its range starts over", 1000, {Guion{.rango = "nonsense"}}, {"bytes=1000-", ""}},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new server for each case, so the list of requests seen holds only that case's own.
    prueba::ServidorHttp s;
    s.poner("/a", datos);
    s.guion("/a", c.guiones);
    fs::remove(dest);
    // The partial file holds the true beginning of the file (or junk past its end).
    parte(c.ya <= datos.size() ? datos.substr(0, c.ya) : datos + "xxxxx");
    sink.informes.clear();
    auto r = download_resumable(cliente, "d1", s.url("/a"), dest, {}, control, sink, esperar);
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(final(), datos);
    auto vistas = s.peticiones();
    // Stops here on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(vistas.size(), c.rangos.size());
    for (std::size_t i = 0; i < vistas.size(); ++i) EXPECT_EQ(vistas[i].rango.value_or(""), c.rangos[i]) << i;
  }
}

TEST_F(Descarga, FailuresTable) {
  struct Caso {
    const char* nombre;
    std::vector<Guion> guiones;
    std::string error;                 // empty: completes
    // Only their sum is compared, not the separate waits.
    std::vector<int> esperas_s;        // back-off waits in seconds
    std::size_t reintentos_informados; // "retrying" reports
    // Zero means the failure is not an HTTP status; the error is then expected to be of the
    // General class with code 0.
    long estado = 0;
  };
  Guion cortado_con_largo{.cortar_tras = 1000};
  Guion cortado_fragmentado{.cortar_tras = 1000, .fragmentado = true};
  // Promises 10 bytes and sends none, so a retry gains nothing.
  Guion corto_sin_nada{.largo = 10, .cortar_tras = 0};
  auto veces = [](Guion g, int n) { return std::vector<Guion>(static_cast<std::size_t>(n), g); };
  // Five retries are allowed: waits of 1, 2, 4, 8 and 16 seconds, after which a sixth failure is
  // final. Ten cuts of 1000 bytes each still complete without waiting, because every attempt moves
  // the file forward. Three broken chunked bodies wait 3 seconds in all, not 1 + 2 + 4 = 7, so
  // received data must start the back-off anew. Six bodies that bring nothing end the download
  // without any wait.
  std::vector<Caso> casos = {
      {"503 five times then data", veces(Guion{.estado = 503}, 5), "", {1, 2, 4, 8, 16}, 5},
      {"503 six times",
       veces(Guion{.estado = 503}, 6),
       "El servidor respondió 503 Service Unavailable",
       {1, 2, 4, 8, 16},
       5,
       503},
      {"429 six times",
       veces(Guion{.estado = 429}, 6),
       "El servidor respondió 429 Too Many Requests",
       {1, 2, 4, 8, 16},
       5,
       429},
      {"404 at once", {Guion{.estado = 404}}, "El servidor respondió 404 Not Found", {}, 0, 404},
      {"403 at once", {Guion{.estado = 403}}, "El servidor respondió 403 Forbidden", {}, 0, 403},
      {"unknown status", {Guion{.estado = 499}}, "El servidor respondió 499 <unknown status code>", {}, 0, 499},
      {"cut with a length resumes at once", veces(cortado_con_largo, 10), "", {}, 0},
      {"broken body backs off", veces(cortado_fragmentado, 3), "", {1, 1, 1}, 3},
      {"six empty short bodies", veces(corto_sin_nada, 6), "La descarga quedó incompleta", {}, 0},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::ServidorHttp s;
    s.poner("/a", datos);
    s.guion("/a", c.guiones);
    fs::remove(dest);
    // A partial file left by the previous case would turn this download into a resume and change
    // what the server sends.
    fs::remove(part_path(dest));
    esperas.clear();
    sink.informes.clear();
    auto r = download_resumable(cliente, "d1", s.url("/a"), dest, {}, control, sink, esperar);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().texto;
      EXPECT_EQ(final(), datos);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().texto, c.error);
      EXPECT_EQ(r.error().clase, c.estado ? Clase::Http : Clase::General);
      EXPECT_EQ(r.error().codigo, c.estado);
    }
    std::chrono::milliseconds total{0};
    for (int segundos : c.esperas_s) total += std::chrono::seconds(segundos);
    EXPECT_EQ(esperado(), total);
    EXPECT_EQ(sink.cuantos("retrying"), c.reintentos_informados);
  }
}

TEST_F(Descarga, BodiesWithoutLengthAndEmptyBodies) {
  servidor.guion("/a", {Guion{.sin_largo = true}});
  auto r = bajar();
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(final(), datos);
  // Without a length the total is reported as 0 until the body has ended; the last report then
  // carries the real size.
  EXPECT_EQ(sink.informes.front().total, 0u);
  EXPECT_EQ(sink.informes.back().total, datos.size());

  servidor.poner("/vacio", "");
  sink.informes.clear();
  r = bajar({}, "/vacio");
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(final(), "");
  // With no body there is nothing to report while downloading, so the check of the finished file
  // is the only report.
  ASSERT_EQ(sink.informes.size(), 1u);
  EXPECT_STREQ(sink.informes[0].state, "verifying");
  EXPECT_EQ(sink.informes[0].total, 0u);
}

// A refused connection, a malformed scheme and schemes other than web ones all end the same way:
// as network errors that are retried and never produce a file.
TEST_F(Descarga, NoAnswerRetriesWithReportsThenGivesUp) {
  for (std::string url : {std::string("http://127.0.0.1:1/x"), std::string("ht!tp://x"),
                          std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    esperas.clear();
    sink.informes.clear();
    auto r = download_resumable(cliente, "d1", url, dest, {}, control, sink, esperar);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().texto.starts_with("Error de red: ")) << r.error().texto;
    // 1 + 2 + 4 + 8 + 16 seconds, the full back-off.
    EXPECT_EQ(esperado(), 31s);
    EXPECT_EQ(sink.cuantos("retrying"), 5u);
    EXPECT_FALSE(fs::exists(dest));
  }
}

TEST_F(Descarga, RedirectsOnlyToWebAddresses) {
  servidor.guion("/r", {Guion{.redirigir = servidor.url("/a")}});
  parte(datos.substr(0, 500));
  auto r = bajar({}, "/r");
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(final(), datos);
  EXPECT_EQ(servidor.peticiones().back().rango.value_or(""), "bytes=500-"); // the range survives the redirect

  std::ofstream(carpeta / "secreto") << "no";
  // Uses the fixed script because a network error is retried, and each retry has to meet the same
  // redirect.
  servidor.guion_fijo("/local", Guion{.redirigir = "file://" + (carpeta / "secreto").string()});
  // The first half left a finished file here; without removing it the last check would fail for
  // the wrong reason.
  fs::remove(dest);
  r = bajar({}, "/local");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().texto.starts_with("Error de red: ")) << r.error().texto;
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Descarga, DigestIsCheckedIgnoringCase) {
  std::string mayusculas = sha_de(datos);
  // Digits stay as they are; only the letters a to f change.
  for (auto& c : mayusculas) c = static_cast<char>(std::toupper(c));
  ASSERT_TRUE(bajar({mayusculas, nullptr, std::nullopt}));
  fs::remove(dest);
  auto r = bajar({sha_de("otra cosa"), nullptr, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "El archivo descargado está dañado (SHA-256 no coincide)");
  EXPECT_EQ(r.error().clase, Clase::Integridad);
  // Damaged data must not stay behind, or the next attempt would resume from it.
  EXPECT_FALSE(fs::exists(part_path(dest)));
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Descarga, NeverKeepsMoreThanTheKnownSize) {
  // The known size is one byte short of what is sent. With a length the excess can be told from
  // the headers; without one it shows only while reading the body.
  for (auto g : {Guion{}, Guion{.sin_largo = true}}) {
    servidor.guion("/a", {g});
    auto r = bajar({"", nullptr, datos.size() - 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto, "El servidor envió más datos de los que tiene el archivo");
    EXPECT_EQ(r.error().clase, Clase::Integridad);
    EXPECT_FALSE(fs::exists(part_path(dest)));
  }
}

TEST_F(Descarga, FolderThatCannotBeMadeIsReported) {
  // A regular file stands where a folder is needed, so creating "archivo/sub" fails whatever
  // rights the user has.
  std::ofstream(carpeta / "archivo") << "x";
  dest = carpeta / "archivo/sub/x.bin";
  auto r = bajar();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().texto.starts_with("No se pudo crear la carpeta: ")) << r.error().texto;
}

// Real time: a stop request must be noticed while the server sends nothing at all.
TEST_F(Descarga, PauseAndCancelReachAStalledAnswer) {
  for (auto pedido : {kPausa, kCancelar}) {
    SCOPED_TRACE(int(pedido));
    prueba::ServidorHttp s;
    s.poner("/a", datos);
    // Sends 5000 bytes, then keeps the connection open and silent.
    s.guion("/a", {Guion{.cortar_tras = 5000, .detener = true}});
    // A fresh control for each round, since a stop request stays in its value after the transfer
    // ends.
    DownloadControl c;
    // The pause round leaves 5000 bytes behind; the next round has to begin from nothing again.
    fs::remove(part_path(dest));
    auto futuro = std::async(std::launch::async, [&] {
      return download_resumable(cliente, "d1", s.url("/a"), dest, {}, c, sink, esperar);
    });
    // The request is made only once the server has stalled; made earlier, it could end the
    // transfer before the 5000 bytes checked below.
    ASSERT_TRUE(s.esperar_detenidas(1));
    auto antes = std::chrono::steady_clock::now();
    c.valor.store(pedido);
    ASSERT_EQ(futuro.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 1s);
    auto r = futuro.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, pedido == kPausa ? DownloadOutcome::Paused : DownloadOutcome::Cancelled);
    // Pausing keeps the partial file for a later resume, while cancelling deletes it.
    EXPECT_EQ(fs::exists(part_path(dest)), pedido == kPausa);
    if (pedido == kPausa) {
      EXPECT_EQ(fs::file_size(part_path(dest)), 5000u);
    }
    s.liberar();
  }
}

TEST_F(Descarga, PauseEndsABackOff) {
  servidor.guion("/a", {Guion{.estado = 503}});
  auto futuro = std::async(std::launch::async, [&] {
    // No wait function is passed, so this back-off really sleeps. The first wait lasts 1 second
    // and the limit below is 500 ms, so the test passes only if a pause cuts the wait short.
    return download_resumable(cliente, "d1", servidor.url("/a"), dest, {}, control, sink);
  });
  while (servidor.peticiones_de("/a") == 0) std::this_thread::sleep_for(5ms);
  control.valor.store(kPausa);
  ASSERT_EQ(futuro.wait_for(500ms), std::future_status::ready);
  EXPECT_EQ(futuro.get().value(), DownloadOutcome::Paused);
}

// One limiter shared by two transfers keeps their sum at the limit.
TEST_F(Descarga, SharedLimitHoldsForTheSum) {
  // 409600 bytes per second for 600000 bytes in all, or about 1.46 seconds. The bounds below
  // accept roughly 1.45 to 1.83 seconds; if each transfer had the full limit to itself, the rate
  // would come out near double and fail.
  const std::uint64_t limite = 400 * 1024;
  servidor.poner("/b", datos);
  Limitador l(limite);
  auto inicio = std::chrono::steady_clock::now();
  auto otra = std::async(std::launch::async, [&] {
    DownloadControl c;
    SumideroPrueba s;
    // The second transfer needs its own id, control, sink and target, because it runs at the same
    // time as the first. Only the client and the limiter are shared.
    return download_resumable(cliente, "d2", servidor.url("/b"), carpeta / "b.bin", {"", &l, std::nullopt}, c, s);
  });
  auto r = bajar({"", &l, std::nullopt});
  ASSERT_TRUE(r && otra.get());
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  double tasa = 2.0 * static_cast<double>(datos.size()) / segundos;
  EXPECT_LE(tasa, limite * 1.01);
  EXPECT_GE(tasa, limite * 0.8);
  EXPECT_EQ(final(), datos);
}

// ---- the commands -------------------------------------------------------------------------------

// Asks for its stop at the first progress report: the transfer ends mid-body.
struct SumideroQueDetiene : ProgressSink {
  DownloadControl& control;
  std::uint8_t pedido;
  SumideroQueDetiene(DownloadControl& c, std::uint8_t p) : control(c), pedido(p) {}
  void report(const DownloadProgress& p) override {
    // A report with zero bytes is ignored, so some data has arrived when the stop is asked for.
    if (p.downloaded > 0) control.valor.store(pedido);
  }
};

// A long session downloads again and again: whatever way each one ends, none may keep a descriptor.
TEST_F(Descarga, AHundredDownloadsLeaveTheDescriptorsAsTheyWere) {
  // Listing the folder opens a descriptor of its own, which is counted in both measurements and so
  // cancels out.
  const auto abiertos = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  // The client keeps its connection for the next transfer: counted from there.
  ASSERT_TRUE(bajar());
  const auto antes = abiertos();
  int hechas = 0, fallidas = 0, canceladas = 0, pausadas = 0, reanudadas = 0;
  for (int i = 0; i < 100; ++i) {
    // The order matters: round 3 pauses and leaves a partial file, round 4 resumes from it,
    // compares the result and removes the finished file before the cycle starts again.
    switch (i % 5) {
    case 0:
      fs::remove(dest);
      hechas += bajar() == DownloadOutcome::Completed;
      break;
    case 1: fallidas += !bajar({}, "/no-esta"); break;
    case 2:
    case 3: {
      // Starting from nothing ensures there is still data to receive when the sink asks for the
      // stop.
      fs::remove(part_path(dest));
      const auto pedido = i % 5 == 2 ? kCancelar : kPausa;
      DownloadControl c;
      SumideroQueDetiene s(c, pedido);
      auto r = download_resumable(cliente, "d1", servidor.url("/a"), dest, {}, c, s, esperar);
      if (pedido == kCancelar) canceladas += r == DownloadOutcome::Cancelled;
      else pausadas += r == DownloadOutcome::Paused && fs::exists(part_path(dest));
      break;
    }
    case 4:
      reanudadas += bajar() == DownloadOutcome::Completed && final() == datos;
      fs::remove(dest);
      break;
    }
  }
  // 100 rounds over five kinds give 20 of each.
  EXPECT_EQ(std::vector<int>({hechas, fallidas, canceladas, pausadas, reanudadas}),
            std::vector<int>({20, 20, 20, 20, 20}));
  // The server's side of a connection the client dropped closes a moment later.
  for (int i = 0; i < 500 && abiertos() != antes; ++i) std::this_thread::sleep_for(10ms);
  // The server runs in this same process, so its sockets count too; the loop above gives them up
  // to 5 seconds to close.
  EXPECT_EQ(abiertos(), antes);
}

class ComandosDescarga : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  // Built from the temporary folder, so it must be declared after it.
  prueba::AppPrueba ap{carpeta.ruta()};
  prueba::ServidorHttp servidor;
  TablaComandos tabla;
  std::string datos = contenido_de_prueba(200000);
  std::string dest = (carpeta / "x.bin").string();

  void SetUp() override {
    // Sets up the app's download state that the commands work on, before any of them is called.
    iniciar_descargas(ap.app);
    registrar_descargas(tabla);
    servidor.poner("/a", datos);
  }
  // The command returns only when the download ends, so it runs on another thread and the test can
  // pause or cancel it meanwhile. Entries in extra replace the defaults, for example another
  // "dest".
  std::future<Respuesta> bajar(const std::string& id, Json extra = Json::object()) {
    Json args = {{"id", id}, {"url", servidor.url("/a")}, {"dest", dest}};
    args.update(extra);
    // The arguments are copied into the lambda because the locals here are gone while it still
    // runs.
    return std::async(std::launch::async,
                      [this, args] { return prueba::llamar_comando(tabla, ap.app, "download_file", args); });
  }
  Respuesta llamar(const std::string& nombre, Json args) { return prueba::llamar_comando(tabla, ap.app, nombre, args); }
};

TEST_F(ComandosDescarga, DownloadSendsProgressEvents) {
  // A null digest and a limit of 0 must be accepted and still let the download complete.
  auto r = bajar("d", {{"sha256", nullptr}, {"limitBps", 0}}).get();
  EXPECT_EQ(prueba::json_de(r), "completed");
  EXPECT_EQ(leer_archivo(dest).value_or(""), datos);
  std::lock_guard b(ap.anfitrion.mutex);
  ASSERT_FALSE(ap.anfitrion.eventos.empty());
  // Success is told by the command's own result, not by an event, so "verifying" is the last state
  // sent.
  auto& ultimo = ap.anfitrion.eventos.back();
  EXPECT_EQ(ultimo.nombre, "download-progress");
  EXPECT_EQ(ultimo.carga, (Json{{"id", "d"},
                                {"downloaded", datos.size()},
                                {"total", datos.size()},
                                {"speed", 0.0},
                                {"state", "verifying"}}));
}

TEST_F(ComandosDescarga, PauseThenResumeThenCancel) {
  servidor.guion("/a", {Guion{.cortar_tras = 7000, .detener = true}});
  auto primera = bajar("d");
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  EXPECT_TRUE(prueba::json_de(llamar("pause_download", {{"id", "d"}})).is_null());
  EXPECT_EQ(prueba::json_de(primera.get()), "paused");
  servidor.liberar();
  EXPECT_EQ(fs::file_size(dest + ".part"), 7000u);

  // Once the call has ended the id is gone: cancelling only drops the partial file.
  EXPECT_TRUE(prueba::json_de(llamar("pause_download", {{"id", "d"}})).is_null());
  servidor.guion("/a", {Guion{.cortar_tras = 3000, .detener = true}});
  auto segunda = bajar("d");
  // The count includes the first stall, already released, so the second one brings it to 2.
  ASSERT_TRUE(servidor.esperar_detenidas(2));
  EXPECT_EQ(servidor.peticiones().back().rango.value_or(""), "bytes=7000-");
  EXPECT_TRUE(prueba::json_de(llamar("cancel_download", {{"id", "d"}, {"dest", dest}})).is_null());
  EXPECT_EQ(prueba::json_de(segunda.get()), "cancelled");
  servidor.liberar();
  EXPECT_FALSE(fs::exists(dest + ".part"));

  std::ofstream(dest + ".part") << "resto";
  // No download has this id, yet the partial file named by dest must still go.
  llamar("cancel_download", {{"id", "nadie"}, {"dest", dest}});
  EXPECT_FALSE(fs::exists(dest + ".part"));
}

TEST_F(ComandosDescarga, CancelThenPauseEndsPaused) {
  servidor.guion("/a", {Guion{.cortar_tras = 7000, .detener = true}});
  auto f = bajar("d");
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  // Writes to the shared control directly, so the two stores follow each other without a command
  // call in between.
  auto control = ap.app.estado<Downloads>()->buscar("d");
  // Both land before the download looks again: the last one wins.
  control->valor.store(kCancelar);
  control->valor.store(kPausa);
  EXPECT_EQ(prueba::json_de(f.get()), "paused");
  EXPECT_TRUE(fs::exists(dest + ".part"));
  servidor.liberar();
}

TEST_F(ComandosDescarga, SecondCallWithTheSameIdTakesTheRegistration) {
  // Two scripted stalls, one for each call; the request that later resumes the first download gets
  // a normal answer.
  servidor.guion("/a", {Guion{.cortar_tras = 1000, .detener = true}, Guion{.cortar_tras = 1000, .detener = true}});
  std::string otro = (carpeta / "y.bin").string();
  auto primera = bajar("d");
  ASSERT_TRUE(servidor.esperar_detenidas(1));
  // A different target keeps the two downloads from writing to the same partial file.
  auto segunda = bajar("d", {{"dest", otro}});
  ASSERT_TRUE(servidor.esperar_detenidas(2));
  llamar("pause_download", {{"id", "d"}});
  EXPECT_EQ(prueba::json_de(segunda.get()), "paused");
  // Here the timeout is the wanted result: the pause reached only the newer holder of the id, and
  // the first download is still waiting on the server.
  EXPECT_EQ(primera.wait_for(300ms), std::future_status::timeout);
  servidor.liberar(); // the first one goes on and finishes by resuming
  EXPECT_EQ(prueba::json_de(primera.get()), "completed");
  // After both calls have ended, no registration may remain under the id.
  EXPECT_EQ(ap.app.estado<Downloads>()->buscar("d"), nullptr);
}

} // namespace
