// Unpacks an archive with the launcher's own routine, so bench/zip.sh can time it against unzip on the
// same archive.
//
//   bench_zip <archivo.zip> <destino>      prints {"segundos":S,"eventos":N}
#include "core/aplicacion.h"
#include "juegos/zip.h"

#include <atomic>
#include <chrono>
#include <iostream>

using namespace vq;

namespace {

class AnfitrionContador : public Anfitrion {
public:
  void emitir(std::string_view, const Json&) override { ++eventos; }
  void en_ui(std::function<void()> t) override { t(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}
  std::atomic<int> eventos{0};
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: bench_zip <archivo.zip> <destino>\n";
    return 2;
  }
  AnfitrionContador anfitrion;
  Aplicacion app(Configuracion{}, Rutas{}, anfitrion);
  auto inicio = std::chrono::steady_clock::now();
  auto r = unzip_with_progress(argv[1], argv[2], "bench", app);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  if (!r) {
    std::cerr << r.error().texto << "\n";
    return 1;
  }
  std::cout << "{\"segundos\":" << s << ",\"eventos\":" << anfitrion.eventos << "}" << std::endl;
  return 0;
}
