/*
 * Checks how an install's progress is counted, turned into a speed and sent to the page. Sinks,
 * one per file, turn each download's running count into changes of shared counters; a speedometer
 * turns byte counts into bytes per second; the reporter sends both as `download-progress` events
 * between `iniciar` and `detener`. The first two are fed scripted steps and made-up times, so
 * their results do not depend on a clock. The reporter really runs, against a test host whose
 * event list is read under its mutex.
 */
#include "app_prueba.h"
#include "juegos/informante.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace vq;
using namespace std::chrono_literals;

namespace {

// Files report their own downloads; the install's counters hold the sum, and a download that starts
// over takes back what it had counted.
TEST(ContadoresDeInstalacion, EachFileAddsWhatItsDownloadReports) {
  InstallCounters contadores;
  contadores.downloaded = 1000; // files already installed
  // Each sink keeps its file's last count here and adds just the difference: `a` going from 100 to
  // 300 adds 200 to the shared total.
  std::uint64_t de_a = 0, de_b = 0;
  CounterProgressSink a(de_a, contadores), b(de_b, contadores);
  struct Paso {
    CounterProgressSink* sink;
    std::uint64_t downloaded;
    const char* state;
    std::uint64_t total;
    std::uint8_t phase;
  };
  // When `a` falls from 300 to 0 the total goes from 1350 to 1050: its own 300 are taken back,
  // while the 1000 installed bytes and the 50 of `b` stay. In the last step `b` gives back 400,
  // from 1420 to 1020.
  const std::vector<Paso> pasos = {
      {&a, 100, "downloading", 1100, 0}, {&b, 50, "downloading", 1150, 0},  {&a, 300, "downloading", 1350, 0},
      {&a, 300, "retrying", 1350, 1},    {&a, 0, "downloading", 1050, 0},   {&b, 50, "retrying", 1050, 1},
      {&a, 20, "downloading", 1070, 0},  {&b, 400, "downloading", 1420, 0}, {&b, 0, "retrying", 1020, 1},
  };
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    const auto& p = pasos[i];
    // The phase is shared by all the files, so the last one to report sets it: at step 5 `b` is
    // retrying and the phase is 1, although `a` is downloading.
    p.sink->report(DownloadProgress{"j", p.downloaded, 0, 0, p.state});
    EXPECT_EQ(contadores.downloaded.load(), p.total) << "step " << i;
    EXPECT_EQ(contadores.phase.load(), p.phase) << "step " << i;
  }
  EXPECT_EQ(de_a, 20u);
  EXPECT_EQ(de_b, 0u);
}

// A resumed file reports at once what its partial file held; only what came over the network is received.
TEST(ContadoresDeInstalacion, OnlyBytesFromTheNetworkCountAsReceived) {
  InstallCounters contadores;
  std::uint64_t de_a = 0;
  CounterProgressSink a(de_a, contadores);
  struct Paso {
    std::uint64_t downloaded, recibidos;
    const char* state;
    std::uint64_t total, recibidos_total;
  };
  // `recibidos` does not go down: when `downloaded` falls to 0 it stays at 500, and 300 new bytes
  // make it 800. The last step raises `downloaded` to 1,000,000 with nothing received, so the
  // received count stays where it was.
  const std::vector<Paso> pasos = {
      {900'100, 100, "downloading", 900'100, 100}, // 900,000 bytes were on disk
      {900'500, 500, "downloading", 900'500, 500},
      {900'500, 500, "retrying", 900'500, 500},
      {0, 500, "retrying", 0, 500}, // the server made it start over: nothing comes back
      {300, 800, "downloading", 300, 800},
      {1'000'000, 800, "verifying", 1'000'000, 800},
  };
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    const auto& p = pasos[i];
    a.report(DownloadProgress{"j", p.downloaded, 0, 0, p.state, p.recibidos});
    EXPECT_EQ(contadores.downloaded.load(), p.total) << "step " << i;
    EXPECT_EQ(contadores.recibidos.load(), p.recibidos_total) << "step " << i;
  }
}

// A window closes once a second or more has passed; until then the last speed is repeated. In the
// second case 1,000,000 bytes in 1 s give 1,000,000, the call at 1500 ms repeats it, and at 3000
// ms the 3,000,000 bytes of 2 s give 1,500,000.
TEST(Velocimetros, MeasureWindowsOfAtLeastASecond) {
  const auto t0 = Velocimetro::Instante{} + 100s;
  struct Medida {
    std::chrono::milliseconds en;
    std::uint64_t bytes;
    double velocidad;
  };
  struct Caso {
    const char* nombre;
    std::uint64_t inicial;
    std::vector<Medida> medidas;
  };
  // A falling count gives 0 instead of an unsigned difference that wraps round, and the next
  // window starts from the lower count: from 1,000 to 1,500 in a second is 500.
  const std::vector<Caso> casos = {
      {"nothing before the first second", 5'000'000, {{0ms, 5'000'000, 0}, {900ms, 5'900'000, 0}}},
      {"the window's bytes over its length",
       5'000'000,
       {{1000ms, 6'000'000, 1'000'000}, {1500ms, 9'000'000, 1'000'000}, {3000ms, 9'000'000, 1'500'000}}},
      {"a long gap spreads its bytes", 0, {{10'000ms, 1'000'000, 100'000}}},
      {"a count that falls gives 0", 2'000, {{1000ms, 1'000, 0}, {2000ms, 1'500, 500}}},
  };
  for (const auto& c : casos) {
    // The initial count is the base of the first window, so bytes already there do not turn into
    // speed.
    Velocimetro v(c.inicial, t0);
    for (const auto& m : c.medidas) EXPECT_DOUBLE_EQ(v.medir(m.bytes, t0 + m.en), m.velocidad) << c.nombre;
  }
}

class Informantes : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  InstallCounters contadores;

  std::vector<Json> eventos() {
    // A running reporter sends while the test reads, so the list is copied under the host's lock.
    std::lock_guard b(ap.anfitrion.mutex);
    std::vector<Json> v;
    for (auto& e : ap.anfitrion.eventos)
      if (e.nombre == "download-progress") v.push_back(e.carga);
    return v;
  }
  // Until an event says `state`.
  bool esperar_estado(const std::string& estado) {
    std::unique_lock b(ap.anfitrion.mutex);
    // Looks through all the events kept, so one that arrived before the call counts too; after 10
    // s without a match it gives false.
    return ap.anfitrion.cambio.wait_for(b, 10s, [&] {
      return std::ranges::any_of(ap.anfitrion.eventos, [&](const prueba::EventoVisto& e) {
        return e.nombre == "download-progress" && e.carga["state"] == estado;
      });
    });
  }
};

TEST_F(Informantes, NeverStartedSendsNothingHoweverItIsStopped) {
  {
    Informante informante(ap.app, "j", contadores, 10, 1);
    informante.detener();
    informante.detener();
  }
  { Informante informante(ap.app, "j", contadores, 10, 1); }
  EXPECT_TRUE(eventos().empty());
}

// While it runs, the events follow the counters; once stopped, the last event carries the final counters
// and nothing more comes, however often it is stopped.
TEST_F(Informantes, FollowsTheCountersAndEndsWithThem) {
  Informante informante(ap.app, "juego", contadores, 5000, 7);
  ASSERT_TRUE(informante.iniciar());
  // "downloading" goes last because events sent before the first change may already say it. The
  // list is cleared after each round, so such an early event cannot answer the last wait.
  for (auto [fase, estado] : {std::pair{1, "retrying"}, {2, "verifying"}, {0, "downloading"}}) {
    contadores.phase = static_cast<std::uint8_t>(fase);
    EXPECT_TRUE(esperar_estado(estado)) << estado;
    std::lock_guard b(ap.anfitrion.mutex);
    ap.anfitrion.eventos.clear();
  }
  // These change just before the stop, when a periodic event may not have seen them, so the
  // closing event has to read the counters again.
  contadores.downloaded = 4200;
  contadores.filesDone = 6;
  contadores.phase = 2;
  informante.detener();
  auto vistos = eventos();
  ASSERT_FALSE(vistos.empty());
  auto ultimo = vistos.back();
  // The speed depends on how long the test took, so it is checked for its sign and removed; the
  // other fields can then be compared exactly.
  EXPECT_GE(ultimo["speed"].get<double>(), 0.0);
  ultimo.erase("speed");
  EXPECT_EQ(ultimo, (Json{{"id", "juego"},
                          {"downloaded", 4200},
                          {"total", 5000},
                          {"filesDone", 6},
                          {"filesTotal", 7},
                          {"state", "verifying"}}));
  informante.detener();
  EXPECT_EQ(eventos().size(), vistos.size());
}

} // namespace
