// The replay buffer on a window of the test game, with the real capture and encoder, for
// bench/grabacion.sh: the process's CPU over the run, frames left out by the encoder and numbers missing
// from what was captured, the longest gap between frames at a segment switch, and the time from a save
// request to the joined clip. The segments saved are linked into <carpeta>/guardados so the script can
// join them again with ffmpeg. Given a process, its tree's sound is recorded too, as a game's is.
//
//   bench_grabacion <pantalla> <ventana> <segundos> <carpeta> [pid del sonido]       prints one JSON line
#include "medios/audio_juego.h"
#include "medios/grabador.h"
#include "medios/tramos.h"
#include "juego/cuadros_numerados.h"

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> total_descartados{0};

// The real encoder, counting what it left out.
class Contado : public Codificador {
public:
  explicit Contado(std::unique_ptr<Codificador> real) : real_(std::move(real)) {}
  ~Contado() override { total_descartados += real_->descartados(); }
  Hecho enviar_cuadro(const CuadroGrabado& c) override { return real_->enviar_cuadro(c); }
  Hecho enviar_audio(std::span<const std::uint8_t> pcm) override { return real_->enviar_audio(pcm); }
  Hecho finalizar() override { return real_->finalizar(); }
  std::uint64_t descartados() const override { return real_->descartados(); }

private:
  std::unique_ptr<Codificador> real_;
};

class Guardado : public AcabadoClips {
public:
  explicit Guardado(fs::path carpeta) : carpeta_(std::move(carpeta)) {}
  void clip(Grabador&, Tramo) override {}
  void ultimos_30s(Grabador&, const ColaTramos& cola) override {
    std::vector<fs::path> rutas;
    for (const auto& t : cola) rutas.push_back(t.ruta);
    auto r = medios::unir_tramos(rutas, carpeta_ / "guardado.mp4");
    const auto fin = std::chrono::steady_clock::now();
    fs::create_directories(carpeta_ / "guardados");
    for (const auto& ruta : rutas) fs::create_hard_link(ruta, carpeta_ / "guardados" / ruta.filename());
    std::lock_guard b(mutex);
    ok = r.has_value();
    if (!r) std::cerr << "save: " << r.error().texto << "\n";
    terminado = fin;
    listo.notify_all();
  }
  std::mutex mutex;
  std::condition_variable listo;
  std::optional<std::chrono::steady_clock::time_point> terminado;
  bool ok = false;

private:
  fs::path carpeta_;
};

// What the capture delivered; read once the capture has ended.
struct Medidas {
  std::uint64_t cuadros = 0, faltan = 0;
  double salto_max_ms = 0, salto_cambio_ms = 0;
  // How long the recorder held the capture at each segment switch.
  std::vector<double> cambios_ms;
};

// Sits between the capture and the recorder.
class Medidor : public plataforma::ReceptorCuadros {
public:
  Medidor(std::unique_ptr<Grabador> g, Medidas& m) : g_(std::move(g)), m_(m) {}
  void al_cuadro(const CuadroGrabado& c, std::atomic<bool>& alto) override {
    const auto numero = prueba::cuadros::leer(static_cast<int>(c.ancho), static_cast<int>(c.alto), [&](int x, int y) {
      return prueba::cuadros::luz_bgra(c.pixeles.data() + std::size_t(y) * c.paso + std::size_t(x) * 4);
    });
    if (numero && ultimo_ && *numero > *ultimo_ + 1) m_.faltan += *numero - *ultimo_ - 1;
    if (numero) ultimo_ = numero;
    if (tiempo_ > 0) {
      const double hueco = double(c.tiempo - tiempo_) / 1e4;
      m_.salto_max_ms = std::max(m_.salto_max_ms, hueco);
      if (tras_cambio_) m_.salto_cambio_ms = std::max(m_.salto_cambio_ms, hueco);
    }
    tiempo_ = c.tiempo;
    ++m_.cuadros;
    const auto tramo = g_->numero_tramo();
    const auto antes = std::chrono::steady_clock::now();
    g_->al_cuadro(c, alto);
    // A save moves the number on by two and holds the capture for the join: not a switch.
    tras_cambio_ = g_->numero_tramo() == tramo + 1;
    if (tras_cambio_)
      m_.cambios_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - antes).count());
  }
  void al_cerrar(std::atomic<bool>& alto) override { g_->al_cerrar(alto); }
  void al_reposo(std::atomic<bool>& alto) override { g_->al_reposo(alto); }
  void al_detenida() override { g_->al_detenida(); }

private:
  std::unique_ptr<Grabador> g_;
  Medidas& m_;
  std::optional<std::uint32_t> ultimo_;
  std::int64_t tiempo_ = 0;
  bool tras_cambio_ = false;
};

class Sonido final : public FuenteAudio {
public:
  explicit Sonido(std::unique_ptr<medios::AudioJuego> a) : a_(std::move(a)) {}
  std::vector<std::uint8_t> tomar() override { return medios::audio_juego_tomar(*a_); }

private:
  std::unique_ptr<medios::AudioJuego> a_;
};

double cpu_s() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::cerr << "uso: bench_grabacion <pantalla> <ventana> <segundos> <carpeta> [pid del sonido]\n";
    return 2;
  }
  const fs::path carpeta = argv[4];
  fs::create_directories(carpeta / "buffer");
  auto ventanas = plataforma::ventanas_de_pantalla(argv[1]);
  auto control = std::make_shared<ControlGrabacion>();
  std::optional<std::uint32_t> sonido;
  if (argc == 6) sonido = static_cast<std::uint32_t>(std::stoul(argv[5]));
  AjustesGrabador ajustes{"bench", carpeta / "buffer",   sonido, [](std::string_view, const Json&) {}, {},
                          control, ModoGrabacion::buffer};
  auto guardado = std::make_shared<Guardado>(carpeta);
  MediosGrabador medios;
  medios.crear_codificador = [](std::uint32_t ancho, std::uint32_t alto, const fs::path& ruta,
                                bool con_audio) -> Resultado<std::unique_ptr<Codificador>> {
    auto real = crear_codificador_mp4(ancho, alto, ruta, con_audio);
    if (!real) return std::unexpected(real.error());
    return std::make_unique<Contado>(std::move(*real));
  };
  medios.acabado = guardado;
  medios.iniciar_audio = [&](std::uint32_t pid) -> Resultado<std::unique_ptr<FuenteAudio>> {
    auto a = medios::audio_juego_iniciar(pid, carpeta / "datos");
    if (!a) return std::unexpected(a.error());
    return std::make_unique<Sonido>(std::move(*a));
  };
  Medidas medidas;
  const double cpu0 = cpu_s();
  const auto t0 = std::chrono::steady_clock::now();
  auto captura = ventanas->grabar(std::stoul(argv[2]), [&] {
    return std::make_unique<Medidor>(std::make_unique<Grabador>(ajustes, medios), medidas);
  });
  if (!captura) {
    std::cerr << captura.error().texto << "\n";
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(argv[3])));
  const double cpu = cpu_s() - cpu0;
  const double pared = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const auto pedido = std::chrono::steady_clock::now();
  control->guardar = true;
  std::unique_lock b(guardado->mutex);
  guardado->listo.wait_for(b, std::chrono::seconds(60), [&] { return guardado->terminado.has_value(); });
  const double guardar_s =
      guardado->terminado ? std::chrono::duration<double>(*guardado->terminado - pedido).count() : -1;
  const bool ok = guardado->ok;
  b.unlock();
  control->detener = true;
  for (int i = 0; i < 200 && !(*captura)->terminada(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  (void)(*captura)->detener();

  std::string cambios;
  for (double ms : medidas.cambios_ms) cambios += (cambios.empty() ? "" : " ") + std::to_string(int(ms));
  std::cout << "{\"cpu_s\":" << cpu << ",\"pared_s\":" << pared << ",\"cuadros\":" << medidas.cuadros
            << ",\"descartados\":" << total_descartados << ",\"faltan\":" << medidas.faltan
            << ",\"salto_max_ms\":" << medidas.salto_max_ms << ",\"salto_cambio_ms\":" << medidas.salto_cambio_ms
            << ",\"cambios_ms\":\"" << cambios << "\",\"guardar_s\":" << guardar_s
            << ",\"guardado\":" << (ok ? "true" : "false") << "}\n";
}
