// The capture hotkey, from the key press to the record on disk, against ImageMagick's `import -window`
// and FFmpeg's `x11grab` of one frame of the same window, in one run (bench/captura.sh starts the X
// server and the window).
//   bench_captura WINDOW_ID GAME_FOLDER TIMES
#include "core/carpetas_juegos.h"
#include "medios/atajo.h"
#include "medios/estado.h"
#include "platform/aparte.h"
#include "platform/atajos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

// Turns the application's `capturas` events into something `main` can wait for. The counter and
// the last payload change under one lock, so whoever sees the new count also sees the payload that
// came with it.
struct Anfitrion : vq::Anfitrion {
  std::mutex mutex;
  std::condition_variable cambio;
  int capturas = 0;
  std::string ultimo;
  void emitir(std::string_view evento, const vq::Json& carga) override {
    if (evento != "capturas") return;
    std::lock_guard b(mutex);
    ++capturas;
    ultimo = carga.dump();
    cambio.notify_all();
  }
  void en_ui(std::function<void()> t) override { t(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}
};

// The program's exit status; -1 when it did not start or did not end normally.
int correr(std::vector<std::string> args) {
  auto pid = vq::plataforma::iniciar_aparte({.argumentos = std::move(args), .buscar_en_path = true, .esperado = true});
  return pid ? vq::plataforma::esperar_hijo(*pid).value_or(-1) : -1;
}

// Sorts its own copy, which keeps the caller's order: `atajo.front()` is still the first press
// when the results are printed. With an even count it takes the upper middle, such as the third of
// four. The list must not be empty.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string ventana = argv[1];
  const std::filesystem::path carpeta_juego = argv[2];
  const int veces = std::atoi(argv[3]);
  // The process number keeps the folders of simultaneous runs apart.
  auto tmp = std::filesystem::temp_directory_path() / ("velquora-bench-captura-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  ::setenv("VELQUORA_CAPTURAS_DIR", (tmp / "caps").c_str(), 1);

  Anfitrion anfitrion;
  vq::Rutas rutas;
  rutas.base_local = tmp;
  vq::Aplicacion app(vq::Configuracion{}, rutas, anfitrion);
  auto& carpetas = app.estados().registrar<vq::CarpetasJuegos>();
  auto* c = &app.estados().registrar<vq::Capturas>();
  app.estados().adoptar<vq::plataforma::Atajos>(vq::plataforma::atajos_x11());
  // The page has told the overlay of the game; its window is in front.
  std::atomic<bool> corre{true};
  c->overlay.hay_juegos = [&corre] { return corre.load(); };
  // Has to be the key that xdotool sends below, and is set before the game is announced as
  // started.
  c->atajo_deseado = "F12";
  carpetas.insertar("juego-bench", carpeta_juego);
  vq::capturas_juego_iniciado(app);
  // A game shows its window a while after it starts; the first press comes later still.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const char* pantalla = std::getenv("DISPLAY");
  if (!pantalla) return 2;
  std::vector<double> atajo, import, ffmpeg;
  for (int i = 0; i < veces; ++i) {
    int antes;
    {
      std::lock_guard b(anfitrion.mutex);
      // Read before the press: a record that arrives while xdotool is still ending already makes
      // the count greater than `antes`, so the wait below returns at once instead of missing it.
      antes = anfitrion.capturas;
    }
    // Starts before xdotool is launched, so the hotkey's time carries the start of a process just
    // as the times of import and ffmpeg do.
    auto t0 = Reloj::now();
    correr({"xdotool", "key", "F12"});
    std::unique_lock b(anfitrion.mutex);
    if (!anfitrion.cambio.wait_for(b, std::chrono::seconds(10), [&] { return anfitrion.capturas > antes; })) {
      std::fprintf(stderr, "no screenshot\n");
      return 1;
    }
    atajo.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
    // A `capturas` event can also arrive without a "captura" entry; its payload is then printed
    // and the run ends, so such an event does not enter the median.
    if (anfitrion.ultimo.find("\"captura\"") == std::string::npos) {
      std::fprintf(stderr, "%s\n", anfitrion.ultimo.c_str());
      return 1;
    }
    // Held any longer, the lock would block `emitir` while the other two tools run.
    b.unlock();
    auto t1 = Reloj::now();
    correr({"import", "-window", ventana, (tmp / "import.jpg").string()});
    import.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t1).count());
    auto t2 = Reloj::now();
    // Takes a single frame; `-y` overwrites the picture left by the previous round, which would
    // otherwise stop ffmpeg.
    if (correr({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-window_id", ventana, "-i",
                pantalla, "-frames:v", "1", (tmp / "ffmpeg.jpg").string()}) != 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    ffmpeg.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t2).count());
  }
  double carga[3] = {};
  if (auto* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &carga[0], &carga[1], &carga[2]) != 3) carga[0] = -1;
    std::fclose(f);
  }
  // Ratios are the tool's median over the hotkey's: 300 ms against 150 ms prints 2.00x, so above 1
  // the hotkey is faster.
  std::printf("1920x1080, median of %d: hotkey to record %.1f ms (first %.1f ms), import -window %.1f ms (%.2fx), "
              "ffmpeg x11grab %.1f ms (%.2fx); load average %.2f %.2f %.2f\n",
              veces, mediana(atajo), atajo.front(), mediana(import), mediana(import) / mediana(atajo), mediana(ffmpeg),
              mediana(ffmpeg) / mediana(atajo), carga[0], carga[1], carga[2]);
  carpetas.quitar("juego-bench");
  // Cleared before the close is announced, so `hay_juegos` already answers false by then.
  corre = false;
  vq::capturas_juego_cerrado(app, true);
  std::filesystem::remove_all(tmp);
  return 0;
}
