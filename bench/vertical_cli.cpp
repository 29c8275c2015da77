// Exports a whole clip (at most 60 s) with the launcher's pipeline, so bench/vertical.sh can time it
// against the same ffmpeg command line run by hand on the same clip.
//
//   bench_vertical <capturas> <clip.mp4> <encuadre> <copia>
// prints {"segundos":S,"analisis":A}; S is the whole export, A the analysis pass alone (0 when none).
// Leaves in <copia> the encode's arguments ("argumentos", one per NUL) and its crop script when there is one.
#include "core/archivos.h"
#include "medios/exportacion_vertical.h"
#include "medios/registro.h"
#include "medios/tramos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

struct Mudo : vq::Anfitrion {
  void emitir(std::string_view, const vq::Json&) override {}
  void en_ui(std::function<void()> t) override { t(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}
};

// The analysis run as the pipeline sees it, timed from its start to its end.
class Cronometrado final : public vq::ProcesoHerramienta {
public:
  Cronometrado(std::unique_ptr<vq::ProcesoHerramienta> p, double& segundos)
      : p_(std::move(p)), segundos_(segundos), inicio_(Reloj::now()) {}
  int salida() const override { return p_->salida(); }
  int errores() const override { return p_->errores(); }
  void terminar() override { p_->terminar(); }
  std::optional<int> esperar() override {
    auto r = p_->esperar();
    segundos_ = std::chrono::duration<double>(Reloj::now() - inicio_).count();
    return r;
  }

private:
  std::unique_ptr<vq::ProcesoHerramienta> p_;
  double& segundos_;
  Reloj::time_point inicio_;
};

class Observada final : public vq::HerramientaVideo {
public:
  Observada(std::unique_ptr<vq::HerramientaVideo> h, fs::path copia) : h_(std::move(h)), copia_(std::move(copia)) {}
  vq::Resultado<std::unique_ptr<vq::ProcesoHerramienta>> iniciar(const vq::CorridaHerramienta& c) override {
    const bool analisis = std::find(c.argumentos.begin(), c.argumentos.end(), "rawvideo") != c.argumentos.end();
    if (!analisis) {
      std::string todos;
      for (const auto& a : c.argumentos) todos += a + '\0';
      (void)vq::escribir_atomico(copia_ / "argumentos", todos);
      std::error_code ec;
      fs::copy_file(c.carpeta / "accion.txt", copia_ / "accion.txt", fs::copy_options::overwrite_existing, ec);
    }
    auto p = h_->iniciar(c);
    if (!p || !analisis) return p;
    return std::make_unique<Cronometrado>(std::move(*p), analisis_);
  }
  double analisis_ = 0;

private:
  std::unique_ptr<vq::HerramientaVideo> h_;
  fs::path copia_;
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "uso: bench_vertical <capturas> <clip.mp4> <encuadre> <copia>\n";
    return 2;
  }
  ::setenv("VELQUORA_CAPTURAS_DIR", argv[1], 1);
  const fs::path fuente = argv[2];
  auto datos = vq::medios::duracion_mp4(fuente);
  if (!datos) {
    std::cerr << datos.error().texto << "\n";
    return 1;
  }
  Mudo anfitrion;
  vq::Aplicacion app(vq::Configuracion{}, vq::Rutas{}, anfitrion);
  vq::Item item;
  item.id = vq::nuevo_id_captura();
  item.juego = "bench";
  item.tipo = "clip";
  item.archivo = item.id + ".mp4";
  item.miniatura = item.id + "-mini.jpg";
  item.ancho = datos->ancho;
  item.alto = datos->alto;
  item.duracionMs = datos->ms;
  auto carpeta = vq::carpeta_juego(app, item.juego);
  std::error_code ec;
  if (!carpeta || !vq::guardar_registro(app, item) || !fs::copy_file(fuente, *carpeta / item.archivo, ec)) {
    std::cerr << "no se pudo preparar la captura\n";
    return 1;
  }
  // The launcher's tool where the build describes no archive: the system's, its encoders listed once and kept.
  auto programa = vq::ffmpeg_del_sistema();
  if (!programa) {
    std::cerr << programa.error().texto << "\n";
    return 1;
  }
  vq::Vertical vertical;
  Observada herramienta(vq::herramienta_del_sistema(*programa, vertical.corridas), argv[4]);
  vq::Opciones opciones{0, std::min<std::uint32_t>(datos->ms, 60000), argv[3], std::nullopt};
  auto inicio = Reloj::now();
  auto lista = vq::lista_codificadores(herramienta, *programa, fs::path(argv[1]).parent_path() / "codificadores",
                                       vertical.cancelar);
  if (!lista) {
    std::cerr << lista.error().texto << "\n";
    return 1;
  }
  auto r = vq::preparar_vertical([](const vq::Json&) {}, vertical, herramienta, app, item.juego, item.id, opciones,
                                 vq::elegir_codificadores(*lista, vq::nodo_render()));
  double s = std::chrono::duration<double>(Reloj::now() - inicio).count();
  if (!r) {
    std::cerr << r.error().texto << "\n";
    return 1;
  }
  std::cout << "{\"segundos\":" << s << ",\"analisis\":" << herramienta.analisis_ << "}\n";
}
