/*
 * Drives the live screen share from its commands to the messages a page receives, with the
 * desktop, the encoder and the page's channels replaced by fakes. Banco sends a command through
 * the table. The share then opens a CapturaGuiada through FuentesEnVivo, and each frame the test
 * asks for goes from the capture's thread to the share's two workers, through CodificadorFalso and
 * out to an EmisorFalso. Handing a frame over and receiving its message happen on different
 * threads, so a test first calls cuadros() and then waits on the emitter before it compares
 * numbers. The first few tests check the profile, the request decoding and the pacing on their
 * own.
 */
#include "app_prueba.h"
#include "medios/canal_prueba.h"
#include "core/carpetas_juegos.h"
#include "core/hilos.h"
#include "llamada_prueba.h"
#include "medios/compartir.h"
#include "medios/compartir_vivo.h"
#include "medios/jpeg.h"
#include "platform/procesos.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using plataforma::IdVentana;

namespace {

using prueba::EmisorFalso;
using prueba::kLimite;
using prueba::numero_de;

// Polls once a millisecond, for states that offer nothing to wait on. The condition runs at least
// once, even with a limit of zero, and is called without any lock, so it may take its own.
template <class F> bool esperar(F&& cond, std::chrono::milliseconds limite = kLimite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A capture the test drives: each frame it asks for is handed over on the capture's own thread; no frame comes
// otherwise, as from a window that draws nothing.
class CapturaGuiada {
public:
  // Returns only once the receiver exists. The receiver is created, called and destroyed on the
  // capture's thread, so its whole life stays on one thread.
  explicit CapturaGuiada(plataforma::CrearReceptor crear) {
    std::promise<void> listo;
    auto hecho = listo.get_future();
    hilo_ = std::thread([this, crear = std::move(crear), listo = std::move(listo)]() mutable {
      auto receptor = crear();
      listo.set_value();
      std::vector<std::uint8_t> pixeles;
      // Held except during calls into the receiver. Those calls run unlocked so that parar(),
      // which takes the same mutex, can come in the middle of a frame from another thread or from
      // the receiver's own call.
      std::unique_lock b(m_);
      while (!alto_) {
        // Stopping comes before closing, and closing before frames still asked for: frames pending
        // at that moment are discarded.
        cambio_.wait(b, [&] { return alto_ || pedidos_ > 0 || cerrar_; });
        if (alto_) break;
        if (cerrar_) {
          b.unlock();
          receptor->al_cerrar(alto_);
          b.lock();
          break;
        }
        --pedidos_;
        // Copied under the lock, so a tamano() that comes during a frame changes the next one and
        // never mixes two sizes in one picture.
        const auto ancho = ancho_, alto = alto_px_, paso = paso_;
        b.unlock();
        // Bytes of a row past the picture's width stay zero, as padding. When the pitch is shorter
        // than the row, the inner loop stops at the pitch, so the last row does not write past the
        // buffer: 64 pixels need 256 bytes, but a pitch of 252 gets 252.
        pixeles.assign(std::size_t{paso} * alto, 0);
        for (std::uint32_t y = 0; y < alto; ++y)
          for (std::uint32_t x = 0; x < std::min(ancho * 4, paso); ++x)
            pixeles[std::size_t{y} * paso + x] = static_cast<std::uint8_t>(y + x);
        receptor->al_cuadro({ancho, alto, paso, pixeles, sello_.load()}, alto_);
        b.lock();
        // Counted after the receiver has returned, so a caller of cuadros() wakes up when the
        // frame has been taken in, not just sent.
        ++entregados_;
        cambio_.notify_all();
      }
      b.unlock();
      // The receiver goes before terminada_ is set: whoever sees the capture ended knows that its
      // receiver is already destroyed. Both ways out of the loop arrive here with the lock held.
      receptor.reset();
      std::lock_guard fin(m_);
      terminada_ = true;
      cambio_.notify_all();
    });
    hecho.wait();
  }
  ~CapturaGuiada() { (void)detener(); }
  bool terminada() const { return terminada_; }
  void parar() {
    std::lock_guard b(m_);
    alto_ = true;
    cambio_.notify_all();
  }
  // Can be called repeatedly and from several threads: the first caller joins, later ones find
  // nothing to join. It must not run on the capture's own thread, which cannot join itself. The
  // join has its own mutex because the thread needs m_ to finish.
  Hecho detener() {
    parar();
    std::lock_guard b(m_union_);
    if (hilo_.joinable()) hilo_.join();
    return {};
  }

  // Hands over `n` more frames and waits until the receiver has had them (or the capture ended).
  bool cuadros(int n) {
    std::unique_lock b(m_);
    pedidos_ += n;
    // Assumes one caller at a time with no frames left over. After 3 delivered frames, asking for
    // 2 waits for a total of 5. A true result can also mean that the capture ended, so tests that
    // need the frame itself check the emitter as well.
    const int meta = entregados_ + n;
    cambio_.notify_all();
    return cambio_.wait_for(b, kLimite, [&] { return entregados_ >= meta || terminada_; });
  }
  // Applies from the next frame on. The pitch is in bytes and is not checked against the width,
  // which lets a test describe a frame whose rows do not fit.
  void tamano(std::uint32_t ancho, std::uint32_t alto, std::uint32_t paso) {
    std::lock_guard b(m_);
    ancho_ = ancho, alto_px_ = alto, paso_ = paso;
  }
  // Plays the part of a source that goes away by itself: the receiver gets al_cerrar() and the
  // thread ends without a stop from the share.
  void cerrar() {
    std::lock_guard b(m_);
    cerrar_ = true;
    cambio_.notify_all();
  }
  // The capture stamp of the frames handed over from now on.
  void sellar(std::int64_t tiempo) { sello_ = tiempo; }

private:
  // Atomic because the thread reads it after releasing m_. It stays the same for every frame until
  // sellar() changes it.
  std::atomic<std::int64_t> sello_{1234};
  std::mutex m_;
  std::condition_variable cambio_;
  // Written under m_ so that a waiting thread cannot miss the change, and atomic because it is
  // also read while m_ is free.
  std::atomic<bool> alto_{false};
  std::atomic<bool> terminada_{false};
  int pedidos_ = 0;
  int entregados_ = 0;
  bool cerrar_ = false;
  // The pitch is 288 bytes for rows of 256, so each row carries 32 bytes of padding that the share
  // has to drop.
  std::uint32_t ancho_ = 64, alto_px_ = 36, paso_ = 64 * 4 + 32;
  std::mutex m_union_;
  std::thread hilo_;
};

// The share's handle on a guided capture; the test keeps the capture itself to look at after the share let go.
class ControlGuiado : public plataforma::CapturaEnCurso {
public:
  explicit ControlGuiado(std::shared_ptr<CapturaGuiada> c) : c_(std::move(c)) {}
  // Letting go of the handle stops the capture and joins its thread, so the receiver is gone by
  // the time the destructor returns.
  ~ControlGuiado() override { (void)c_->detener(); }
  bool terminada() const override { return c_->terminada(); }
  void parar() override { c_->parar(); }
  Hecho detener() override { return c_->detener(); }

private:
  std::shared_ptr<CapturaGuiada> c_;
};

// A desktop with a few windows and two monitors; every capture it starts is kept for the test to drive.
struct FuentesEnVivo : plataforma::Fuentes {
  // Ordered by id, which is also the order ventanas() lists them in. It has no lock, so tests
  // change it only between commands.
  std::map<IdVentana, plataforma::VentanaSistema> ventanas_;
  // While set, grabar() fails with this text before it creates anything, and the lists below do
  // not grow.
  std::optional<std::string> fallo_grabar;
  // Guards the three lists below. They grow together, so the same index in each belongs to the
  // same capture.
  std::mutex m;
  std::vector<std::shared_ptr<CapturaGuiada>> capturas;
  std::vector<plataforma::OrigenCaptura> origenes;
  std::vector<plataforma::OpcionesCaptura> opciones;

  FuentesEnVivo() {
    auto v = [](IdVentana id, bool visible, bool minimizada, bool auxiliar, std::uint32_t pid, std::string titulo) {
      plataforma::VentanaSistema s;
      s.id = id, s.visible = visible, s.minimizada = minimizada, s.auxiliar = auxiliar, s.pid = pid;
      s.titulo = std::move(titulo);
      s.marco = plataforma::Rectangulo{0, 0, 640, 360};
      return s;
    };
    // One window for each case: 10 is ordinary, 11 is neither visible nor minimised, 12 is
    // minimised, 13 is auxiliary and 14 belongs to this very process. A pid of 0 ties the others
    // to no running game.
    ventanas_[10] = v(10, true, false, false, 0, "Editor");
    ventanas_[11] = v(11, false, false, false, 0, "Oculta");
    ventanas_[12] = v(12, false, true, false, 0, "Minimizada");
    ventanas_[13] = v(13, true, false, true, 0, "Menú");
    ventanas_[14] = v(14, true, false, false, plataforma::id_propio(), "Velquora");
  }
  Resultado<std::vector<plataforma::VentanaSistema>> ventanas() override {
    std::vector<plataforma::VentanaSistema> l;
    for (auto& [id, v] : ventanas_) l.push_back(v);
    return l;
  }
  Resultado<plataforma::VentanaSistema> ventana(IdVentana id) override {
    auto it = ventanas_.find(id);
    if (it == ventanas_.end()) return fallo("BadWindow");
    return it->second;
  }
  Resultado<std::vector<plataforma::Monitor>> monitores() override {
    return std::vector<plataforma::Monitor>{{1, "A", {0, 0, 1920, 1080}}, {2, "B", {1920, 0, 1280, 720}}};
  }
  Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> grabar(const plataforma::OrigenCaptura& origen,
                                                                plataforma::OpcionesCaptura o,
                                                                plataforma::CrearReceptor crear) override {
    if (fallo_grabar) return fallo(*fallo_grabar);
    // Built before the lock is taken, since the constructor waits for another thread to create the
    // receiver.
    auto c = std::make_shared<CapturaGuiada>(std::move(crear));
    std::lock_guard b(m);
    capturas.push_back(c);
    origenes.push_back(origen);
    opciones.push_back(o);
    // The share's handle holds one reference and the list the other, so a test can still ask
    // terminada() after the share has dropped its handle.
    return std::unique_ptr<plataforma::CapturaEnCurso>(std::make_unique<ControlGuiado>(std::move(c)));
  }
  // Needs at least one capture started. The reference stays valid when later captures are added,
  // because the list holds pointers and nothing is removed from it.
  CapturaGuiada& ultima() {
    std::lock_guard b(m);
    return *capturas.back();
  }
};

// Takes rows packed without padding and encodes with fixed settings, whatever quality the share
// asked for. The same pixels can therefore be encoded again in a test and compared byte by byte. A
// failed encoding gives an empty string.
std::string jpeg_de(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto) {
  auto j = codificar_jpeg(bgra, ancho, alto, false, 0, 80);
  return j ? j->bytes : std::string();
}

// An encoder the test can hold at its door, and that tells what it was asked for.
struct CodificadorFalso {
  std::mutex m;
  std::condition_variable cambio;
  bool abierto = true;
  int dentro = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pedidos; // altoMax, calidad
  bool fallar = false;

  // The returned function keeps a pointer to this object, which must outlive the workers that call
  // it.
  CodificarCuadro funcion() {
    return [this](std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto, std::uint32_t alto_max,
                  std::uint8_t calidad) -> Resultado<std::string> {
      std::unique_lock b(m);
      ++dentro;
      // Recorded before the door, so a call that is being held already shows up in the list.
      pedidos.emplace_back(alto_max, calidad);
      cambio.notify_all();
      // Waiting releases the mutex, which is what lets both workers stand inside at once. After
      // the door the mutex is kept until the call returns, so whoever holds it and reads dentro as
      // 0 knows that no earlier call has yet to read fallar.
      cambio.wait(b, [&] { return abierto; });
      --dentro;
      if (fallar) return fallo("no se pudo");
      return jpeg_de(bgra, ancho, alto);
    };
  }
  // Wakes nobody: it only holds calls that reach the door from now on.
  void cerrar() {
    std::lock_guard b(m);
    abierto = false;
  }
  void abrir() {
    std::lock_guard b(m);
    abierto = true;
    cambio.notify_all();
  }
  // Waits for n calls inside at the same moment, not n in total. With the door closed, 2 means
  // that both workers are occupied.
  bool esperar_dentro(int n) {
    std::unique_lock b(m);
    return cambio.wait_for(b, kLimite, [&] { return dentro >= n; });
  }
};

// The share's commands over the fake desktop, called as a page holding channels "a" and "b".
struct Banco {
  // Declared before the application, which is built on its path, and so destroyed after it.
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  FuentesEnVivo fuentes;
  CodificadorFalso codificador;
  TablaComandos tabla;
  std::shared_ptr<CanalesPagina> canales = std::make_shared<CanalesPagina>();
  std::map<std::string, std::shared_ptr<EmisorFalso>> emisores;
  Compartir* compartir = nullptr;

  // The adjustment runs after the defaults are in place, so a test replaces just the pieces it
  // cares about.
  explicit Banco(const std::function<void(PiezasCompartir&)>& ajustar = {}) {
    compartir = &ap.app.estados().registrar<Compartir>();
    ap.app.estados().registrar<CarpetasJuegos>();
    PiezasCompartir piezas;
    piezas.codificar = codificador.funcion();
    // Every frame passes the pacing unless a test brings its own clock.
    piezas.reloj = [t = std::make_shared<std::atomic<int>>(0)](std::int64_t) {
      // Ignores the stamp and puts each frame one second after the last, far more than the 200 ms
      // interval of the slowest profile. The counter sits behind a shared pointer because a
      // std::function must be copyable and an atomic is not.
      return std::chrono::steady_clock::time_point(std::chrono::seconds(++*t));
    };
    if (ajustar) ajustar(piezas);
    registrar_compartir_vivo(tabla, fuentes, std::move(piezas));
    for (auto id : {"a", "b", "c"}) abrir_canal(id);
  }
  // Ends the share while the fakes still exist: the capture, the encoder and the emitters are
  // members and die right after this body. A test that closed the encoder has to open it before
  // this, or the held worker uses up the limit.
  ~Banco() { terminar_compartir(*compartir, kLimite); }

  // Opening an id again puts a fresh emitter in its place, so its counts start from zero. Tests do
  // this before they reuse "a" after a share or a failed start.
  void abrir_canal(const std::string& id) {
    emisores[id] = std::make_shared<EmisorFalso>();
    canales->abrir(id, emisores[id]);
  }
  // As the main window's page, unless another window's label is given.
  Respuesta llamar(const std::string& nombre, Json args = Json::object(), std::string ventana = "main") {
    // Turns the answer into a return value, whichever thread gives it. The promise takes a single
    // value, so a command that answered twice would throw here.
    std::promise<Respuesta> p;
    auto f = p.get_future();
    despachar_comando(tabla, Llamada{nombre, std::move(args), nullptr, canales, std::move(ventana)},
                      Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), ap.app);
    return f.get();
  }
  Respuesta iniciar(Json pedido, const std::string& canal = "a") {
    // The prefix marks the argument as a channel; a bare "a" is refused as invalid arguments.
    return llamar("pantalla_iniciar", Json{{"pedido", std::move(pedido)}, {"canal", "__CHANNEL__:" + canal}});
  }
  // The id is passed as JSON so that a test can send null as well as a string. The defaults lead
  // to quality 80 and an interval of 33,333 µs.
  static Json pedido(std::string tipo, Json id, std::uint32_t alto = 1080, std::uint32_t fps = 30) {
    return Json{{"tipo", std::move(tipo)}, {"id", std::move(id)}, {"altoMax", alto}, {"fps", fps}};
  }
};

// Flattens an answer for comparison: an error gets the prefix "error: ", a JSON string loses its
// quotes, and anything else is dumped, so an empty answer reads "null".
std::string texto(const Respuesta& r) {
  if (auto* e = std::get_if<Error>(&r)) return "error: " + e->texto;
  return std::get<Json>(r).is_string() ? std::get<Json>(r).get<std::string>() : volcar(std::get<Json>(r));
}

// Heights are held to 360..1080 and rates to 5..60. Quality is 74 below 720, 78 from 720 and 80
// from 1080. A request for 1440 at 15 thus gives 1080, 15 and 80, while 719 and 720 sit on either
// side of a step.
TEST(CompartirVivo, ProfileClampsAndQualityFollowsTheRequestedHeight) {
  struct Caso {
    std::uint32_t alto, fps, sale_alto, sale_fps, calidad;
  } casos[] = {
      {200, 100, 360, 60, 74},  {719, 2, 719, 5, 74},     {720, 30, 720, 30, 78},
      {1079, 60, 1079, 60, 78}, {1080, 30, 1080, 30, 80}, {1440, 15, 1080, 15, 80},
  };
  for (auto c : casos) {
    PerfilCompartir p(c.alto, c.fps);
    EXPECT_EQ(p.altoMax.load(), c.sale_alto) << c.alto;
    EXPECT_EQ(p.fps.load(), c.sale_fps) << c.fps;
    EXPECT_EQ(p.calidad.load(), c.calidad) << c.alto;
  }
}

// Unknown keys are ignored and a missing id counts as null, but the height and the type are
// required. The array form must have exactly four values in order. Values are not converted: the
// number 42 as id, "30" as rate and a height of -1 are all refused.
TEST(CompartirVivo, RequestDecodesFromAnObjectOrFourValues) {
  struct Caso {
    Json entrada;
    bool vale;
    std::optional<std::string> id;
  } casos[] = {
      {Json{{"tipo", "ventana"}, {"id", "42"}, {"altoMax", 720}, {"fps", 30}, {"otro", true}}, true, "42"},
      {Json{{"tipo", "monitor"}, {"id", nullptr}, {"altoMax", 720}, {"fps", 30}}, true, std::nullopt},
      {Json{{"tipo", "monitor"}, {"altoMax", 720}, {"fps", 30}}, true, std::nullopt},
      {Json::array({"ventana", "42", 720, 30}), true, "42"},
      {Json::array({"monitor", nullptr, 720, 30}), true, std::nullopt},
      {Json::array({"monitor", nullptr, 720}), false, {}},
      {Json::array({"monitor", nullptr, 720, 30, 1}), false, {}},
      {Json{{"tipo", "monitor"}, {"fps", 30}}, false, {}},
      {Json{{"id", "1"}, {"altoMax", 720}, {"fps", 30}}, false, {}},
      {Json{{"tipo", "ventana"}, {"id", 42}, {"altoMax", 720}, {"fps", 30}}, false, {}},
      {Json{{"tipo", "ventana"}, {"id", "1"}, {"altoMax", -1}, {"fps", 30}}, false, {}},
      {Json{{"tipo", "ventana"}, {"id", "1"}, {"altoMax", 720}, {"fps", "30"}}, false, {}},
      {Json("ventana"), false, {}},
  };
  for (auto& c : casos) {
    auto r = decodificar<Pedido>(c.entrada);
    ASSERT_EQ(r.has_value(), c.vale) << volcar(c.entrada);
    if (!r) continue;
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->altoMax, 720u);
    EXPECT_EQ(r->fps, 30u);
  }
}

TEST(CompartirVivo, PacingHoldsTheRateOnAverage) {
  // Intervals are whole microseconds, rounded down: 1,000,000 / 60 gives 16,666. A rate of 0 is
  // treated as 1, and a profile clamps first, so 100 fps also gives 16,666.
  EXPECT_EQ(intervalo_cuadros(60), 16'666us);
  EXPECT_EQ(intervalo_cuadros(30), 33'333us);
  EXPECT_EQ(intervalo_cuadros(5), 200'000us);
  EXPECT_EQ(intervalo_cuadros(1), 1s);
  EXPECT_EQ(intervalo_cuadros(0), 1s);
  EXPECT_EQ(PerfilCompartir(720, 30).intervalo.load(), 33'333);
  EXPECT_EQ(PerfilCompartir(720, 100).intervalo.load(), 16'666);

  // In the first case the interval is 33.3 ms. The frame at 16.7 passes because it is just over
  // half an interval after the first. The one at 33.4 comes equally long after that but is
  // dropped, since the average has to hold, and 50.1 passes again. Half an interval is thus a
  // lower bound between frames, not the rate.
  struct Caso {
    const char* nombre;
    std::uint32_t fps;
    std::vector<double> ms; // when each frame comes
    std::vector<int> pasan;
  } casos[] = {
      {"a 60 Hz source at 30", 30, {0, 16.7, 33.4, 50.1, 66.8, 83.5, 100.2}, {0, 1, 3, 5}},
      {"a 120 Hz source at 60", 60, {0, 8.35, 16.7, 25.05, 33.4, 41.75}, {0, 1, 3, 5}},
      // A frame 3 ms early or late is the source's jitter, not a faster source: none is lost.
      {"a jittery 60 Hz source at 60", 60, {0, 13.7, 36.4, 47.1, 70.8, 80.3, 100}, {0, 1, 2, 3, 4, 5, 6}},
      {"a 60 Hz source at 60", 60, {0, 16.7, 33.4, 50.1}, {0, 1, 2, 3}},
      // After a pause the frames do not bunch up: half an interval at least between two.
      {"a pause, then a burst", 60, {0, 500, 501, 505, 509, 517, 526}, {0, 1, 4, 6}},
      {"below 2 fps, one a second", 1, {0, 500, 1000, 1500, 2000}, {0, 1, 3}},
  };
  for (auto& c : casos) {
    Ritmo ritmo;
    std::vector<int> pasan;
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    for (std::size_t i = 0; i < c.ms.size(); ++i)
      if (ritmo.pasa(t0 + std::chrono::microseconds(static_cast<std::int64_t>(c.ms[i] * 1000)), c.fps))
        pasan.push_back(static_cast<int>(i));
    EXPECT_EQ(pasan, c.pasan) << c.nombre;
  }

  // Over a long run: a source at the rate keeps its rate, a faster one never gets more than fps + 1 in any second.
  for (std::uint32_t fps : {5u, 30u, 60u}) {
    for (int hz : {static_cast<int>(fps), 120}) {
      Ritmo ritmo;
      std::vector<std::int64_t> pasados; // µs
      // The jitter is the same on every run and repeats every seven frames: -3, -1, 1, 3, -2, 0
      // and 2 ms. Even at 120 Hz, with 8.3 ms between frames, the times keep rising. The first is
      // -3 ms, which the base of 100 s keeps above the clock's zero.
      for (int i = 0; i < hz * 10; ++i) {
        // Up to 3 ms of jitter either way.
        const std::int64_t t = 1'000'000LL * i / hz + ((i * 7919) % 7 - 3) * 1000;
        if (ritmo.pasa(std::chrono::steady_clock::time_point(100s + std::chrono::microseconds(t)), fps))
          pasados.push_back(t);
      }
      if (hz == static_cast<int>(fps)) {
        EXPECT_EQ(pasados.size(), static_cast<std::size_t>(hz * 10)) << fps << " fps from " << hz << " Hz";
      }
      // A sliding window: j is the oldest passed frame less than a second before frame i, so i - j
      // + 1 frames lie in that second.
      for (std::size_t i = 0, j = 0; i < pasados.size(); ++i) {
        while (pasados[i] - pasados[j] >= 1'000'000) ++j;
        // The extra one comes from jitter. At 5 Hz, frame 2 comes at 401 ms and frame 7 at 1397
        // ms, only 996 ms apart, so six frames fall within one second although none is too many.
        EXPECT_LE(i - j + 1, fps + 1) << fps << " fps from " << hz << " Hz, the second up to " << pasados[i];
      }
    }
  }
}

// Monitors are chosen by a number counted from 1, with a plus sign allowed. Text that is no number
// is invalid, while 0 or 3 is merely not found. A type other than the known ones is read as a
// window. Each start replaces the share of the round before.
TEST(CompartirVivo, SourcesResolveOrAnswerTheirText) {
  Banco b;
  struct Caso {
    Json pedido;
    std::string respuesta;
  } casos[] = {
      {Banco::pedido("monitor", nullptr), "Monitor 1"},
      {Json{{"tipo", "monitor"}, {"altoMax", 720}, {"fps", 30}}, "Monitor 1"},
      {Banco::pedido("monitor", "+2"), "Monitor 2"},
      {Banco::pedido("monitor", "0"), "error: No se encontró ese monitor"},
      {Banco::pedido("monitor", "3"), "error: No se encontró ese monitor"},
      {Banco::pedido("monitor", "1x"), "error: Monitor inválido"},
      {Banco::pedido("monitor", ""), "error: Monitor inválido"},
      {Banco::pedido("ventana", nullptr), "error: Falta la ventana"},
      {Json{{"tipo", "ventana"}, {"altoMax", 720}, {"fps", 30}}, "error: Falta la ventana"},
      {Banco::pedido("ventana", "abc"), "error: Ventana inválida"},
      {Banco::pedido("ventana", "10"), "Editor"},
      {Banco::pedido("otra", "+10"), "Editor"},
      {Banco::pedido("ventana", "12"), "Minimizada"},
      {Banco::pedido("ventana", "99"), "error: Esa ventana ya no está abierta"},
      {Banco::pedido("ventana", "11"), "error: Esa ventana ya no está abierta"},
      {Banco::pedido("ventana", "13"), "error: Esa ventana ya no está abierta"},
      // Left out of the list, yet the launcher's own window is shared when asked for by id.
      {Banco::pedido("ventana", "14"), "Velquora"},
      {Banco::pedido("juego", nullptr), "error: No hay ningún juego abierto desde Velquora (o está minimizado)."},
  };
  for (auto& c : casos) {
    b.abrir_canal("a");
    EXPECT_EQ(texto(b.iniciar(c.pedido)), c.respuesta) << volcar(c.pedido);
  }
  // Only requests that resolved reached grabar(), so the indexes skip the errors: 0 and 1 are
  // monitor 1, 2 is "+2" and 3 is window 10.
  std::lock_guard g(b.fuentes.m);
  ASSERT_FALSE(b.fuentes.origenes.empty());
  EXPECT_EQ(b.fuentes.origenes[0].monitor, 1u);
  EXPECT_EQ(b.fuentes.origenes[2].tipo, plataforma::OrigenCaptura::Tipo::Monitor);
  EXPECT_EQ(b.fuentes.origenes[2].monitor, 2u);
  EXPECT_EQ(b.fuentes.origenes[3].tipo, plataforma::OrigenCaptura::Tipo::Ventana);
  EXPECT_EQ(b.fuentes.origenes[3].ventana, 10u);
  // The capture reads at the profile's rate, never faster.
  for (auto& o : b.fuentes.opciones) {
    EXPECT_TRUE(o.cursor);
    ASSERT_NE(o.intervalo_vivo, nullptr);
    EXPECT_EQ(o.intervalo_vivo->load(), 33'333);
  }
}

TEST(CompartirVivo, TheGameIsTheFirstListedWindowOfARunningGame) {
  Banco b;
  // A real process whose program lies in a game's folder owns the window.
  const auto carpeta = b.carpeta / "Juego";
  fs::create_directories(carpeta);
  // A copy of the program, not a link to it, so that the running process's own path lies inside
  // the folder. The argument keeps it alive for 60 seconds.
  fs::copy_file("/bin/sleep", carpeta / "juego");
  prueba::Hijo juego({(carpeta / "juego").string(), "60"});
  ASSERT_GT(juego.pid(), 0);
  b.ap.app.estado<CarpetasJuegos>()->insertar("g", carpeta);
  auto v = b.fuentes.ventanas_[10];
  // No other window has this pid, so the match can come only from the process and its folder.
  v.id = 20, v.pid = static_cast<std::uint32_t>(juego.pid()), v.titulo = "El juego";
  b.fuentes.ventanas_[20] = v;
  EXPECT_EQ(texto(b.iniciar(Banco::pedido("juego", nullptr))), "El juego");

  // Minimised, it is not offered: the same text as with none running.
  b.fuentes.ventanas_[20].visible = false, b.fuentes.ventanas_[20].minimizada = true;
  b.abrir_canal("a");
  // Differs from asking by id: window 12 is minimised too and can still be shared.
  EXPECT_EQ(texto(b.iniciar(Banco::pedido("juego", nullptr))),
            "error: No hay ningún juego abierto desde Velquora (o está minimizado).");
}

TEST(CompartirVivo, CaptureAndChannelFailures) {
  Banco b;
  // The same cause is reported with a different opening for a window and for a screen.
  b.fuentes.fallo_grabar = "la ventana no se puede capturar";
  EXPECT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))),
            "error: No se pudo capturar la ventana: la ventana no se puede capturar");
  b.abrir_canal("a");
  EXPECT_EQ(texto(b.iniciar(Banco::pedido("monitor", "1"))),
            "error: No se pudo capturar la pantalla: la ventana no se puede capturar");
  b.fuentes.fallo_grabar.reset();

  // A running share is not touched by a request whose channel is not the calling page's.
  b.abrir_canal("a");
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  // This channel was never opened by the page. The next request names an open one but lacks the
  // prefix. Both have to be refused before the running share is ended, which the frame that still
  // arrives on "a" shows.
  auto r = b.iniciar(Banco::pedido("ventana", "10"), "ajeno");
  EXPECT_NE(texto(r).find("invalid args"), std::string::npos) << texto(r);
  r = b.llamar("pantalla_iniciar", Json{{"pedido", Banco::pedido("ventana", "10")}, {"canal", "a"}});
  EXPECT_NE(texto(r).find("invalid args"), std::string::npos) << texto(r);
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  EXPECT_TRUE(b.emisores["a"]->esperar_cuadros(1));
  EXPECT_EQ(b.emisores["a"]->fines(), 0);
}

// The overlay's page (or a call from no page) never reaches the screen: no list, no preview, no share, and the
// running share is neither changed nor stopped.
TEST(CompartirVivo, OnlyTheMainWindowReachesTheScreen) {
  Banco b;
  // Adds the list and the preview to the same table, so all five commands exist and are refused
  // because of the caller.
  registrar_fuentes_compartir(b.tabla, b.fuentes);
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  const Json llamadas[][2] = {
      {"pantalla_fuentes", Json::object()},
      {"pantalla_vista", Json{{"tipo", "ventana"}, {"id", "10"}}},
      {"pantalla_iniciar", Json{{"pedido", Banco::pedido("ventana", "10")}, {"canal", "__CHANNEL__:b"}}},
      {"pantalla_perfil", Json{{"altoMax", 360}, {"fps", 60}}},
      {"pantalla_detener", Json::object()},
  };
  for (const std::string ventana : {"overlay", ""}) {
    for (const auto& [nombre, args] : llamadas) {
      const auto r = b.llamar(nombre.get<std::string>(), args, ventana);
      EXPECT_EQ(prueba::clase_de(r), Clase::NoPermitido) << nombre << " from '" << ventana << "'";
    }
  }
  {
    std::lock_guard g(b.fuentes.m);
    // A single capture means that no second share started, and the unchanged interval means that
    // the refused 60 fps, which would give 16,666, did not get through.
    EXPECT_EQ(b.fuentes.capturas.size(), 1u);
    EXPECT_EQ(b.fuentes.opciones.back().intervalo_vivo->load(), 33'333);
  }
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  EXPECT_TRUE(b.emisores["a"]->esperar_cuadros(1));
  EXPECT_EQ(b.emisores["a"]->fines(), 0);
  EXPECT_TRUE(b.emisores["b"]->mensajes().empty());
  // The main window's page stops it.
  EXPECT_EQ(texto(b.llamar("pantalla_detener")), "null");
  EXPECT_TRUE(b.emisores["a"]->esperar_fin());
}

TEST(CompartirVivo, FramesAreNumberedLittleEndianJpegs) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto& captura = b.fuentes.ultima();
  // Waits for each message before the next frame, because two workers could otherwise deliver them
  // in a different order.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(captura.cuadros(1));
    ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(i));
  }
  auto mensajes = b.emisores["a"]->mensajes();
  ASSERT_EQ(mensajes.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    auto& m = mensajes[i];
    // A message is the frame's number in four bytes, lowest first, followed by the JPEG, which
    // opens with FF D8 and closes with FF D9.
    EXPECT_EQ(numero_de(m), i + 1);
    EXPECT_EQ((std::vector<std::uint8_t>{m[0], m[1], m[2], m[3]}),
              (std::vector<std::uint8_t>{std::uint8_t(i + 1), 0, 0, 0}));
    ASSERT_GE(m.size(), 8u);
    EXPECT_EQ(m[4], 0xFF);
    EXPECT_EQ(m[5], 0xD8);
    EXPECT_EQ(m[m.size() - 2], 0xFF);
    EXPECT_EQ(m[m.size() - 1], 0xD9);
  }
  // The rows were packed out of the capture's padded pitch: the picture is the source's own.
  auto esperado = [] {
    std::vector<std::uint8_t> p(64 * 36 * 4);
    for (std::uint32_t y = 0; y < 36; ++y)
      for (std::uint32_t x = 0; x < 64 * 4; ++x) p[y * 64 * 4 + x] = static_cast<std::uint8_t>(y + x);
    return jpeg_de(p, 64, 36);
  }();
  // The capture gave 36 rows of 288 bytes. Packing leaves 36 of 256, and one padding byte left in
  // would shift the picture and change the JPEG.
  EXPECT_EQ(std::string(mensajes[0].begin() + 4, mensajes[0].end()), esperado);
}

TEST(CompartirVivo, TheCounterWrapsAfterTheLastNumber) {
  // The initial value is the last number taken as used: the first frame gets 4294967295, and the
  // 32-bit counter then goes on with 0.
  Banco b([](PiezasCompartir& p) { p.contador_inicial = 4294967294u; });
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
    ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(i));
  }
  EXPECT_EQ(b.emisores["a"]->numeros(), (std::vector<std::uint32_t>{4294967295u, 0, 1}));
}

TEST(CompartirVivo, WithBothWorkersBusyAndTwoWaitingAFrameIsDropped) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto& captura = b.fuentes.ultima();
  b.codificador.cerrar();
  // 1 and 2 held by the workers, 3 and 4 waiting, 5 finds no room.
  ASSERT_TRUE(captura.cuadros(2));
  // Makes sure both workers have taken their frames before more arrive. Otherwise frames 1 and 2
  // could still occupy the two waiting places and others would be dropped.
  ASSERT_TRUE(b.codificador.esperar_dentro(2));
  ASSERT_TRUE(captura.cuadros(3));
  b.codificador.abrir();
  // Waits until the backlog is sent, so that frame 6 finds room. Frame 5 used up its number when
  // it was dropped, which is why the list goes from 4 to 6.
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(4));
  ASSERT_TRUE(captura.cuadros(1));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(5));
  auto numeros = b.emisores["a"]->numeros();
  std::ranges::sort(numeros);
  EXPECT_EQ(numeros, (std::vector<std::uint32_t>{1, 2, 3, 4, 6}));
}

TEST(CompartirVivo, ASlowEncoderMakesGapsNeverRepeats) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto& captura = b.fuentes.ultima();
  std::set<std::uint32_t> esperados;
  for (std::uint32_t ronda = 0; ronda < 5; ++ronda) {
    // Each round: two frames held by the encoder, two waiting, two dropped.
    b.codificador.cerrar();
    ASSERT_TRUE(captura.cuadros(2));
    ASSERT_TRUE(b.codificador.esperar_dentro(2));
    ASSERT_TRUE(captura.cuadros(4));
    b.codificador.abrir();
    // Every round uses six numbers and delivers the first four: the second round sends 7 to 10 and
    // loses 11 and 12.
    for (std::uint32_t n = 1; n <= 4; ++n) esperados.insert(ronda * 6 + n);
    ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(esperados.size()));
  }
  auto numeros = b.emisores["a"]->numeros();
  // The size together with the set rules out repeats, which the set alone would hide.
  EXPECT_EQ(numeros.size(), esperados.size());
  EXPECT_EQ(std::set<std::uint32_t>(numeros.begin(), numeros.end()), esperados);
}

TEST(CompartirVivo, StoppingAStaticSourceEndsTheStreamOnceWithoutAFrame) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(1));
  // The window draws nothing more: the capture must not wait for a frame to end.
  EXPECT_EQ(texto(b.llamar("pantalla_detener")), "null");
  EXPECT_TRUE(b.emisores["a"]->esperar_fin());
  EXPECT_TRUE(esperar([&] { return b.fuentes.ultima().terminada(); }));
  EXPECT_TRUE(b.compartir->vivas->esperar(kLimite));
  // Stopping with nothing running gives the same answer and sends no second end.
  EXPECT_EQ(texto(b.llamar("pantalla_detener")), "null");
  EXPECT_EQ(b.emisores["a"]->fines(), 1);
  EXPECT_EQ(b.emisores["a"]->tras_fin(), 0);
  // The end of the stream is an empty message, without even a number, and it comes last.
  EXPECT_EQ(b.emisores["a"]->mensajes().back().size(), 0u);
}

TEST(CompartirVivo, AClosedWindowEndsTheShare) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  ASSERT_TRUE(b.fuentes.ultima().cuadros(2));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(2));
  // The end starts at the source here: no command is sent, yet the page gets its end message and
  // the share is released.
  b.fuentes.ultima().cerrar();
  EXPECT_TRUE(b.emisores["a"]->esperar_fin());
  EXPECT_TRUE(b.compartir->vivas->esperar(kLimite));
  EXPECT_EQ(b.emisores["a"]->fines(), 1);
  EXPECT_EQ(b.emisores["a"]->tras_fin(), 0);
}

TEST(CompartirVivo, AFrameItsPixelsDoNotCoverEndsTheShare) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto& captura = b.fuentes.ultima();
  ASSERT_TRUE(captura.cuadros(1));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(1));
  // Rows closer together than a row is long.
  captura.tamano(64, 36, 64 * 4 - 4);
  ASSERT_TRUE(captura.cuadros(1));
  EXPECT_TRUE(esperar([&] { return captura.terminada(); }));
  EXPECT_TRUE(b.emisores["a"]->esperar_fin());
  EXPECT_TRUE(b.compartir->vivas->esperar(kLimite));
  EXPECT_EQ(b.emisores["a"]->numeros(), std::vector<std::uint32_t>{1});
  // Frame 1 and the empty end message; the bad frame left nothing.
  EXPECT_EQ(b.emisores["a"]->mensajes().size(), 2u);
  EXPECT_EQ(b.emisores["a"]->fines(), 1);
  EXPECT_EQ(b.emisores["a"]->tras_fin(), 0);
}

TEST(CompartirVivo, QuittingWaitsNoLongerThanItsLimitForABusyEncoder) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  b.codificador.cerrar();
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(b.codificador.esperar_dentro(1));
  // The encoder stays held until this returns: a wait for the share itself would never end.
  terminar_compartir(*b.compartir, 200ms);
  {
    std::lock_guard g(b.compartir->mutex);
    // The session leaves the shared state at once, even though its worker is still inside the
    // encoder.
    EXPECT_FALSE(b.compartir->sesion.has_value());
  }
  // A limit of zero just asks: the share is still alive, so its end has not been sent either. Both
  // follow once the encoder lets the worker go.
  EXPECT_FALSE(b.compartir->vivas->esperar(0ms));
  EXPECT_EQ(b.emisores["a"]->fines(), 0);
  b.codificador.abrir();
  EXPECT_TRUE(b.emisores["a"]->esperar_fin());
  EXPECT_TRUE(b.compartir->vivas->esperar(kLimite));
  EXPECT_TRUE(esperar([&] { return b.fuentes.ultima().terminada(); }));
  EXPECT_EQ(b.emisores["a"]->fines(), 1);
  EXPECT_EQ(b.emisores["a"]->tras_fin(), 0);
}

TEST(CompartirVivo, ARestartEndsTheOldStreamAndNumbersTheNewFromOne) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto& vieja = b.fuentes.ultima();
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(vieja.cuadros(1));
    ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(i));
  }
  // Starting again ends the running share first, even when the new one is for another source and
  // another channel.
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("monitor", "2"), "b")), "Monitor 2");
  EXPECT_TRUE(b.emisores["a"]->esperar_fin());
  auto& nueva = b.fuentes.ultima();
  ASSERT_NE(&vieja, &nueva);
  ASSERT_TRUE(nueva.cuadros(1));
  ASSERT_TRUE(b.emisores["b"]->esperar_cuadros(1));
  // The count belongs to the share, not to the page or the command, so the new stream does not go
  // on from 3.
  EXPECT_EQ(b.emisores["b"]->numeros(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(b.emisores["b"]->fines(), 0);

  // Stop, then start again on a third channel: the stopped one ends, the new one streams.
  EXPECT_EQ(texto(b.llamar("pantalla_detener")), "null");
  EXPECT_TRUE(b.emisores["b"]->esperar_fin());
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "12"), "c")), "Minimizada");
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(b.emisores["c"]->esperar_cuadros(1));
  EXPECT_EQ(b.emisores["c"]->numeros(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(b.emisores["a"]->fines() + b.emisores["b"]->fines(), 2);
  EXPECT_EQ(b.emisores["a"]->tras_fin() + b.emisores["b"]->tras_fin(), 0);
}

TEST(CompartirVivo, APageGoneEndsTheShareAPageBehindLosesFrames) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto& emisor = *b.emisores["a"];
  // Sets the result of the next send. This class of failure costs one frame, while another
  // failure, as further down, ends the share.
  emisor.responder({fallo(Clase::Espera, "behind")});
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  // Waits for calls, not frames, because a refused send does not count as a received frame.
  ASSERT_TRUE(emisor.esperar_llamadas(1));
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(emisor.esperar_cuadros(1));
  // The lost frame had already used number 1.
  EXPECT_EQ(emisor.numeros(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(emisor.fines(), 0);

  emisor.responder({fallo("gone")});
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  EXPECT_TRUE(emisor.esperar_fin());
  EXPECT_TRUE(esperar([&] { return b.fuentes.ultima().terminada(); }));
  EXPECT_EQ(emisor.numeros(), std::vector<std::uint32_t>{2});
}

TEST(CompartirVivo, AProfileChangeReachesTheNextFrames) {
  Banco b;
  // With no share running the change is accepted and has no effect: the share started next asks
  // the encoder for its own 1080, not 720.
  EXPECT_EQ(texto(b.llamar("pantalla_perfil", Json{{"altoMax", 720}, {"fps", 30}})), "null");
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10", 1080, 30))), "Editor");
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(1));
  EXPECT_EQ(texto(b.llamar("pantalla_perfil", Json{{"altoMax", 500}, {"fps", 15}})), "null");
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(2));
  std::lock_guard g(b.codificador.m);
  // A height of 500 lies within the limits and is passed on as it is, with the quality of heights
  // below 720.
  EXPECT_EQ(b.codificador.pedidos, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1080, 80}, {500, 74}}));
}

TEST(CompartirVivo, TheProfilePacesTheShare) {
  // A source drawing every 16.7 ms.
  Banco b([](PiezasCompartir& p) {
    p.reloj = [t = std::make_shared<std::atomic<int>>(0)](std::int64_t) {
      return std::chrono::steady_clock::time_point(16'700us * ++*t);
    };
  });
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10", 1080, 30))), "Editor");
  auto& captura = b.fuentes.ultima();
  // Reads the value handed to the capture when it started, so a change seen here has reached the
  // running capture without a new one being opened.
  const auto intervalo = [&] {
    std::lock_guard g(b.fuentes.m);
    return b.fuentes.opciones.back().intervalo_vivo->load();
  };
  // At 30 fps every second frame passes (the second one too, half an interval after the first); frames dropped
  // by the pacing use no number.
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(captura.cuadros(1));
    if (i % 2 == 0) {
      ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(i / 2 + 1));
    }
  }
  EXPECT_EQ(intervalo(), 33'333);
  EXPECT_EQ(texto(b.llamar("pantalla_perfil", Json{{"altoMax", 1080}, {"fps", 60}})), "null");
  // The capture reads faster from its next frame on.
  EXPECT_EQ(intervalo(), 16'666);
  // The first loop passed frames 0, 1, 3 and 5, so the first wait, for 4, can already be met by
  // them. These four add three more, which makes 7, because the frame passed just before the
  // change was ahead of its schedule.
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(captura.cuadros(1));
    ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(4 + i));
  }
  auto numeros = b.emisores["a"]->numeros();
  std::ranges::sort(numeros);
  EXPECT_EQ(numeros, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// Paced by the frames' own capture stamps, not by when they reach the handler: a frame that comes late keeps
// its place in the schedule the capture read it by.
TEST(CompartirVivo, TheCaptureStampsPaceTheShare) {
  // Puts back the clock the pieces have by default, in place of Banco's counter, which ignores the
  // stamps.
  Banco b([](PiezasCompartir& p) { p.reloj = PiezasCompartir{}.reloj; });
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10", 1080, 30))), "Editor");
  auto& captura = b.fuentes.ultima();
  // A 60 Hz source, its frames handed over as fast as the workers take them: stamps 16.7 ms apart in 100 ns
  // units. Frames 0, 1, 3 and 5 pass, though all come within a few milliseconds.
  std::size_t pasados = 0;
  for (std::int64_t i = 0; i < 6; ++i) {
    // Set before the frame is asked for. A step of 167,000 units of 100 ns is 16.7 ms, so frame 5
    // is stamped 83.5 ms after frame 0.
    captura.sellar(5'000'000'000 + i * 167'000);
    ASSERT_TRUE(captura.cuadros(1));
    if (i == 0 || i % 2 == 1) {
      ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(++pasados)) << "frame " << i;
    }
  }
  auto numeros = b.emisores["a"]->numeros();
  std::ranges::sort(numeros);
  EXPECT_EQ(numeros, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(CompartirVivo, AnEncodingFailureSkipsTheFrame) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  {
    std::lock_guard g(b.codificador.m);
    b.codificador.fallar = true;
  }
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  // The failure flag is read on the worker, some time after the frame was handed over. Clearing it
  // before that call has returned could let frame 1 succeed.
  ASSERT_TRUE(esperar([&] {
    std::lock_guard g(b.codificador.m);
    return b.codificador.pedidos.size() == 1 && b.codificador.dentro == 0;
  }));
  {
    std::lock_guard g(b.codificador.m);
    b.codificador.fallar = false;
  }
  ASSERT_TRUE(b.fuentes.ultima().cuadros(1));
  ASSERT_TRUE(b.emisores["a"]->esperar_cuadros(1));
  // The failed frame keeps its number, so the page sees a gap, and the share goes on.
  EXPECT_EQ(b.emisores["a"]->numeros(), std::vector<std::uint32_t>{2});
}

TEST(CompartirVivo, AWorkerThatCannotStartLeavesNothingStreaming) {
  // The first worker failing leaves the cleanup to the command; the second, to the first.
  for (const int falla : {1, 2}) {
    SCOPED_TRACE(falla);
    Banco b([falla](PiezasCompartir& p) {
      // The attempts are counted across calls, so exactly one thread creation fails. The counter
      // is shared because the function may be copied.
      p.crear_hilo =
          [falla, intentos = std::make_shared<std::atomic<int>>(0)](std::function<void()> f) -> Resultado<std::thread> {
        if (++*intentos == falla) return fallo_so(EAGAIN);
        return hilo_nuevo(std::move(f));
      };
    });
    EXPECT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "error: " + texto_error_so(EAGAIN));
    {
      std::lock_guard g(b.compartir->mutex);
      EXPECT_FALSE(b.compartir->sesion.has_value());
    }
    EXPECT_TRUE(b.compartir->vivas->esperar(kLimite));
    // Checked without polling: once no share is alive, its capture has already ended. The capture
    // exists at all because it is opened before the workers are started.
    EXPECT_TRUE(b.fuentes.ultima().terminada());
    // The page hears of it from the answer alone.
    EXPECT_TRUE(b.emisores["a"]->mensajes().empty());
  }
}

TEST(CompartirVivo, WorkerThreadsCarryTheirNames) {
  Banco b;
  ASSERT_EQ(texto(b.iniciar(Banco::pedido("ventana", "10"))), "Editor");
  auto nombres = [] {
    std::multiset<std::string> n;
    // Linux keeps one folder here for each thread of the process, with the thread's name in
    // "comm". Names are limited to 15 characters, which "pantalla-jpeg-0" fills exactly. A thread
    // that ends during the walk yields an empty name.
    for (auto& e : fs::directory_iterator("/proc/self/task")) {
      std::ifstream f(e.path() / "comm");
      std::string s;
      std::getline(f, s);
      n.insert(s);
    }
    return n;
  };
  // Polled because a thread can be listed before it has taken its name. After the stop it can
  // likewise stay listed for a moment.
  EXPECT_TRUE(
      esperar([&] { return nombres().count("pantalla-jpeg-0") == 1 && nombres().count("pantalla-jpeg-1") == 1; }));
  EXPECT_EQ(texto(b.llamar("pantalla_detener")), "null");
  EXPECT_TRUE(b.compartir->vivas->esperar(kLimite));
  EXPECT_TRUE(
      esperar([&] { return nombres().count("pantalla-jpeg-0") == 0 && nombres().count("pantalla-jpeg-1") == 0; }));
}

} // namespace
