// A whole recording with the real pieces: the test game's window captured on a private X server, the
// recorder, the H.264/AAC encoder, the game's own sound from a private sound server and the finishing
// into a capture of the game's folder; the capture read back and decoded.
#include "app_prueba.h"
#include "medios/acabado.h"
#include "medios/grabador.h"
#include "medios/mp4_prueba.h"
#include "medios/sesion.h"
#include "medios/tramos.h"
#include "medios/x_prueba.h"
#include "juego/cuadros_numerados.h"
#include "sonido_prueba.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <signal.h>
#include <thread>

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kIntervalo = 1.0 / 60;
constexpr double kTono = 440, kOtroTono = 1000;

class GrabacionReal : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta / "capturas").c_str(), 1);
    ASSERT_TRUE(sonido.listo()) << "the sound server did not start";
    ASSERT_TRUE(x.listo()) << "Xvfb did not start";
    ventanas = plataforma::ventanas_de_pantalla(x.pantalla());
    prueba::escribir_tono(carpeta / "otro.raw", kOtroTono, 40);
    otro = prueba::Hijo(prueba::reproducir(carpeta / "otro.raw"));
    std::tie(juego, ventana) = prueba::juego_de_prueba(x, 320, 240, {"--fps", "60", "--tono", std::to_string(kTono)});
    ASSERT_NE(ventana, 0u);
    fs::create_directories(carpeta / "datos");
    fs::create_directories(carpeta / "trabajo");
    fs::create_directories(juego_capturas());
  }
  void TearDown() override { ::unsetenv("VELQUORA_CAPTURAS_DIR"); }

  fs::path juego_capturas() const { return carpeta / "capturas" / "juego-a"; }

  // Records in `modo` until `hecho` returns (called once the recording has begun), then stops it.
  void grabar(ModoGrabacion modo, const std::function<void(ControlGrabacion&)>& hecho) {
    auto control = std::make_shared<ControlGrabacion>();
    AjustesGrabador ajustes{"juego-a",
                            modo == ModoGrabacion::clip ? juego_capturas() : carpeta / "trabajo",
                            static_cast<std::uint32_t>(juego->pid()),
                            [this](std::string_view tipo, const Json& datos) {
                              std::lock_guard b(mutex);
                              eventos.emplace_back(tipo);
                              if (tipo == "clip") capturas.push_back(datos.at("archivo").get<std::string>());
                              cambio.notify_all();
                            },
                            {},
                            control,
                            modo};
    auto medios = medios_del_sistema(carpeta / "datos");
    medios.acabado = crear_acabado_clips(app.app);
    auto captura = ventanas->grabar(ventana, [&] { return std::make_unique<Grabador>(ajustes, medios); });
    ASSERT_TRUE(captura) << captura.error().texto;
    hecho(*control);
    control->detener = true;
    for (int i = 0; i < 100 && !(*captura)->terminada(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE((*captura)->terminada()) << "the recorder did not finish";
    EXPECT_TRUE((*captura)->detener());
    std::lock_guard b(mutex);
    EXPECT_EQ(std::count(eventos.begin(), eventos.end(), "error"), 0) << control->ultimo_error.value_or("");
  }

  bool esperar_evento(const std::string& tipo, std::chrono::seconds limite = 10s) {
    std::unique_lock b(mutex);
    return cambio.wait_for(b, limite, [&] { return std::find(eventos.begin(), eventos.end(), tipo) != eventos.end(); });
  }
  // The one capture made, once it is there.
  std::optional<fs::path> captura() {
    std::lock_guard b(mutex);
    EXPECT_LE(capturas.size(), 1u);
    if (capturas.empty()) return std::nullopt;
    return juego_capturas() / capturas.front();
  }

  // What the file holds: the size, every frame numbered and in order, its length that of the frames the
  // game drew, each frame shown when it was drawn, and the game's tone alone in its sound.
  // `uniones` is how many segment joins the capture holds.
  void comprobar(const fs::path& ruta, double segundos, int uniones = 0) {
    const auto omitidos = prueba::omitidos_del_juego(*juego);
    const auto l = prueba::decodificar_mp4(ruta);
    EXPECT_EQ(l.codec_video, "h264");
    EXPECT_EQ(l.ancho, 320);
    EXPECT_EQ(l.alto, 240);
    ASSERT_GT(l.cuadros.size(), 60u);
    std::vector<std::uint32_t> n;
    for (const auto& c : l.cuadros) {
      auto numero = prueba::cuadros::leer(c.ancho, c.alto, [&](int px, int py) { return int(c.y(px, py)); });
      ASSERT_TRUE(numero) << "frame " << n.size() << " has no number";
      n.push_back(*numero);
    }
    std::uint32_t mayor_salto = 0;
    for (std::size_t i = 1; i < n.size(); ++i) {
      ASSERT_LT(n[i - 1], n[i]) << "frame " << i;
      mayor_salto = std::max(mayor_salto, n[i] - n[i - 1]);
    }
    const double dibujados = n.back() - n.front() + 1;
    EXPECT_GE(double(n.size() + omitidos), 0.9 * dibujados) << "frames were lost";
    // The encoder may leave out a few frames when the machine is loaded; a stalled capture loses many.
    EXPECT_LE(mayor_salto, 12u + omitidos) << "a hole in the picture";
    // The first and the last frame are each stamped when captured, either up to a frame late on a loaded
    // machine, and a segment's last frame may be cut up to a frame short where the next one joins it; a lost
    // segment or a hole at a join is seconds.
    EXPECT_NEAR(l.duracion_video, dibujados * kIntervalo, (2 + uniones) * kIntervalo)
        << "the length is not that of the frames drawn";
    EXPECT_NEAR(l.duracion_video, segundos, 0.3);
    // Against the game's clock: the time each frame is shown less the time its number was drawn is one
    // constant, give or take the capture's delay; a loaded machine may hold up a few frames, while a
    // fault of timing (a join that shifts what follows it) moves a third of them or more.
    std::vector<double> desfase;
    for (std::size_t i = 0; i < n.size(); ++i) desfase.push_back(l.cuadros[i].segundos - n[i] * kIntervalo);
    auto orden = desfase;
    std::nth_element(orden.begin(), orden.begin() + orden.size() / 2, orden.end());
    const double mediana = orden[orden.size() / 2];
    std::vector<std::size_t> fuera;
    for (std::size_t i = 0; i < n.size(); ++i)
      if (std::abs(desfase[i] - mediana) > 2 * kIntervalo) fuera.push_back(i);
    EXPECT_LE(fuera.size(), n.size() / 20)
        << "frames not shown when they were drawn, the first " << (fuera.empty() ? 0 : fuera[0]);

    ASSERT_TRUE(l.hay_audio);
    EXPECT_EQ(l.muestras_por_segundo, 48000);
    EXPECT_EQ(l.canales, 2);
    EXPECT_NEAR(double(l.izquierda.size()) / 48000, l.duracion_video, 0.1);
    // A sine of amplitude A gives (A·N/2)² over N samples. The other program is never heard; the game's
    // tone is heard in most seconds (a starved sound server, as under a sanitiser on a busy machine, drops some).
    const double lleno = std::pow(12000.0 / 32768 * 48000 / 2, 2);
    std::size_t con_tono = 0, total = 0;
    for (std::size_t s = 0; s + 1 < std::size_t(segundos); ++s, ++total) {
      const double tono = prueba::potencia(l.izquierda, s * 48000, 48000, kTono);
      const double otro_tono = prueba::potencia(l.izquierda, s * 48000, 48000, kOtroTono);
      con_tono += tono > 0.25 * lleno;
      EXPECT_LT(otro_tono, 1e-4 * lleno) << "second " << s << ": another program is heard";
    }
    EXPECT_GE(double(con_tono), 0.5 * double(total)) << "the game's tone is missing";
  }

  prueba::ServidorSonido sonido;
  prueba::ServidorX x;
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba app{carpeta / "app"};
  std::unique_ptr<plataforma::Ventanas> ventanas;
  prueba::Hijo otro;
  std::unique_ptr<prueba::ProgramaHijo> juego;
  std::uint32_t ventana = 0;
  std::mutex mutex;
  std::condition_variable cambio;
  std::vector<std::string> eventos;
  // The file names of the captures made.
  std::vector<std::string> capturas;
};

TEST_F(GrabacionReal, ATenSecondClipHoldsTheGamesFramesAndItsToneAlone) {
  grabar(ModoGrabacion::clip, [&](ControlGrabacion&) {
    ASSERT_TRUE(esperar_evento("clip-grabando"));
    std::this_thread::sleep_for(10s);
  });
  // The clip is finished on the capture thread before the recording ends.
  const auto ruta = captura();
  ASSERT_TRUE(ruta) << "the clip was not made";
  comprobar(*ruta, 10);
}

// The saved last seconds span three segments joined: no frame lost or repeated at the joins, and the
// sound laid end to end with them.
TEST_F(GrabacionReal, ABufferSaveJoinsTheSegmentsWithoutAHole) {
  grabar(ModoGrabacion::buffer, [&](ControlGrabacion& control) {
    std::this_thread::sleep_for(12s);
    control.guardar = true;
    ASSERT_TRUE(esperar_evento("clip", 20s)) << "the save did not finish";
  });
  const auto ruta = captura();
  ASSERT_TRUE(ruta);
  comprobar(*ruta, 12, 2);
}

// Many games stop drawing once they lose the focus: here the game is stopped outright a second before the
// request, and the clip is finished and the save made all the same, without another frame.
TEST_F(GrabacionReal, AGameThatStoppedDrawingStillHasItsClipFinishedAndItsSaveMade) {
  struct Seguir {
    pid_t pid;
    ~Seguir() { ::kill(pid, SIGCONT); }
  } seguir{juego->pid()};
  grabar(ModoGrabacion::clip, [&](ControlGrabacion&) {
    ASSERT_TRUE(esperar_evento("clip-grabando"));
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(juego->pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(1s);
  });
  auto ruta = captura();
  ASSERT_TRUE(ruta) << "the clip was not made";
  auto video = medios::duracion_mp4(*ruta);
  ASSERT_TRUE(video) << video.error().texto;
  EXPECT_NEAR(video->ms, 4000, 500) << "the picture it still showed is held to the stop";

  {
    std::lock_guard b(mutex);
    eventos.clear();
    capturas.clear();
  }
  ::kill(juego->pid(), SIGCONT);
  grabar(ModoGrabacion::buffer, [&](ControlGrabacion& control) {
    std::this_thread::sleep_for(7s);
    ASSERT_EQ(::kill(juego->pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(1s);
    control.guardar = true;
    ASSERT_TRUE(esperar_evento("clip", 10s)) << "the save waited for a frame";
  });
  ruta = captura();
  ASSERT_TRUE(ruta);
  video = medios::duracion_mp4(*ruta);
  ASSERT_TRUE(video) << video.error().texto;
  EXPECT_NEAR(video->ms, 8000, 1000);
}

// A game that draws once and then stands still (paused, a menu, a loading screen) is recorded for as long as the clip
// runs: its one picture held from the press to the stop, and its sound whole; without a sound server, the picture
// alone.
TEST_F(GrabacionReal, AClipOfAGameThatDrawsOnceLastsUntilItsStop) {
  for (const bool con_sonido : {true, false}) {
    SCOPED_TRACE(con_sonido ? "with its sound" : "no sound server");
    {
      std::lock_guard b(mutex);
      eventos.clear();
      capturas.clear();
    }
    // Its next picture would come 10 s on.
    std::tie(juego, ventana) = prueba::juego_de_prueba(x, 320, 240, {"--fps", "0.1", "--tono", std::to_string(kTono)});
    ASSERT_NE(ventana, 0u);
    // Its sound plays before the clip starts, as a paused game's music does.
    std::this_thread::sleep_for(1s);
    std::optional<prueba::DireccionSonido> sin_servidor;
    if (!con_sonido) sin_servidor.emplace("unix:" + (carpeta / "nadie").string());
    grabar(ModoGrabacion::clip, [&](ControlGrabacion&) {
      ASSERT_TRUE(esperar_evento("clip-grabando"));
      std::this_thread::sleep_for(4s);
    });
    const auto ruta = captura();
    ASSERT_TRUE(ruta) << "the clip was not made";
    const auto l = prueba::decodificar_mp4(*ruta);
    EXPECT_EQ(l.codec_video, "h264");
    EXPECT_NEAR(l.duracion_video, 4.0, 0.3);
    ASSERT_FALSE(l.cuadros.empty());
    std::set<std::uint32_t> numeros;
    for (const auto& c : l.cuadros) {
      auto n = prueba::cuadros::leer(c.ancho, c.alto, [&](int px, int py) { return int(c.y(px, py)); });
      ASSERT_TRUE(n);
      numeros.insert(*n);
    }
    EXPECT_EQ(numeros.size(), 1u) << "the one picture drawn, held";
    ASSERT_EQ(l.hay_audio, con_sonido);
    if (!con_sonido) continue;
    EXPECT_NEAR(double(l.izquierda.size()) / 48000, l.duracion_video, 0.2);
    const double lleno = std::pow(12000.0 / 32768 * 48000 / 2, 2);
    std::size_t con_tono = 0;
    for (std::size_t seg = 0; seg < 3; ++seg)
      con_tono += prueba::potencia(l.izquierda, seg * 48000, 48000, kTono) > 0.25 * lleno;
    EXPECT_GE(con_tono, 2u) << "the game's tone is missing";
  }
}

// A sound server that takes the connection and never answers: each start waits no longer than the sound's own
// bound, the clip is recorded all the same, without sound, and the log says so once; the next start fares the same.
TEST_F(GrabacionReal, ASoundServerThatHangsLeavesTheClipSilentNotStuck) {
  prueba::ServidorMudo mudo;
  ASSERT_TRUE(mudo.listo());
  prueba::DireccionSonido al_mudo(mudo.direccion());
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    {
      std::lock_guard b(mutex);
      eventos.clear();
      capturas.clear();
    }
    testing::internal::CaptureStderr();
    const auto antes = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration inicio{};
    grabar(ModoGrabacion::clip, [&](ControlGrabacion&) {
      inicio = std::chrono::steady_clock::now() - antes;
      ASSERT_TRUE(esperar_evento("clip-grabando"));
      std::this_thread::sleep_for(2s);
    });
    const auto registro = testing::internal::GetCapturedStderr();
    EXPECT_GE(inicio, 2500ms);
    EXPECT_LT(inicio, 4000ms);
    const std::string aviso = "la grabación de juego-a va sin sonido: El audio del juego no respondió";
    const auto primero = registro.find(aviso);
    EXPECT_NE(primero, std::string::npos) << registro;
    EXPECT_EQ(registro.find(aviso, primero + 1), std::string::npos) << registro;

    const auto ruta = captura();
    ASSERT_TRUE(ruta) << "the clip was not made";
    const auto l = prueba::decodificar_mp4(*ruta);
    EXPECT_GT(l.cuadros.size(), 60u);
    EXPECT_FALSE(l.hay_audio);
  }
}

} // namespace
