// A whole recording with the real pieces: the test game's window captured on a private X server, the
// recorder, the H.264/AAC encoder and the game's own sound from a private sound server; the files read
// back and decoded.
#include "medios/audio_juego.h"
#include "medios/grabador.h"
#include "medios/mp4_prueba.h"
#include "medios/tramos.h"
#include "medios/x_prueba.h"
#include "programas/cuadros_numerados.h"
#include "sonido_prueba.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kIntervalo = 1.0 / 60;
constexpr double kTono = 440, kOtroTono = 1000;

// The game's sound through the sound-server capture.
class SonidoDelJuego : public FuenteAudio {
public:
  explicit SonidoDelJuego(std::unique_ptr<medios::AudioJuego> audio) : audio_(std::move(audio)) {}
  std::vector<std::uint8_t> tomar() override { return medios::audio_juego_tomar(*audio_); }

private:
  std::unique_ptr<medios::AudioJuego> audio_;
};

// The finishing the test needs and no more: a clip's work file moved to `salida`, the buffer's segments
// joined into it.
class AcabadoDePrueba : public AcabadoClips {
public:
  explicit AcabadoDePrueba(fs::path salida) : salida_(std::move(salida)) {}

  void clip(Grabador&, Tramo tramo) override {
    std::error_code ec;
    fs::rename(tramo.ruta, salida_, ec);
    avisar(ec ? fallo(ec.message()) : Hecho{});
  }
  void ultimos_30s(Grabador&, const ColaTramos& cola) override {
    std::vector<fs::path> rutas;
    for (const auto& t : cola) rutas.push_back(t.ruta);
    auto unido = medios::unir_tramos(rutas, salida_);
    avisar(unido ? Hecho{} : std::unexpected(unido.error()));
  }
  // The outcome, once there is one.
  std::optional<Hecho> esperar(std::chrono::seconds limite) {
    std::unique_lock b(mutex_);
    listo_.wait_for(b, limite, [&] { return hecho_.has_value(); });
    return hecho_;
  }

private:
  void avisar(Hecho h) {
    std::lock_guard b(mutex_);
    hecho_ = std::move(h);
    listo_.notify_all();
  }
  fs::path salida_;
  std::mutex mutex_;
  std::condition_variable listo_;
  std::optional<Hecho> hecho_;
};

class GrabacionReal : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(sonido.listo()) << "the sound server did not start";
    ASSERT_TRUE(x.listo()) << "Xvfb did not start";
    ventanas = plataforma::ventanas_de_pantalla(x.pantalla());
    prueba::escribir_tono(carpeta / "otro.raw", kOtroTono, 40);
    otro = prueba::Hijo(prueba::reproducir(carpeta / "otro.raw"));
    std::tie(juego, ventana) = prueba::juego_de_prueba(x, 320, 240, {"--fps", "60", "--tono", std::to_string(kTono)});
    ASSERT_NE(ventana, 0u);
    fs::create_directories(carpeta / "datos");
    fs::create_directories(carpeta / "trabajo");
    acabado = std::make_shared<AcabadoDePrueba>(carpeta / "salida.mp4");
  }

  // Records in `modo` until `hecho` returns (called once the recording has begun), then stops it.
  void grabar(ModoGrabacion modo, const std::function<void(ControlGrabacion&)>& hecho) {
    auto control = std::make_shared<ControlGrabacion>();
    AjustesGrabador ajustes{"prueba",
                            carpeta / "trabajo",
                            static_cast<std::uint32_t>(juego->pid()),
                            [this](std::string_view tipo, const Json&) {
                              std::lock_guard b(mutex);
                              eventos.emplace_back(tipo);
                              cambio.notify_all();
                            },
                            {},
                            control,
                            modo};
    MediosGrabador medios;
    medios.iniciar_audio = [datos = carpeta / "datos"](std::uint32_t pid) -> Resultado<std::unique_ptr<FuenteAudio>> {
      auto audio = medios::audio_juego_iniciar(pid, datos);
      if (!audio) return std::unexpected(audio.error());
      return std::make_unique<SonidoDelJuego>(std::move(*audio));
    };
    medios.acabado = acabado;
    auto captura = ventanas->grabar(ventana, [&] { return std::make_unique<Grabador>(ajustes, medios); });
    ASSERT_TRUE(captura) << captura.error().texto;
    hecho(*control);
    control->detener = true;
    for (int i = 0; i < 100 && !(*captura)->terminada(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE((*captura)->terminada()) << "the recorder did not finish";
    EXPECT_TRUE((*captura)->detener());
    std::lock_guard b(mutex);
    EXPECT_EQ(std::count(eventos.begin(), eventos.end(), "error"), 0);
  }

  bool esperar_evento(const std::string& tipo) {
    std::unique_lock b(mutex);
    return cambio.wait_for(b, 10s, [&] { return std::find(eventos.begin(), eventos.end(), tipo) != eventos.end(); });
  }

  // What the file holds: the size, every frame numbered and in order, its length that of the frames the
  // game drew, each frame shown when it was drawn, and the game's tone alone in its sound.
  void comprobar(const fs::path& ruta, double segundos) {
    const auto omitidos = prueba::omitidos_del_juego(*juego);
    const auto l = prueba::leer(ruta);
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
    EXPECT_NEAR(l.duracion_video, dibujados * kIntervalo, kIntervalo) << "the length is not that of the frames drawn";
    EXPECT_NEAR(l.duracion_video, segundos, 0.3);
    // Against the game's clock: the time each frame is shown less the time its number was drawn is one
    // constant, give or take the capture's delay; a loaded machine may hold up a rare frame, while a
    // fault of timing (a join that shifts what follows it) moves many.
    std::vector<double> desfase;
    for (std::size_t i = 0; i < n.size(); ++i) desfase.push_back(l.cuadros[i].segundos - n[i] * kIntervalo);
    auto orden = desfase;
    std::nth_element(orden.begin(), orden.begin() + orden.size() / 2, orden.end());
    const double mediana = orden[orden.size() / 2];
    std::vector<std::size_t> fuera;
    for (std::size_t i = 0; i < n.size(); ++i)
      if (std::abs(desfase[i] - mediana) > 2 * kIntervalo) fuera.push_back(i);
    EXPECT_LE(fuera.size(), n.size() / 100)
        << "frames not shown when they were drawn, the first " << (fuera.empty() ? 0 : fuera[0]);

    ASSERT_TRUE(l.hay_audio);
    EXPECT_EQ(l.muestras_por_segundo, 48000);
    EXPECT_EQ(l.canales, 2);
    EXPECT_NEAR(double(l.izquierda.size()) / 48000, l.duracion_video, 0.1);
    // A sine of amplitude A gives (A·N/2)² over N samples. The other program is never heard; the game's
    // tone is heard in nearly every second (a starved sound server may drop a moment).
    const double lleno = std::pow(12000.0 / 32768 * 48000 / 2, 2);
    std::size_t con_tono = 0, total = 0;
    for (std::size_t s = 0; s + 1 < std::size_t(segundos); ++s, ++total) {
      const double tono = prueba::potencia(l.izquierda, s * 48000, 48000, kTono);
      const double otro_tono = prueba::potencia(l.izquierda, s * 48000, 48000, kOtroTono);
      con_tono += tono > 0.25 * lleno;
      EXPECT_LT(otro_tono, 1e-4 * lleno) << "second " << s << ": another program is heard";
    }
    EXPECT_GE(double(con_tono), 0.7 * double(total)) << "the game's tone is missing";
  }

  prueba::ServidorSonido sonido;
  prueba::ServidorX x;
  prueba::CarpetaTemporal carpeta;
  std::unique_ptr<plataforma::Ventanas> ventanas;
  prueba::Hijo otro;
  std::unique_ptr<prueba::ProgramaHijo> juego;
  std::uint32_t ventana = 0;
  std::shared_ptr<AcabadoDePrueba> acabado;
  std::mutex mutex;
  std::condition_variable cambio;
  std::vector<std::string> eventos;
};

TEST_F(GrabacionReal, ATenSecondClipHoldsTheGamesFramesAndItsToneAlone) {
  grabar(ModoGrabacion::clip, [&](ControlGrabacion&) {
    ASSERT_TRUE(esperar_evento("clip-grabando"));
    std::this_thread::sleep_for(10s);
  });
  auto hecho = acabado->esperar(5s);
  ASSERT_TRUE(hecho) << "the clip was not finished";
  ASSERT_TRUE(*hecho) << hecho->error().texto;
  comprobar(carpeta / "salida.mp4", 10);
}

// The saved last seconds span three segments joined: no frame lost or repeated at the joins, and the
// sound laid end to end with them.
TEST_F(GrabacionReal, ABufferSaveJoinsTheSegmentsWithoutAHole) {
  grabar(ModoGrabacion::buffer, [&](ControlGrabacion& control) {
    std::this_thread::sleep_for(12s);
    control.guardar = true;
    auto hecho = acabado->esperar(20s);
    ASSERT_TRUE(hecho) << "the save did not finish";
    ASSERT_TRUE(*hecho) << hecho->error().texto;
  });
  comprobar(carpeta / "salida.mp4", 12);
}

} // namespace
