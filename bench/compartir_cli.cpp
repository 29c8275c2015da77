// The live share of the first monitor through the real capture and JPEG workers, for bench/compartir.sh: the
// frames that reached the channel per second, their bytes, the process's CPU over the run and the time from
// each frame's capture to its message queued (median and 95th percentile).
//
//   bench_compartir <pantalla> <segundos> <alto> <fps>       prints one JSON line
#include "medios/compartir_vivo.h"

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

using namespace vq;

namespace {

// The page's end: counts what arrives, and when the end came.
class Contador : public EmisorBytes {
public:
  Hecho enviar(std::vector<std::uint8_t> mensaje) override {
    std::lock_guard b(m);
    if (mensaje.empty()) fin = true;
    else ++cuadros, bytes += mensaje.size();
    return {};
  }
  std::mutex m;
  std::uint64_t cuadros = 0, bytes = 0;
  bool fin = false;
};

double cpu_s() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::ranges::sort(v);
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: bench_compartir <pantalla> <segundos> <alto> <fps>\n";
    return 2;
  }
  auto fuentes = plataforma::fuentes_de_pantalla(argv[1]);
  const auto segundos = std::chrono::seconds(std::stoi(argv[2]));
  Pedido pedido{"monitor", "1", static_cast<std::uint32_t>(std::stoul(argv[3])),
                static_cast<std::uint32_t>(std::stoul(argv[4]))};

  std::mutex m;
  std::vector<double> latencias_ms;
  PiezasCompartir piezas;
  piezas.enviado = [&](std::uint32_t, std::int64_t tiempo) {
    // The capture stamps its frames on the monotonic clock in 100 ns units.
    const auto ahora = std::chrono::steady_clock::now().time_since_epoch().count() / 100;
    std::lock_guard b(m);
    latencias_ms.push_back(static_cast<double>(ahora - tiempo) / 1e4);
  };
  auto emisor = std::make_shared<Contador>();
  auto vivas = std::make_shared<TransmisionesVivas>();

  const double cpu0 = cpu_s();
  const auto inicio = std::chrono::steady_clock::now();
  auto sesion = iniciar_captura_fuente(*fuentes, nullptr, pedido, emisor, piezas, vivas);
  if (!sesion) {
    std::cerr << sesion.error().texto << "\n";
    return 1;
  }
  std::this_thread::sleep_for(segundos);
  sesion->second.parar();
  const bool terminada = vivas->esperar(std::chrono::seconds(10));
  const double pared = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const double cpu = cpu_s() - cpu0;

  std::lock_guard b(m);
  std::lock_guard c(emisor->m);
  std::cout << "{\"cuadros\":" << emisor->cuadros << ",\"bytes\":" << emisor->bytes << ",\"pared_s\":" << pared
            << ",\"cpu_s\":" << cpu << ",\"lat_p50_ms\":" << percentil(latencias_ms, 0.5)
            << ",\"lat_p95_ms\":" << percentil(latencias_ms, 0.95)
            << ",\"fin\":" << (terminada && emisor->fin ? "true" : "false") << "}\n";
  return 0;
}
