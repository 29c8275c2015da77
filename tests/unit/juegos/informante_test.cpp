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
  std::uint64_t de_a = 0, de_b = 0;
  CounterProgressSink a(de_a, contadores), b(de_b, contadores);
  struct Paso {
    CounterProgressSink* sink;
    std::uint64_t downloaded;
    const char* state;
    std::uint64_t total;
    std::uint8_t phase;
  };
  const std::vector<Paso> pasos = {
      {&a, 100, "downloading", 1100, 0}, {&b, 50, "downloading", 1150, 0},  {&a, 300, "downloading", 1350, 0},
      {&a, 300, "retrying", 1350, 1},    {&a, 0, "downloading", 1050, 0},   {&b, 50, "retrying", 1050, 1},
      {&a, 20, "downloading", 1070, 0},  {&b, 400, "downloading", 1420, 0}, {&b, 0, "retrying", 1020, 1},
  };
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    const auto& p = pasos[i];
    p.sink->report(DownloadProgress{"j", p.downloaded, 0, 0, p.state});
    EXPECT_EQ(contadores.downloaded.load(), p.total) << "step " << i;
    EXPECT_EQ(contadores.phase.load(), p.phase) << "step " << i;
  }
  EXPECT_EQ(de_a, 20u);
  EXPECT_EQ(de_b, 0u);
}

class Informantes : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  InstallCounters contadores;

  std::vector<Json> eventos() {
    std::lock_guard b(ap.anfitrion.mutex);
    std::vector<Json> v;
    for (auto& e : ap.anfitrion.eventos)
      if (e.nombre == "download-progress") v.push_back(e.carga);
    return v;
  }
  // Until an event says `state`.
  bool esperar_estado(const std::string& estado) {
    std::unique_lock b(ap.anfitrion.mutex);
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
  for (auto [fase, estado] : {std::pair{1, "retrying"}, {2, "verifying"}, {0, "downloading"}}) {
    contadores.phase = static_cast<std::uint8_t>(fase);
    EXPECT_TRUE(esperar_estado(estado)) << estado;
    std::lock_guard b(ap.anfitrion.mutex);
    ap.anfitrion.eventos.clear();
  }
  contadores.downloaded = 4200;
  contadores.filesDone = 6;
  contadores.phase = 2;
  informante.detener();
  auto vistos = eventos();
  ASSERT_FALSE(vistos.empty());
  auto ultimo = vistos.back();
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
