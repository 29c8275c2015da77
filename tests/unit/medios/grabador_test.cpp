#include "app_prueba.h"
#include "medios/grabador.h"
#include "medios/marca.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <condition_variable>
#include <fstream>
#include <cmath>
#include <future>
#include <set>

using namespace vq;
namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

// What the fake encoders did, shared with threads that may outlive a test's recorder.
struct RegistroGrabador {
  std::mutex mutex;
  std::vector<fs::path> creados;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tamanos;
  std::vector<bool> con_audio;
  // Per encoder, in creation order: the frames' times and sizes, the audio sample frames, finished or not.
  struct Uno {
    std::vector<std::int64_t> tiempos;
    std::vector<std::uint32_t> anchos;
    std::vector<std::uint8_t> audio;
    int finalizado = 0;
    std::size_t numero = 0;
  };
  std::vector<std::shared_ptr<Uno>> codificadores;
  std::optional<std::string> fallar_creacion;
  // The n-th creation (0-based) fails.
  std::optional<std::size_t> fallar_creacion_numero;
  std::optional<std::string> fallar_cuadro;
  std::optional<std::string> fallar_audio;
  // Frames each encoder says it left out (a machine that cannot keep up).
  std::uint64_t descartes = 0;
  // Encoders (by creation number) whose finishing waits until `soltar` lets it go.
  std::set<std::size_t> retenidos;
  std::condition_variable soltado;

  void soltar(std::size_t numero) {
    std::lock_guard b(mutex);
    retenidos.erase(numero);
    soltado.notify_all();
  }
  int finalizado(std::size_t numero) {
    std::lock_guard b(mutex);
    return codificadores.at(numero)->finalizado;
  }
};

class CodificadorAnotador : public Codificador {
public:
  CodificadorAnotador(std::shared_ptr<RegistroGrabador> r, std::shared_ptr<RegistroGrabador::Uno> uno)
      : r_(std::move(r)), uno_(uno) {}
  Hecho enviar_cuadro(const CuadroGrabado& c) override {
    std::lock_guard b(r_->mutex);
    if (r_->fallar_cuadro) return fallo(*r_->fallar_cuadro);
    uno_->tiempos.push_back(c.tiempo);
    uno_->anchos.push_back(c.ancho);
    return {};
  }
  Hecho enviar_audio(std::span<const std::uint8_t> pcm) override {
    std::lock_guard b(r_->mutex);
    if (r_->fallar_audio) return fallo(*r_->fallar_audio);
    uno_->audio.insert(uno_->audio.end(), pcm.begin(), pcm.end());
    return {};
  }
  Hecho finalizar() override {
    std::unique_lock b(r_->mutex);
    r_->soltado.wait(b, [&] { return !r_->retenidos.contains(uno_->numero); });
    ++uno_->finalizado;
    return {};
  }
  std::uint64_t descartados() const override { return r_->descartes; }

private:
  std::shared_ptr<RegistroGrabador> r_;
  std::shared_ptr<RegistroGrabador::Uno> uno_;
};

FabricaCodificador fabrica_falsa(std::shared_ptr<RegistroGrabador> r) {
  return [r](std::uint32_t ancho, std::uint32_t alto, const fs::path& ruta,
             bool con_audio) -> Resultado<std::unique_ptr<Codificador>> {
    std::lock_guard b(r->mutex);
    const std::size_t numero = r->creados.size();
    r->creados.push_back(ruta);
    r->tamanos.emplace_back(ancho, alto);
    r->con_audio.push_back(con_audio);
    if (r->fallar_creacion) return fallo(*r->fallar_creacion);
    if (r->fallar_creacion_numero == numero) return fallo("disco lleno");
    std::ofstream(ruta) << "mp4";
    auto uno = std::make_shared<RegistroGrabador::Uno>();
    uno->numero = numero;
    r->codificadores.push_back(uno);
    return std::make_unique<CodificadorAnotador>(r, uno);
  };
}

class AudioFalso : public FuenteAudio {
public:
  explicit AudioFalso(std::shared_ptr<std::vector<std::uint8_t>> pendiente) : pendiente_(std::move(pendiente)) {}
  std::vector<std::uint8_t> tomar() override { return std::exchange(*pendiente_, {}); }

private:
  std::shared_ptr<std::vector<std::uint8_t>> pendiente_;
};

struct AcabadoAnotador : AcabadoClips {
  void clip(Grabador&, Tramo tramo) override { clips.push_back(std::move(tramo)); }
  void ultimos_30s(Grabador&, const ColaTramos& cola) override { guardados.push_back(cola); }
  std::vector<Tramo> clips;
  std::vector<ColaTramos> guardados;
};

struct EventoGrabador {
  std::string tipo;
  Json datos;
};

// A recorder over fakes whose clock moves with the frames it is given.
struct BancoGrabador {
  explicit BancoGrabador(ModoGrabacion modo, bool con_audio = false,
                         std::function<void(RegistroGrabador&)> preparar = {}) {
    if (preparar) preparar(*registro);
    carpeta = carpeta_base.ruta() / (modo == ModoGrabacion::buffer ? "_buffer" : "juego");
    fs::create_directories(carpeta);
    // As the buffer's start makes its folder.
    if (modo == ModoGrabacion::buffer) {
      EXPECT_TRUE(marcar_carpeta(carpeta));
    }
    AjustesGrabador a;
    a.juego = "juego";
    a.carpeta = carpeta;
    if (con_audio) a.audio = 4242;
    a.emitir = [this](std::string_view tipo, const Json& datos) { eventos.push_back({std::string(tipo), datos}); };
    a.al_terminar = [this] {
      ++terminados;
      terminado_con_control = control->terminado.load();
      eventos_al_terminar = eventos.size();
    };
    a.control = control;
    a.modo = modo;
    MediosGrabador m;
    m.crear_codificador = fabrica_falsa(registro);
    m.iniciar_audio = [this](std::uint32_t pid) -> Resultado<std::unique_ptr<FuenteAudio>> {
      pid_audio = pid;
      return std::make_unique<AudioFalso>(audio);
    };
    m.reloj = [this] { return ahora; };
    m.acabado = acabado;
    grabador.emplace(std::move(a), std::move(m));
  }

  // A frame captured `s` seconds after the clock's start, delivered at that moment.
  void cuadro(double s, std::uint32_t ancho = 8, std::uint32_t alto = 8, std::uint8_t gris = 0) {
    ahora = origen + std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9));
    pixeles.assign(std::size_t{ancho} * alto * 4, gris);
    CuadroGrabado c{ancho, alto, ancho * 4, pixeles, static_cast<std::int64_t>(s * 1e7 + 0.5)};
    grabador->al_cuadro(c, alto_captura);
  }
  // An idle call of the capture `s` seconds in, handing the last frame's picture stamped then, as the capture does
  // while the game draws nothing.
  void quieto(double s) {
    ahora = origen + std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9));
    const std::uint32_t lado = pixeles.empty() ? 8 : static_cast<std::uint32_t>(std::sqrt(pixeles.size() / 4));
    CuadroGrabado c{lado, lado, lado * 4, pixeles, static_cast<std::int64_t>(s * 1e7 + 0.5)};
    grabador->al_reposo(&c, alto_captura);
  }
  // Frames every 1/fps from `desde` up to (not including) `hasta`.
  void cuadros(double desde, double hasta, double fps = 60.0) {
    for (int i = 0;; ++i) {
      const double s = desde + i / fps;
      if (s >= hasta) break;
      cuadro(s);
    }
  }
  std::vector<std::string> tipos() const {
    std::vector<std::string> t;
    for (auto& e : eventos) t.push_back(e.tipo);
    return t;
  }
  std::shared_ptr<RegistroGrabador::Uno> codificador(std::size_t i) {
    std::lock_guard b(registro->mutex);
    return registro->codificadores.at(i);
  }
  std::vector<fs::path> creados() {
    std::lock_guard b(registro->mutex);
    return registro->creados;
  }

  prueba::CarpetaTemporal carpeta_base;
  fs::path carpeta;
  std::shared_ptr<RegistroGrabador> registro = std::make_shared<RegistroGrabador>();
  std::shared_ptr<std::vector<std::uint8_t>> audio = std::make_shared<std::vector<std::uint8_t>>();
  std::shared_ptr<ControlGrabacion> control = std::make_shared<ControlGrabacion>();
  std::shared_ptr<AcabadoAnotador> acabado = std::make_shared<AcabadoAnotador>();
  std::vector<EventoGrabador> eventos;
  int terminados = 0;
  bool terminado_con_control = false;
  std::size_t eventos_al_terminar = 0;
  std::optional<std::uint32_t> pid_audio;
  steady_clock::time_point origen = steady_clock::now();
  steady_clock::time_point ahora = origen;
  std::vector<std::uint8_t> pixeles;
  std::atomic<bool> alto_captura{false};
  std::optional<Grabador> grabador;
};

std::uint8_t gris_de(const std::string& jpeg) {
  tjhandle h = tjInitDecompress();
  int ancho = 0, alto = 0, sub = 0, color = 0;
  auto* datos = reinterpret_cast<const unsigned char*>(jpeg.data());
  std::vector<std::uint8_t> bgr;
  if (tjDecompressHeader3(h, datos, jpeg.size(), &ancho, &alto, &sub, &color) == 0) {
    bgr.resize(static_cast<std::size_t>(ancho) * alto * 3);
    if (tjDecompress2(h, datos, jpeg.size(), bgr.data(), ancho, 0, alto, TJPF_BGR, 0) != 0) bgr.clear();
  }
  tjDestroy(h);
  return bgr.empty() ? 0 : bgr[0];
}

} // namespace

TEST(Grabador, ClipFromFirstFrameToStop) {
  BancoGrabador b(ModoGrabacion::clip);
  b.cuadro(0.0);
  ASSERT_EQ(b.creados().size(), 1u);
  const auto ruta = b.creados()[0];
  EXPECT_EQ(ruta.parent_path(), b.carpeta);
  EXPECT_TRUE(ruta.filename().string().ends_with(".mp4.parcial")) << ruta;
  EXPECT_EQ(b.tipos(), std::vector<std::string>{"clip-grabando"});
  // The frame that made the encoder is the clip's first picture: a game that draws nothing more still shows it.
  EXPECT_EQ(b.codificador(0)->tiempos, std::vector<std::int64_t>{0});

  b.cuadros(1.0 / 60, 3.0);
  b.control->detener = true;
  b.cuadro(3.0);
  auto uno = b.codificador(0);
  EXPECT_EQ(uno->tiempos.size(), 180u);
  EXPECT_EQ(uno->tiempos[1], 166667);
  EXPECT_EQ(uno->finalizado, 1);
  EXPECT_TRUE(b.alto_captura);
  EXPECT_TRUE(b.grabador->terminado());
  ASSERT_EQ(b.acabado->clips.size(), 1u);
  EXPECT_EQ(b.acabado->clips[0].ruta, ruta);
  EXPECT_TRUE(b.acabado->clips[0].miniatura);
  EXPECT_EQ(b.terminados, 1);
  EXPECT_EQ(b.tipos(), (std::vector<std::string>{"clip-grabando", "clip-terminado"}));
  EXPECT_EQ(b.eventos_al_terminar, 1u) << "the slot is cleared before the page hears the clip ended";

  // Later frames are ignored.
  b.cuadro(3.1);
  EXPECT_EQ(b.codificador(0)->tiempos.size(), 180u);
  EXPECT_EQ(b.terminados, 1);
}

TEST(Grabador, ClipEndsAtSixtySecondsAndMarksItsControlFinished) {
  BancoGrabador b(ModoGrabacion::clip);
  b.cuadro(0.0);
  b.cuadros(0.5, 59.99, 10);
  b.cuadro(59.999);
  EXPECT_FALSE(b.grabador->terminado());
  EXPECT_FALSE(b.control->terminado);
  const auto antes = b.codificador(0)->tiempos.size();
  EXPECT_EQ(b.codificador(0)->tiempos.back(), 599990000);

  b.cuadro(60.0);
  EXPECT_EQ(b.codificador(0)->tiempos.size(), antes) << "the frame at 60 s is not recorded";
  EXPECT_TRUE(b.grabador->terminado());
  EXPECT_TRUE(b.alto_captura);
  EXPECT_EQ(b.terminados, 1);
  // The slot's clean-up, run from the finish callback, can tell this recording has ended even when the
  // slot's own clock says it is a hair under a minute old.
  EXPECT_TRUE(b.terminado_con_control);
  EXPECT_EQ(b.acabado->clips.size(), 1u);
}

TEST(Grabador, ClipShorterThanASecondStillHasAThumbnailAndTheOneAtASecondReplacesIt) {
  {
    BancoGrabador b(ModoGrabacion::clip);
    b.cuadro(0.0, 8, 8, 200);
    b.cuadro(0.1, 8, 8, 200);
    b.cuadro(0.2, 8, 8, 200);
    b.control->detener = true;
    b.cuadro(0.3);
    ASSERT_EQ(b.acabado->clips.size(), 1u);
    ASSERT_TRUE(b.acabado->clips[0].miniatura);
    EXPECT_NEAR(gris_de(b.acabado->clips[0].miniatura->bytes), 200, 3);
  }
  {
    BancoGrabador b(ModoGrabacion::clip);
    b.cuadro(0.0, 8, 8, 200);
    b.cuadro(0.5, 8, 8, 200);
    b.cuadro(1.0, 8, 8, 40);
    b.cuadro(1.5, 8, 8, 120);
    b.control->detener = true;
    b.cuadro(2.0);
    ASSERT_TRUE(b.acabado->clips.at(0).miniatura);
    EXPECT_NEAR(gris_de(b.acabado->clips[0].miniatura->bytes), 40, 3);
  }
}

TEST(Grabador, StopOrCloseBeforeAnyFrameGivesNoFileButStillEndsTheClip) {
  for (bool cerrar : {false, true}) {
    BancoGrabador b(ModoGrabacion::clip);
    if (cerrar) {
      b.grabador->al_cerrar(b.alto_captura);
    } else {
      b.control->detener = true;
      b.cuadro(0.0);
    }
    EXPECT_TRUE(b.creados().empty());
    EXPECT_TRUE(b.acabado->clips.empty());
    EXPECT_EQ(b.terminados, 1);
    EXPECT_EQ(b.tipos(), std::vector<std::string>{"clip-terminado"});
    EXPECT_TRUE(b.alto_captura);
    // A close after the end changes nothing.
    b.grabador->al_cerrar(b.alto_captura);
    EXPECT_EQ(b.terminados, 1);
  }
}

TEST(Grabador, ClipWindowClosingFinishesTheClip) {
  BancoGrabador b(ModoGrabacion::clip);
  b.cuadros(0.0, 2.0);
  b.grabador->al_cerrar(b.alto_captura);
  EXPECT_EQ(b.codificador(0)->finalizado, 1);
  EXPECT_EQ(b.acabado->clips.size(), 1u);
  EXPECT_EQ(b.tipos(), (std::vector<std::string>{"clip-grabando", "clip-terminado"}));
  EXPECT_TRUE(b.control->terminado);
}

// A game that stops drawing sends no frames: what is asked meanwhile is served on the capture's idle calls,
// or on its last one, without waiting for a frame that may never come.
TEST(Grabador, RequestsMadeWhileTheGameDrawsNothingAreServedWithoutAFrame) {
  using M = ModoGrabacion;
  struct Caso {
    const char* nombre;
    M modo;
    std::function<void(BancoGrabador&)> pedir; // one second after the last frame
    std::size_t clips, guardados;
    bool terminado, carpeta;
  } casos[] = {
      {"clip stop", M::clip,
       [](BancoGrabador& b) {
         b.control->detener = true;
         b.grabador->al_reposo(nullptr, b.alto_captura);
       },
       1, 0, true, true},
      {"clip at 60 s", M::clip,
       [](BancoGrabador& b) {
         b.ahora = b.origen + std::chrono::seconds(61);
         b.grabador->al_reposo(nullptr, b.alto_captura);
       },
       1, 0, true, true},
      {"clip stop, then halted from outside before an idle call", M::clip,
       [](BancoGrabador& b) {
         b.control->detener = true;
         b.alto_captura = true; // by whoever halted the capture
         b.grabador->al_detenida();
       },
       1, 0, true, true},
      {"clip, nothing asked", M::clip, [](BancoGrabador& b) { b.grabador->al_reposo(nullptr, b.alto_captura); }, 0, 0,
       false, true},
      {"buffer save", M::buffer,
       [](BancoGrabador& b) {
         b.control->guardar = true;
         b.grabador->al_reposo(nullptr, b.alto_captura);
       },
       0, 1, false, true},
      {"buffer stop", M::buffer,
       [](BancoGrabador& b) {
         b.control->detener = true;
         b.grabador->al_reposo(nullptr, b.alto_captura);
       },
       0, 0, true, false},
      {"buffer save, then stop", M::buffer,
       [](BancoGrabador& b) {
         b.control->guardar = true;
         b.control->detener = true;
         b.grabador->al_reposo(nullptr, b.alto_captura);
       },
       0, 1, true, false},
      {"buffer save, then the window closed", M::buffer,
       [](BancoGrabador& b) {
         b.control->guardar = true;
         b.grabador->al_cerrar(b.alto_captura);
       },
       0, 1, true, true},
      {"buffer stop, then halted from outside before an idle call", M::buffer,
       [](BancoGrabador& b) {
         b.control->detener = true;
         b.alto_captura = true; // by whoever halted the capture
         b.grabador->al_detenida();
       },
       0, 0, true, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    BancoGrabador b(caso.modo);
    b.cuadros(0.0, 6.0, 30);
    b.ahora = b.origen + std::chrono::seconds(7);
    caso.pedir(b);
    EXPECT_EQ(b.acabado->clips.size(), caso.clips);
    EXPECT_EQ(b.acabado->guardados.size(), caso.guardados);
    EXPECT_EQ(b.grabador->terminado(), caso.terminado);
    EXPECT_EQ(b.control->terminado.load(), caso.terminado);
    EXPECT_EQ(b.alto_captura.load(), caso.terminado);
    EXPECT_EQ(fs::exists(b.carpeta), caso.carpeta);
    EXPECT_FALSE(b.control->guardar) << "a request is taken once";
    EXPECT_TRUE(std::ranges::all_of(b.registro->codificadores, [](auto& c) { return c->finalizado <= 1; }));
    if (caso.clips == 1) {
      EXPECT_EQ(b.codificador(0)->finalizado, 1);
      EXPECT_EQ(b.terminados, 1);
      EXPECT_EQ(b.tipos().back(), "clip-terminado");
    }
    if (caso.guardados == 1) {
      EXPECT_EQ(b.acabado->guardados[0].size(), 2u) << "the finished segment and the current one";
    }
    if (!caso.terminado && caso.modo == M::buffer) {
      // The buffer goes on once the game draws again, in a file of its own.
      const auto antes = b.creados().size();
      b.cuadros(7.0, 7.5, 30);
      EXPECT_EQ(b.creados().size(), antes + 1);
    }
  }
}

// A game that stands still (paused, a menu, a loading screen) sends its first frame and then nothing: the picture it
// shows is recorded on from the capture's idle calls, with its sound, so the files last as long as the recording;
// a stop or a save is served first, and a save is followed by a fresh segment of the same picture.
TEST(Grabador, AGameThatStandsStillIsRecordedOnFromThePictureItShows) {
  {
    BancoGrabador b(ModoGrabacion::clip, true);
    b.cuadro(0.0, 8, 8, 90);
    for (int i = 1; i < 40; ++i) {
      *b.audio = std::vector<std::uint8_t>(4800 * 4, 3);
      b.quieto(i / 10.0);
    }
    b.control->detener = true;
    b.quieto(4.0);
    auto uno = b.codificador(0);
    ASSERT_EQ(uno->tiempos.size(), 40u) << "the first frame and one each idle call up to the stop";
    EXPECT_EQ(uno->tiempos.front(), 0);
    EXPECT_EQ(uno->tiempos.back(), 39'000'000) << "the call that serves the stop adds nothing";
    EXPECT_EQ(uno->audio.size(), 39u * 4800 * 4) << "the sound handed over with each";
    ASSERT_EQ(b.acabado->clips.size(), 1u);
    ASSERT_TRUE(b.acabado->clips[0].miniatura);
    EXPECT_NEAR(gris_de(b.acabado->clips[0].miniatura->bytes), 90, 3);
    EXPECT_EQ(b.tipos(), (std::vector<std::string>{"clip-grabando", "clip-terminado"}));
  }
  {
    // Still for 60 s: the clip ends at its limit all the same.
    BancoGrabador b(ModoGrabacion::clip);
    b.cuadro(0.0);
    for (int i = 1; i <= 600 && !b.grabador->terminado(); ++i) b.quieto(i / 10.0);
    EXPECT_TRUE(b.grabador->terminado());
    EXPECT_EQ(b.codificador(0)->tiempos.back(), 599'000'000);
    EXPECT_EQ(b.acabado->clips.size(), 1u);
  }
  {
    BancoGrabador b(ModoGrabacion::buffer);
    b.cuadro(0.0);
    for (int i = 1; i <= 120; ++i) b.quieto(i / 10.0);
    EXPECT_EQ(b.grabador->numero_tramo(), 2u) << "segments switch as with frames";
    EXPECT_EQ(b.codificador(1)->tiempos.front(), 51'000'000);
    b.control->guardar = true;
    b.quieto(12.1);
    ASSERT_EQ(b.acabado->guardados.size(), 1u);
    EXPECT_EQ(b.acabado->guardados[0].size(), 3u);
    const auto creados = b.creados().size();
    b.quieto(12.2);
    EXPECT_EQ(b.creados().size(), creados + 1) << "a fresh segment after the save";
    EXPECT_EQ(b.codificador(b.registro->codificadores.size() - 1)->tiempos, std::vector<std::int64_t>{122'000'000});
    EXPECT_FALSE(b.grabador->terminado());
  }
}

// Halted with nothing asked, as when the launcher goes without stopping it: the files are finished where they
// lie and nothing is sent, as whatever would hear it may be gone.
TEST(Grabador, AHaltWithNothingAskedOnlyFinishesTheFiles) {
  for (auto modo : {ModoGrabacion::clip, ModoGrabacion::buffer}) {
    BancoGrabador b(modo);
    b.cuadros(0.0, 6.0, 30);
    const auto eventos = b.eventos.size();
    b.grabador->al_detenida();
    EXPECT_TRUE(b.grabador->terminado());
    for (std::size_t i = 0; i < b.registro->codificadores.size(); ++i)
      EXPECT_EQ(b.registro->finalizado(i), modo == ModoGrabacion::clip || i < 2 ? 1 : 0) << i;
    EXPECT_TRUE(b.acabado->clips.empty());
    EXPECT_EQ(b.eventos.size(), eventos);
    EXPECT_EQ(b.terminados, 0);
    EXPECT_TRUE(fs::exists(b.creados()[0]));
  }
}

TEST(Grabador, FramesTheEncodersLeftOutAreToldToTheLog) {
  for (std::uint64_t descartes : {0, 3}) {
    testing::internal::CaptureStderr();
    {
      BancoGrabador b(ModoGrabacion::buffer, false, [&](RegistroGrabador& r) { r.descartes = descartes; });
      b.cuadros(0.0, 11.0, 30);
      b.control->detener = true;
      b.cuadro(11.0);
    }
    const auto salida = testing::internal::GetCapturedStderr();
    if (descartes == 0) EXPECT_EQ(salida, "");
    else EXPECT_NE(salida.find("la grabación de juego perdió 9 cuadros"), std::string::npos) << salida;
  }
}

TEST(Grabador, BufferPreparesAtFourSwitchesAtFiveAndKeepsSeven) {
  BancoGrabador b(ModoGrabacion::buffer);
  b.cuadros(0.0, 3.99, 30);
  EXPECT_EQ(b.creados().size(), 1u);
  b.cuadro(4.0);
  // The preparing thread is not waited for until the switch.
  for (int i = 0; i < 2000 && b.creados().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(b.creados().size(), 2u);
  EXPECT_EQ(b.creados()[1], b.carpeta / "tramo-00001.mp4");
  b.cuadro(4.99);
  EXPECT_EQ(b.grabador->numero_tramo(), 0u);
  b.cuadro(5.0);
  EXPECT_EQ(b.grabador->numero_tramo(), 1u);
  ASSERT_EQ(b.grabador->cola().size(), 1u);
  EXPECT_EQ(b.grabador->cola()[0].ruta, b.carpeta / "tramo-00000.mp4");
  EXPECT_TRUE(b.grabador->cola()[0].miniatura);
  EXPECT_TRUE(b.tipos().empty()) << "the buffer sends no clip events";

  // Eight switches in all.
  b.cuadros(5.0 + 1.0 / 30, 41.0, 30);
  EXPECT_EQ(b.grabador->numero_tramo(), 8u);
  ASSERT_EQ(b.grabador->cola().size(), 7u);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(b.grabador->cola()[i].ruta, b.carpeta / nombre_tramo(i + 1));
  EXPECT_FALSE(fs::exists(b.carpeta / "tramo-00000.mp4"));
  EXPECT_TRUE(fs::exists(b.carpeta / "tramo-00001.mp4"));
  // The removed segment was finished once, off the capture thread, before its file was let go.
  EXPECT_EQ(b.registro->finalizado(0), 1);
  // The frame that switched went to the old file; the next one opens the new file.
  EXPECT_EQ(b.codificador(0)->tiempos.back(), 50000000);
  EXPECT_EQ(b.codificador(1)->tiempos.front(), 50333333);
  for (auto [ancho, alto] : b.registro->tamanos) EXPECT_EQ(ancho, 8u);
}

TEST(Grabador, ASwitchWaitsOnlyForTheFinishingOfTheFileItRemoves) {
  {
    // The finishing of segment 7 hangs: the switches at 40, 45 and 50 s remove segments 0 to 2 and must
    // not wait for it.
    BancoGrabador b(ModoGrabacion::buffer);
    b.registro->retenidos = {7};
    auto hecho = std::async(std::launch::async, [&] { b.cuadros(0.0, 51.0, 30); });
    // A switch that waited for it would never end; let it go after a while so the test ends.
    const bool sin_esperar = hecho.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    b.registro->soltar(7);
    hecho.wait();
    EXPECT_TRUE(sin_esperar) << "a switch waited for the finishing of a newer segment";
    EXPECT_EQ(b.grabador->numero_tramo(), 10u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(b.carpeta / nombre_tramo(i))) << i;
    EXPECT_TRUE(fs::exists(b.carpeta / nombre_tramo(7)));
  }
  {
    // The finishing of segment 0 hangs: the switch that removes its file waits for it.
    BancoGrabador b(ModoGrabacion::buffer);
    b.registro->retenidos = {0};
    b.cuadros(0.0, 39.99, 30);
    ASSERT_EQ(b.grabador->numero_tramo(), 7u);
    auto hecho = std::async(std::launch::async, [&] { b.cuadro(40.0); });
    EXPECT_EQ(hecho.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(fs::exists(b.carpeta / nombre_tramo(0))) << "removed while still being written";
    b.registro->soltar(0);
    hecho.wait();
    EXPECT_EQ(b.grabador->numero_tramo(), 8u);
    EXPECT_EQ(b.registro->finalizado(0), 1);
    EXPECT_FALSE(fs::exists(b.carpeta / nombre_tramo(0)));
  }
}

TEST(Grabador, BufferSaveDropsThePreparedEncoderAndStartsAFreshSegmentWithItsOwnFile) {
  BancoGrabador b(ModoGrabacion::buffer);
  b.cuadros(0.0, 4.5, 30);
  for (int i = 0; i < 2000 && b.creados().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(b.creados().size(), 2u);
  b.control->guardar = true;
  b.cuadro(4.5);
  EXPECT_FALSE(b.control->guardar);
  ASSERT_EQ(b.acabado->guardados.size(), 1u);
  ASSERT_EQ(b.acabado->guardados[0].size(), 1u);
  EXPECT_EQ(b.acabado->guardados[0][0].ruta, b.carpeta / "tramo-00000.mp4");
  EXPECT_EQ(b.codificador(0)->finalizado, 1) << "the save finishes the segment before handing it over";
  EXPECT_FALSE(b.grabador->terminado());
  EXPECT_FALSE(b.alto_captura);

  // The window grew meanwhile: the new segment keeps the session's size, so saved segments join.
  b.cuadro(4.6, 16, 16);
  const auto creados = b.creados();
  ASSERT_EQ(creados.size(), 3u);
  EXPECT_NE(creados[2], creados[1]);
  EXPECT_NE(creados[2], creados[0]);
  EXPECT_EQ(b.registro->tamanos[2], std::make_pair(8u, 8u));
  b.cuadro(4.7, 16, 16);
  EXPECT_EQ(b.codificador(2)->anchos, (std::vector<std::uint32_t>{16, 16})) << "the encoder lays it on its own size";
  // The next switch goes on from the fresh segment's number, and the saved one is still kept.
  b.cuadros(4.8, 10.0, 30);
  EXPECT_EQ(b.grabador->cola().front().ruta, b.carpeta / "tramo-00000.mp4");
  EXPECT_EQ(b.grabador->cola().back().ruta, creados[2]);
}

TEST(Grabador, BufferStopDeletesItsFolderAndAWindowCloseKeepsIt) {
  {
    BancoGrabador b(ModoGrabacion::buffer);
    b.cuadros(0.0, 6.0, 30);
    b.control->detener = true;
    b.cuadro(6.0);
    EXPECT_FALSE(fs::exists(b.carpeta));
    EXPECT_TRUE(b.alto_captura);
    EXPECT_TRUE(b.control->terminado);
    EXPECT_EQ(b.codificador(1)->finalizado, 1);
  }
  {
    // A folder without the launcher's mark is not its own to delete, whatever it was handed.
    BancoGrabador b(ModoGrabacion::buffer);
    fs::remove(b.carpeta / ".velquora-exportacion");
    std::ofstream(b.carpeta / "notas.txt") << "suyas";
    b.cuadros(0.0, 6.0, 30);
    b.control->detener = true;
    b.cuadro(6.0);
    EXPECT_TRUE(b.control->terminado);
    EXPECT_TRUE(fs::exists(b.carpeta / "notas.txt"));
    EXPECT_TRUE(fs::exists(b.carpeta / "tramo-00001.mp4"));
  }
  {
    BancoGrabador b(ModoGrabacion::buffer);
    b.cuadros(0.0, 6.0, 30);
    b.grabador->al_cerrar(b.alto_captura);
    EXPECT_TRUE(fs::exists(b.carpeta / "tramo-00000.mp4"));
    EXPECT_TRUE(fs::exists(b.carpeta / "tramo-00001.mp4"));
    EXPECT_EQ(b.codificador(1)->finalizado, 1);
    EXPECT_TRUE(b.control->terminado);
    EXPECT_TRUE(b.alto_captura);
  }
}

TEST(Grabador, FailuresEndTheRecordingWithTheirMessage) {
  struct Caso {
    const char* nombre;
    ModoGrabacion modo;
    bool con_audio;
    std::function<void(RegistroGrabador&)> preparar;
    double hasta;
    std::string mensaje;
  } casos[] = {
      {"creation", ModoGrabacion::clip, false, [](RegistroGrabador& r) { r.fallar_creacion = "sin x264"; }, 1.0,
       "No se pudo iniciar el codificador de video: sin x264"},
      {"frame", ModoGrabacion::buffer, false, [](RegistroGrabador& r) { r.fallar_cuadro = "cola rota"; }, 1.0,
       "Se cortó la grabación: cola rota"},
      {"audio", ModoGrabacion::clip, true, [](RegistroGrabador& r) { r.fallar_audio = "aac roto"; }, 1.0,
       "Se cortó el audio: aac roto"},
      {"next segment", ModoGrabacion::buffer, false, [](RegistroGrabador& r) { r.fallar_creacion_numero = 1; }, 6.0,
       "No se pudo seguir grabando"},
  };
  for (auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    BancoGrabador b(caso.modo, caso.con_audio, caso.preparar);
    if (caso.con_audio) *b.audio = std::vector<std::uint8_t>(4000, 1);
    b.cuadros(0.0, caso.hasta, 30);
    EXPECT_TRUE(b.grabador->terminado());
    EXPECT_TRUE(b.control->terminado);
    EXPECT_TRUE(b.alto_captura);
    EXPECT_EQ(b.control->ultimo_error, caso.mensaje);
    ASSERT_FALSE(b.eventos.empty());
    EXPECT_EQ(b.eventos.back().tipo, "error");
    EXPECT_EQ(b.eventos.back().datos, Json(caso.mensaje));
    const auto eventos = b.eventos.size();
    b.cuadro(caso.hasta + 1);
    EXPECT_EQ(b.eventos.size(), eventos);
  }
}

TEST(Grabador, SoundStartsWithTheFirstRecordedFrameAndFollowsTheFrameClock) {
  BancoGrabador b(ModoGrabacion::buffer, true);
  EXPECT_EQ(b.pid_audio, 4242u);
  EXPECT_EQ(b.registro->con_audio.size(), 0u);
  // Sound from before the first recorded frame is dropped.
  *b.audio = std::vector<std::uint8_t>(4800 * 4, 9);
  b.cuadro(0.0);
  ASSERT_EQ(b.registro->con_audio, std::vector<bool>{true});
  EXPECT_TRUE(b.codificador(0)->audio.empty());
  // 0.1 s later 4800 frames are due; 6000 arrived: the oldest 1200 go.
  *b.audio = std::vector<std::uint8_t>(6000 * 4, 5);
  b.cuadro(0.1);
  EXPECT_EQ(b.codificador(0)->audio.size(), 4800u * 4);
  // Nothing arrives for 0.1 s: the sound may only be late, so no silence yet.
  b.cuadro(0.2);
  auto& a = b.codificador(0)->audio;
  EXPECT_EQ(a.size(), 4800u * 4);
  // Still nothing half a second after it fell behind: silence fills up to 25 ms behind the frames.
  b.cuadro(0.69);
  EXPECT_EQ(a.size(), 4800u * 4);
  b.cuadro(0.7);
  EXPECT_EQ(a.size(), (33600u - 1200u) * 4);
  EXPECT_EQ(a.back(), 0);
  EXPECT_EQ(a[4800 * 4 - 1], 5);
}

TEST(Grabador, SoundTheServerDeliversLateIsKeptWholeAndInPlace) {
  // The game plays without a break from the first frame on (the first audio step); the server hands its
  // sound over in bursts every `cada` seconds, each with everything played up to then. Between bursts it
  // trails the frames by more than 25 ms.
  for (double cada : {0.05, 0.12, 0.3, 0.45}) {
    SCOPED_TRACE(cada);
    BancoGrabador b(ModoGrabacion::buffer, true);
    std::uint64_t entregadas = 0;
    const std::uint64_t primero = 0;
    double proxima = 0;
    for (int i = 0; i < 120; ++i) {
      const double s = i / 60.0;
      if (i > 0 && s >= proxima) {
        const auto tiempo = static_cast<std::uint64_t>(s * 1e7 + 0.5);
        const std::uint64_t tocadas = (tiempo - primero) * muestras_por_segundo / 10'000'000;
        b.audio->insert(b.audio->end(), (tocadas - entregadas) * bytes_por_muestra, 7);
        entregadas = tocadas;
        proxima += cada;
      }
      b.cuadro(s);
    }
    const auto& a = b.codificador(0)->audio;
    EXPECT_EQ(a.size(), entregadas * bytes_por_muestra) << "sound was cut or silence put in";
    EXPECT_EQ(std::ranges::count(a, 0), 0) << "silence stands where sound came";
  }
}

TEST(Grabador, AfterASwitchTheFirstChunkOpensTheNewSegmentWhole) {
  BancoGrabador b(ModoGrabacion::buffer, true);
  b.cuadros(0.0, 4.99, 30);
  *b.audio = std::vector<std::uint8_t>(700 * 4, 3);
  b.cuadro(5.0);
  ASSERT_EQ(b.grabador->numero_tramo(), 1u);
  EXPECT_TRUE(b.codificador(1)->audio.empty()) << "the switch happens after the frame's sound went to the old file";
  // Silence held back for sound that may still come goes into the finished file, which thus sounds to
  // 25 ms short of its last frame (its sound began with the first frame).
  EXPECT_EQ(b.codificador(0)->audio.size(), (240'000u - 1200u) * 4);
  *b.audio = std::vector<std::uint8_t>(900 * 4, 4);
  b.cuadro(5.01);
  EXPECT_EQ(b.codificador(1)->audio.size(), 900u * 4);
}

TEST(Grabador, WithoutAnAudioProcessFilesHaveNoSoundStream) {
  BancoGrabador b(ModoGrabacion::clip);
  b.cuadros(0.0, 0.5);
  EXPECT_FALSE(b.pid_audio);
  EXPECT_EQ(b.registro->con_audio, std::vector<bool>{false});
}

TEST(PasoAudio, TrimsAheadFillsBehindAndNeverOverflows) {
  struct Caso {
    const char* nombre;
    std::int64_t tiempo, origen;
    std::uint64_t enviadas, n;
    bool entero;
    std::uint64_t quitar, silencio;
  } casos[] = {
      {"first step of a fresh start drops all", 5, 5, 0, 700, false, 700, 0},
      {"first step after a switch keeps all", 5, 5, 0, 700, true, 0, 0},
      {"ahead is trimmed from the front", 1'000'000, 0, 4000, 1000, false, 200, 0},
      {"on time", 1'000'000, 0, 4000, 800, false, 0, 0},
      {"one second behind, nothing sent", 10'000'000, 0, 0, 0, false, 0, 46'800},
      {"behind by less than 25 ms", 10'000'000, 0, 46'801, 0, false, 0, 0},
      {"expected just below the lag", 249'999, 0, 0, 0, false, 0, 0},
      {"a frame before the origin expects nothing", 0, 1'000'000, 0, 10, false, 10, 0},
      // 2^63 × 48000 / 10^7, less the 1200 of lag, worked out by hand.
      {"far-apart times", std::int64_t{1} << 62, -(std::int64_t{1} << 62), 0, 0, false, 0, 44'272'185'776'901'723},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto p = paso_audio(c.tiempo, c.origen, c.enviadas, c.n, c.entero);
    EXPECT_EQ(p.quitar, c.quitar);
    EXPECT_EQ(p.silencio, c.silencio);
  }
}

TEST(TamanoSalida, FitsTheBoxWithoutEnlarging) {
  struct Caso {
    std::uint32_t ancho, alto, sale_ancho, sale_alto;
  } casos[] = {{2560, 1440, 1920, 1080}, {3440, 1440, 1920, 804},  {1366, 768, 1366, 768}, {1365, 767, 1364, 766},
               {1080, 2400, 864, 1920},  {2000, 2000, 1080, 1080}, {1, 1, 2, 2},           {5120, 1440, 1920, 540},
               {1920, 1080, 1920, 1080}};
  for (auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.ancho) + "x" + std::to_string(c.alto));
    EXPECT_EQ(tamano_salida(c.ancho, c.alto), (Tamano{c.sale_ancho, c.sale_alto}));
  }
}

TEST(Grabador, SegmentNames) {
  EXPECT_EQ(nombre_tramo(0), "tramo-00000.mp4");
  EXPECT_EQ(nombre_tramo(12), "tramo-00012.mp4");
  EXPECT_EQ(nombre_tramo(123456), "tramo-123456.mp4");
}

TEST(Grabador, UnfinishedClipsLeftByACrashAreRemovedAtTheNextStart) {
  prueba::CarpetaTemporal raiz, otra;
  const auto juego = raiz / "juego-a";
  const auto fuera = otra / "fuera";
  fs::create_directories(juego);
  fs::create_directories(fuera);
  const std::string parcial = "1700000000000-0badcafe.mp4.parcial";
  for (auto nombre : {parcial, std::string("1700000000001-0badcafe.mp4.parcial")}) std::ofstream(juego / nombre) << "x";
  std::ofstream(juego / "1700000000000-0badcafe.mp4") << "clip";
  std::ofstream(juego / "1700000000000-0badcafe.json") << "{}";
  std::ofstream(juego / "notas.mp4.parcial") << "not ours";
  // A finished clip that could not be moved into place: perhaps the only copy.
  const std::string terminado = "1700000000004-0badcafe.mp4.parcial";
  {
    auto cod = crear_codificador_mp4(64, 48, juego / terminado, false);
    ASSERT_TRUE(cod);
    const std::vector<std::uint8_t> gris(64 * 48 * 4, 0x80);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE((*cod)->enviar_cuadro({64, 48, 256, gris, std::int64_t{i} * 1'000'000}));
    ASSERT_TRUE((*cod)->finalizar());
  }
  // The captures root may be a folder of the user's: a sub-folder no game may be named after is not a game's,
  // whatever its files are called.
  const auto suya = raiz / "Mis videos";
  fs::create_directories(suya);
  std::ofstream(suya / parcial) << "the user's";
  std::ofstream(fuera / parcial) << "outside";
  // A link named like a work file, and a game folder that is a link, are left alone with what they reach.
  fs::create_symlink(fuera / parcial, juego / "1700000000002-0badcafe.mp4.parcial");
  fs::create_directory_symlink(fuera, raiz / "enlace");

  // One made since the cut-off belongs to a clip being recorded.
  std::ofstream(juego / "1700000000005-0badcafe.mp4.parcial") << "recording";
  EXPECT_EQ(quitar_clips_sin_terminar(raiz.ruta(), 1700000000005), 2u);
  EXPECT_FALSE(fs::exists(juego / parcial));
  EXPECT_TRUE(fs::exists(juego / terminado));
  EXPECT_TRUE(fs::exists(suya / parcial));
  EXPECT_TRUE(fs::exists(juego / "1700000000005-0badcafe.mp4.parcial"));
  EXPECT_TRUE(fs::exists(juego / "1700000000000-0badcafe.mp4"));
  EXPECT_TRUE(fs::exists(juego / "notas.mp4.parcial"));
  EXPECT_TRUE(fs::is_symlink(juego / "1700000000002-0badcafe.mp4.parcial"));
  EXPECT_TRUE(fs::exists(fuera / parcial));
  EXPECT_EQ(quitar_clips_sin_terminar(raiz / "no-existe", 1700000000003), 0u);
}

// A work file is the launcher's by its name alone, the id's exact shape (decimal ms, "-", eight lower-case
// hexadecimal digits), in any game folder: one that holds no capture yet keeps a first save's join cut short
// too. A broken one goes and one that plays stays; a file that only looks like one stays with either.
TEST(Grabador, AWorkFileIsKnownByItsIdsShapeInAnyGameFolder) {
  struct Caso {
    const char* nombre;
    std::string archivo;
    bool suena;
    bool quitado;
  };
  const std::vector<Caso> casos = {
      {"broken work file", "1700000000000-0badcafe.mp4.parcial", false, true},
      {"work file that plays", "1700000000001-0badcafe.mp4.parcial", true, false},
      {"not an id", "x.mp4.parcial", false, false},
      {"upper-case digits", "1700000000000-0BADCAFE.mp4.parcial", false, false},
      {"seven digits", "1700000000000-0badcaf.mp4.parcial", false, false},
      {"nine digits", "1700000000000-0badcafe0.mp4.parcial", false, false},
      {"something after the id", "1700000000000-0badcafe-1.mp4.parcial", false, false},
      {"no milliseconds", "-0badcafe.mp4.parcial", false, false},
      {"milliseconds in hexadecimal", "17000a0000000-0badcafe.mp4.parcial", false, false},
      {"another separator", "1700000000000_0badcafe.mp4.parcial", false, false},
  };
  for (const bool con_registros : {false, true}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (con_registros ? ", beside a capture" : ", no capture yet"));
      prueba::CarpetaTemporal raiz;
      const auto juego = raiz / "juego-a";
      fs::create_directories(juego);
      if (con_registros) std::ofstream(juego / "1600000000000-0badcafe.json") << "{}";
      if (c.suena) {
        auto cod = crear_codificador_mp4(64, 48, juego / c.archivo, false);
        ASSERT_TRUE(cod);
        const std::vector<std::uint8_t> gris(64 * 48 * 4, 0x80);
        for (int i = 0; i < 5; ++i)
          ASSERT_TRUE((*cod)->enviar_cuadro({64, 48, 256, gris, std::int64_t{i} * 1'000'000}));
        ASSERT_TRUE((*cod)->finalizar());
      } else {
        std::ofstream(juego / c.archivo) << "cut short";
      }
      EXPECT_EQ(quitar_clips_sin_terminar(raiz.ruta(), 1800000000000), c.quitado ? 1u : 0u);
      EXPECT_EQ(fs::exists(juego / c.archivo), !c.quitado);
    }
  }
}
