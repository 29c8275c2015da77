// Joins MP4 segments with the launcher's own routine, so bench/tramos.sh can time it against
// `ffmpeg -f concat -c copy` of the same segments.
//
//   bench_tramos <salida.mp4> <tramo.mp4>...      prints {"segundos":S,"ms":M}
#include "medios/tramos.h"

#include <chrono>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "uso: bench_tramos <salida.mp4> <tramo.mp4>...\n";
    return 2;
  }
  std::vector<std::filesystem::path> tramos(argv + 2, argv + argc);
  auto inicio = std::chrono::steady_clock::now();
  auto r = vq::medios::unir_tramos(tramos, argv[1]);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  if (!r) {
    std::cerr << r.error().texto << "\n";
    return 1;
  }
  std::cout << "{\"segundos\":" << s << ",\"ms\":" << *r << "}\n";
}
