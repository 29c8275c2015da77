// The continuous capture of a window on a private X server, with the test game that numbers its frames.
#include "medios/x_prueba.h"
#include "juego/cuadros_numerados.h"
#include "platform/fuentes.h"
#include "platform/ventanas.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

using namespace vq;
using namespace std::chrono_literals;

namespace {

struct Visto {
  std::uint32_t ancho = 0, alto = 0, paso = 0;
  std::int64_t tiempo = 0;
  // The capture thread's CPU time as the frame came.
  std::int64_t cpu = 0;
  std::optional<std::uint32_t> numero;
  bool opaco = true;
  // Of the picture's rows, so two frames can be told the same picture.
  std::size_t huella = 0;
};

std::int64_t ahora_100ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 10'000'000 + t.tv_nsec / 100;
}

// The calling thread's CPU time, in the same unit.
std::int64_t cpu_del_hilo_100ns() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 10'000'000 + t.tv_nsec / 100;
}

// What a capture handed its receiver, as seen by the test.
struct Registro {
  std::mutex mutex;
  std::condition_variable cambio;
  std::vector<Visto> cuadros;
  int cierres = 0;
  // Calls while no frame came, and the last one once halted.
  int reposos = 0, detenidas = 0;
  // The still pictures those calls carried.
  std::vector<Visto> quietos;
  bool destruido = false;
  std::thread::id hilo_creado, hilo_cuadros, hilo_destruido;
  // Frames after which the receiver raises the halt flag; 0 never.
  std::size_t parar_tras = 0;

  template <class F> bool esperar(F listo, std::chrono::milliseconds limite = 5s) {
    std::unique_lock b(mutex);
    return cambio.wait_for(b, limite, [&] { return listo(); });
  }
  std::size_t cuantos() {
    std::lock_guard b(mutex);
    return cuadros.size();
  }
};

class Receptor : public plataforma::ReceptorCuadros {
public:
  explicit Receptor(Registro& r) : r_(r) {}
  ~Receptor() override {
    std::lock_guard b(r_.mutex);
    r_.destruido = true;
    r_.hilo_destruido = std::this_thread::get_id();
    r_.cambio.notify_all();
  }
  void al_cuadro(const plataforma::CuadroGrabado& c, std::atomic<bool>& alto) override {
    const auto v = ver(c);
    std::lock_guard b(r_.mutex);
    r_.hilo_cuadros = std::this_thread::get_id();
    r_.cuadros.push_back(v);
    if (r_.parar_tras && r_.cuadros.size() >= r_.parar_tras) alto = true;
    r_.cambio.notify_all();
  }
  void al_cerrar(std::atomic<bool>& alto) override {
    std::lock_guard b(r_.mutex);
    ++r_.cierres;
    alto = true;
    r_.cambio.notify_all();
  }
  void al_reposo(const plataforma::CuadroGrabado* quieto, std::atomic<bool>&) override {
    std::optional<Visto> v;
    if (quieto) v = ver(*quieto);
    std::lock_guard b(r_.mutex);
    ++r_.reposos;
    if (v) r_.quietos.push_back(*v);
  }
  void al_detenida() override {
    std::lock_guard b(r_.mutex);
    ++r_.detenidas;
  }

private:
  static Visto ver(const plataforma::CuadroGrabado& c) {
    Visto v{c.ancho, c.alto, c.paso, c.tiempo, cpu_del_hilo_100ns(), {}, true};
    v.numero = prueba::cuadros::leer(static_cast<int>(c.ancho), static_cast<int>(c.alto), [&](int x, int y) {
      return prueba::cuadros::luz_bgra(c.pixeles.data() + std::size_t(y) * c.paso + std::size_t(x) * 4);
    });
    for (std::size_t i = 3; i < c.pixeles.size(); i += 4 * 97) v.opaco = v.opaco && c.pixeles[i] == 0xff;
    std::vector<std::uint8_t> juntos;
    const auto filas = plataforma::empaquetado(c, juntos);
    v.huella = std::hash<std::string_view>{}({reinterpret_cast<const char*>(filas.data()), filas.size()});
    return v;
  }

  Registro& r_;
};

class GrabacionX11 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.listo()) << "Xvfb did not start";
    ventanas = plataforma::ventanas_de_pantalla(x.pantalla());
  }

  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(std::uint32_t id) {
    return ventanas->grabar(id, [this] {
      r.hilo_creado = std::this_thread::get_id();
      return std::make_unique<Receptor>(r);
    });
  }

  // The numbers of the frames seen, in order of arrival; a frame without one counts as 0xFFFFFFFF.
  std::vector<std::uint32_t> numeros() {
    std::lock_guard b(r.mutex);
    std::vector<std::uint32_t> n;
    for (const auto& v : r.cuadros) n.push_back(v.numero.value_or(0xFFFFFFFF));
    return n;
  }

  prueba::ServidorX x;
  std::unique_ptr<plataforma::Ventanas> ventanas;
  Registro r;
};

// A game that draws slower than 60 frames a second gives each of its frames once, in order; one that
// draws faster is taken at most 60 times a second. Every frame is whole, opaque, stamped on the
// monotonic clock, and comes on the capture's thread.
TEST_F(GrabacionX11, FramesComeInOrderAtTheRateTheWindowDraws) {
  struct Caso {
    double fps;
    bool cada_uno;
  };
  for (const auto caso : {Caso{30, true}, Caso{150, false}}) {
    SCOPED_TRACE(caso.fps);
    r.cuadros.clear();
    auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", std::to_string(caso.fps)});
    ASSERT_NE(id, 0u);
    const auto antes = ahora_100ns();
    auto captura = grabar(id);
    ASSERT_TRUE(captura) << captura.error().texto;
    ASSERT_TRUE(r.esperar([&] { return r.cuadros.size() >= 60; }));
    ASSERT_TRUE((*captura)->detener());
    const auto despues = ahora_100ns();
    EXPECT_TRUE((*captura)->terminada());
    const auto omitidos = prueba::omitidos_del_juego(*juego);

    auto n = numeros();
    ASSERT_GE(n.size(), 60u);
    // A drawing that lands between the taking of the announced damage and the reading of the picture is
    // announced again and read twice: never lost, never out of order, and rare.
    std::uint32_t mayor_salto = 0;
    std::size_t repetidos = 0;
    for (std::size_t i = 1; i < n.size(); ++i) {
      ASSERT_LE(n[i - 1], n[i]) << "frame " << i;
      repetidos += n[i - 1] == n[i];
      mayor_salto = std::max(mayor_salto, n[i] - n[i - 1]);
    }
    EXPECT_LE(repetidos, n.size() / 20) << "frames read again without a drawing";
    const auto& v = r.cuadros;
    for (const auto& c : v) {
      EXPECT_EQ(c.ancho, 320u);
      EXPECT_EQ(c.alto, 240u);
      EXPECT_GE(c.paso, 320u * 4);
      EXPECT_TRUE(c.opaco);
      EXPECT_GE(c.tiempo, antes);
      EXPECT_LE(c.tiempo, despues);
    }
    const double segundos = double(v.back().tiempo - v.front().tiempo) / 1e7;
    // The first frame is the window as it was; the rest follow its drawing.
    const double dibujados = double(n.back() - n[1] + 1);
    if (caso.cada_uno) {
      EXPECT_GE(double(n.size() - 1 - repetidos + omitidos), 0.9 * dibujados) << "frames the window drew were lost";
      // A loaded machine may hold the capture thread a few frames; a stall is far longer.
      EXPECT_LE(mayor_salto, 12 + omitidos) << "the capture stalled";
    }
    EXPECT_LE(double(v.size() - 1), segundos * 60 + 1) << "more than 60 frames a second";
    EXPECT_NE(r.hilo_cuadros, std::this_thread::get_id());
  }
}

// Under another window the capture still gives the game's own pixels, and once it ends the window is
// no longer held off-screen.
TEST_F(GrabacionX11, ACoveredWindowStillGivesItsOwnPixels) {
  auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", "30"});
  ASSERT_NE(id, 0u);
  auto captura = grabar(id);
  ASSERT_TRUE(captura) << captura.error().texto;
  ASSERT_TRUE(r.esperar([&] { return r.cuadros.size() >= 5; }));
  EXPECT_FALSE(prueba::fuera_de_pantalla(x, id)) << "a window in view is read where it shows";

  auto [tapa, tapa_id] = prueba::ventana_de_prueba(x, 400, 300, "tapa");
  ASSERT_NE(tapa_id, 0u);
  const auto desde = r.cuantos();
  ASSERT_TRUE(r.esperar([&] { return r.cuadros.size() >= desde + 30; }));
  EXPECT_TRUE(prueba::fuera_de_pantalla(x, id));
  auto n = numeros();
  // A frame or two may be the one taken as the cover came.
  for (std::size_t i = desde + 2; i < n.size(); ++i) EXPECT_NE(n[i], 0xFFFFFFFF) << "frame " << i;
  for (std::size_t i = desde + 3; i < n.size(); ++i) EXPECT_LT(n[i - 1], n[i]) << "frame " << i;

  ASSERT_TRUE((*captura)->detener());
  EXPECT_FALSE(prueba::fuera_de_pantalla(x, id)) << "the capture's hold must be undone";
}

// A window that changes size gives frames of its new size from then on, each still whole.
TEST_F(GrabacionX11, ASizeChangeGivesFramesOfTheNewSize) {
  auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", "30", "--cambio", "20", "480x360"});
  ASSERT_NE(id, 0u);
  auto captura = grabar(id);
  ASSERT_TRUE(captura) << captura.error().texto;
  ASSERT_TRUE(r.esperar([&] { return !r.cuadros.empty() && r.cuadros.back().ancho == 480 && r.cuadros.size() >= 40; }));
  ASSERT_TRUE((*captura)->detener());
  std::lock_guard b(r.mutex);
  bool nuevo = false;
  for (const auto& c : r.cuadros) {
    nuevo = nuevo || c.ancho == 480;
    if (nuevo) {
      EXPECT_EQ(c.ancho, 480u);
      EXPECT_EQ(c.alto, 360u);
    } else {
      EXPECT_EQ(c.ancho, 320u);
      EXPECT_EQ(c.alto, 240u);
    }
  }
  const auto ultimo = r.cuadros.back();
  ASSERT_TRUE(ultimo.numero);
  EXPECT_GT(*ultimo.numero, 20u);
}

// When the game ends its window goes: the receiver hears it once, after its last frame, and the thread ends.
TEST_F(GrabacionX11, AClosedWindowIsAnnouncedAndEndsTheCapture) {
  auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", "30"});
  ASSERT_NE(id, 0u);
  auto captura = grabar(id);
  ASSERT_TRUE(captura) << captura.error().texto;
  ASSERT_TRUE(r.esperar([&] { return r.cuadros.size() >= 3; }));
  juego.reset();
  ASSERT_TRUE(r.esperar([&] { return r.cierres > 0 && r.destruido; }));
  const auto vistos = r.cuantos();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.cuantos(), vistos);
  EXPECT_EQ(r.cierres, 1);
  EXPECT_TRUE((*captura)->terminada());
  EXPECT_TRUE((*captura)->detener());
}

// The receiver is built on the capture's thread before `grabar` returns, ends the capture by raising the
// halt flag, and dies on that thread.
TEST_F(GrabacionX11, TheReceiverLivesOnTheCaptureThreadAndCanHaltIt) {
  auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", "60"});
  ASSERT_NE(id, 0u);
  r.parar_tras = 5;
  auto captura = grabar(id);
  ASSERT_TRUE(captura) << captura.error().texto;
  EXPECT_NE(r.hilo_creado, std::thread::id());
  EXPECT_NE(r.hilo_creado, std::this_thread::get_id());
  ASSERT_TRUE(r.esperar([&] { return r.destruido; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.cuantos(), 5u);
  EXPECT_EQ(r.cierres, 0);
  EXPECT_TRUE((*captura)->terminada());
  EXPECT_EQ(r.hilo_destruido, r.hilo_creado);
  EXPECT_EQ(r.hilo_cuadros, r.hilo_creado);
  EXPECT_TRUE((*captura)->detener());
}

// A window that draws nothing sends nothing after its first picture, and stopping does not wait for a
// frame that never comes: neither `detener` nor dropping the capture. Meanwhile the receiver is handed the
// picture the window still shows, stamped at each call, so it can record a game that stands still.
TEST_F(GrabacionX11, AStaticWindowSendsNothingAndStopsAtOnce) {
  auto [ventana, id] = prueba::ventana_de_prueba(x, 320, 240, "patron");
  ASSERT_NE(id, 0u);
  for (const bool soltar : {false, true}) {
    SCOPED_TRACE(soltar ? "dropped" : "detener");
    r.cuadros.clear();
    r.destruido = false;
    r.reposos = r.detenidas = 0;
    r.quietos.clear();
    auto captura = grabar(id);
    ASSERT_TRUE(captura) << captura.error().texto;
    ASSERT_TRUE(r.esperar([&] { return !r.cuadros.empty(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(r.cuantos(), 1u);
    {
      std::lock_guard b(r.mutex);
      EXPECT_GE(r.reposos, 1) << "a receiver waiting for a frame is called all the same";
      EXPECT_EQ(r.detenidas, 0);
      ASSERT_EQ(r.quietos.size(), static_cast<std::size_t>(r.reposos));
      auto antes = r.cuadros[0].tiempo;
      for (const auto& q : r.quietos) {
        EXPECT_EQ(q.huella, r.cuadros[0].huella) << "the picture the window shows";
        EXPECT_EQ(std::tie(q.ancho, q.alto, q.paso),
                  std::tie(r.cuadros[0].ancho, r.cuadros[0].alto, r.cuadros[0].paso));
        EXPECT_GE(q.tiempo - antes, 900'000) << "stamped as it is handed over, about 100 ms apart";
        antes = q.tiempo;
      }
    }
    EXPECT_FALSE((*captura)->terminada());
    auto parada = std::async(std::launch::async, [&] {
      if (soltar) captura->reset();
      else EXPECT_TRUE((*captura)->detener());
    });
    ASSERT_EQ(parada.wait_for(1s), std::future_status::ready) << "the stop waited for a frame";
    EXPECT_TRUE(r.destruido);
    EXPECT_EQ(r.cierres, 0);
    EXPECT_EQ(r.detenidas, 1) << "told it was halted, before it went";
  }
}

// Below 10 frames a second an interval outlasts the pointer's look while the pointer is away from the source: a
// read waiting for its interval looks at the pointer itself, and the thread sleeps until then. A game drawing at
// 60 Hz costs the capture's thread a small part of each interval, its pointer away or over the source.
TEST_F(GrabacionX11, BelowTenFramesASecondTheThreadSleepsUntilEachRead) {
  ASSERT_TRUE(x.programa({"xrandr", "--setmonitor", "IZQ", "1280/338x1024/270+0+0", "screen"}));
  ASSERT_TRUE(x.programa({"xrandr", "--setmonitor", "DER", "1280/338x1024/270+1280+0", "none"}));
  auto [juego, id] = prueba::juego_de_prueba(x, 320, 240, {"--fps", "60"});
  ASSERT_NE(id, 0u);
  prueba::mover(x, id, 0, 0);
  auto fuentes = plataforma::fuentes_de_pantalla(x.pantalla());
  using Tipo = plataforma::OrigenCaptura::Tipo;
  const plataforma::OrigenCaptura ventana_juego{Tipo::Ventana, id, 0}, izquierdo{Tipo::Monitor, 0, 1};
  struct Caso {
    const char* nombre;
    plataforma::OrigenCaptura origen;
    int fps;
    int px, py; // where the pointer is: on the right monitor is away from both sources
  };
  for (const auto& k : {Caso{"window at 5, pointer away", ventana_juego, 5, 2000, 900},
                        Caso{"window at 8, pointer away", ventana_juego, 8, 2000, 900},
                        Caso{"window at 5, pointer over", ventana_juego, 5, 100, 100},
                        Caso{"monitor at 5, pointer on the other", izquierdo, 5, 2000, 900}}) {
    SCOPED_TRACE(k.nombre);
    ASSERT_TRUE(x.xdotool({"mousemove", std::to_string(k.px), std::to_string(k.py)}));
    r.cuadros.clear();
    const std::chrono::microseconds intervalo{1'000'000 / k.fps};
    auto captura = fuentes->grabar(k.origen, {.cursor = true, .solo_color = true, .intervalo = intervalo},
                                   [this] { return std::make_unique<Receptor>(r); });
    ASSERT_TRUE(captura) << captura.error().texto;
    // Two seconds after the first frame, which comes at once.
    const auto cuantos = std::size_t(2 * k.fps + 2);
    ASSERT_TRUE(r.esperar([&] { return r.cuadros.size() >= cuantos; }, 20s));
    ASSERT_TRUE((*captura)->detener());
    std::lock_guard b(r.mutex);
    const auto& v = r.cuadros;
    const auto por_cuadro = (v[cuantos - 1].cpu - v[1].cpu) / std::int64_t(cuantos - 2);
    // Reading a small picture, and the game's damage 60 times a second, is far below this; waking up until the
    // interval ends is half of it at 5 frames a second.
    EXPECT_LE(por_cuadro, intervalo.count() * 10 / 20) << "CPU time per frame, in 100 ns";
  }
}

// A window that is not there fails with the window system's text, and no receiver is built.
TEST_F(GrabacionX11, AWindowThatIsNotThereFailsWithTheWindowSystemsText) {
  for (const std::uint64_t id : {std::uint64_t{0x3fffff1}, std::uint64_t{0}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(id);
    bool creado = false;
    auto captura = ventanas->grabar(id, [&] {
      creado = true;
      return std::make_unique<Receptor>(r);
    });
    ASSERT_FALSE(captura);
    EXPECT_NE(captura.error().texto.find("BadWindow"), std::string::npos) << captura.error().texto;
    EXPECT_FALSE(creado);
  }
}

} // namespace
