// A screen share's frame encoder per frame, 1920x1080 made 1280x720 and kept at 1920x1080 (quality 80), against
// the screenshot's encoder (own area average, 4:4:4) making the same 1280x720 picture, in one run.
//   bench_cuadro [TIMES]
#include "medios/jpeg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Gradients with fine texture: a flat picture would flatter the encoder.
std::vector<std::uint8_t> escena(std::uint32_t ancho, std::uint32_t alto) {
  std::vector<std::uint8_t> p(std::size_t{ancho} * alto * 4);
  std::uint32_t semilla = 12345;
  for (std::uint32_t y = 0; y < alto; ++y)
    for (std::uint32_t x = 0; x < ancho; ++x) {
      semilla = semilla * 1103515245u + 12345u;
      auto* q = p.data() + (std::size_t{y} * ancho + x) * 4;
      const auto ruido = static_cast<std::uint8_t>((semilla >> 16) & 0x1f);
      q[0] = static_cast<std::uint8_t>(x * 255 / ancho) ^ ruido;
      q[1] = static_cast<std::uint8_t>(y * 255 / alto);
      q[2] = static_cast<std::uint8_t>(((x / 64 + y / 64) % 2) * 180) + ruido;
      q[3] = 255;
    }
  return p;
}

double mediana_ms(int veces, const std::function<bool()>& una) {
  std::vector<double> ms;
  for (int i = 0; i < veces; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!una()) std::exit(1);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  // A median needs at least one run.
  const int veces = std::max(argc > 1 ? std::atoi(argv[1]) : 60, 1);
  const auto pixeles = escena(1920, 1080);
  const double base =
      mediana_ms(veces, [&] { return vq::codificar_jpeg(pixeles, 1920, 1080, true, 1280, 80).has_value(); });
  const double a720 = mediana_ms(veces, [&] { return vq::codificar_cuadro(pixeles, 1920, 1080, 720, 80).has_value(); });
  const double directo =
      mediana_ms(veces, [&] { return vq::codificar_cuadro(pixeles, 1920, 1080, 1080, 80).has_value(); });
  std::printf("screenshot encoder 1920x1080->1280x720: %.2f ms\n", base);
  std::printf("frame encoder      1920x1080->1280x720: %.2f ms (%.2fx the screenshot's)\n", a720, a720 / base);
  std::printf("frame encoder      1920x1080 kept:      %.2f ms (%.2fx)\n", directo, directo / base);
}
