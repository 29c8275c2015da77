/*
 * Runs the vertical export of a clip as a command and lets the page cancel it, open its result or
 * copy it. An export goes through admission, then the tool step, then the pipeline step, both
 * supplied by the caller in `PasosVertical`, and its result goes back as JSON. Commands and export
 * meet in the `Vertical` state, whose flags admit one export at a time and carry the cancel
 * request. Opening and copying both find the finished file through `ruta_vertical`, so they fail
 * alike while it does not exist.
 */
#include "medios/vertical.h"

#include "core/registro_lista.h"
#include "core/url.h"
#include "medios/herramienta_video.h"
#include "medios/registro.h"

#include <array>

namespace vq {

namespace fs = std::filesystem;

Vertical::Vertical() : corridas(corridas_herramienta()) {}

EmitirVertical emitir_vertical(const Aplicacion& app) {
  return [&app](const Json& carga) { app.emitir("vertical", carga); };
}

Json resultado_a_json(const ResultadoVertical& r) {
  return Json{{"ruta", r.ruta}, {"bytes", r.bytes}, {"duracionMs", r.duracionMs}};
}

Resultado<fs::path> ruta_vertical(const Aplicacion& app, std::string_view juego, std::string_view id) {
  auto item = VQ_TRY(buscar_captura(app, juego, id));
  // The folder follows the game in the record found, not the caller's argument.
  auto carpeta = VQ_TRY(carpeta_juego(app, item.juego));
  // The record names its own file only, so the export's name beside it is the id's.
  auto nombre = std::string(id) + "-9x16.mp4";
  if (!es_archivo_de_captura(carpeta, nombre)) return fallo("Todavía no exportaste este clip en vertical");
  return carpeta / nombre;
}

std::vector<FormaPortapapeles> formas_portapapeles(const fs::path& archivo) {
  auto uri = url_de_archivo(archivo.string());
  return {{"text/uri-list", uri + "\r\n"}, {"x-special/gnome-copied-files", "copy\n" + uri}};
}

namespace {

// Lets the next export in however this one ends, and tells a quit waiting for it.
class Admitida {
public:
  explicit Admitida(Vertical& vertical) : vertical_(vertical) {}
  Admitida(const Admitida&) = delete;
  Admitida& operator=(const Admitida&) = delete;
  ~Admitida() {
    // The flag changes under the lock, so a waiter that has just read it as true cannot miss the
    // wake-up between its check and its sleep.
    std::lock_guard l(vertical_.cerrojo);
    vertical_.ocupado.store(false);
    vertical_.respondio.notify_all();
  }

private:
  Vertical& vertical_;
};

Resultado<ResultadoVertical> exportar(Aplicacion& app, Vertical& vertical, const PasosVertical& pasos,
                                      std::string_view juego, std::string_view id, const Opciones& opciones) {
  // The exchange tests and claims in one step, so two simultaneous calls cannot both get in. A
  // refused call returns before `Admitida` exists and so leaves the running export's claim alone.
  if (vertical.ocupado.exchange(true)) return fallo("Ya se está exportando un clip");
  Admitida admitida(vertical);
  vertical.cancelar.exchange(false);
  // Looked at after the cancel was cleared: a quit either finds this export admitted and waits for it, or is
  // seen here.
  if (vertical.cerrado.load()) return std::unexpected(error_cancelado());
  auto emitir = emitir_vertical(app);
  // A failure here returns early, and the destructor of `admitida` still frees the slot.
  auto programa = VQ_TRY(pasos.herramienta(app, emitir, vertical.cancelar));
  return pasos.exportar(app, emitir, vertical, programa, juego, id, opciones);
}

} // namespace

Comando comando_vertical_exportar(PasosVertical pasos) {
  // The state comes after the arguments: their decoding answers first.
  return ocupando(comando("vertical_exportar", Modo::TareaBloqueante, claves("juego", "id", "opciones"),
                          [pasos = std::move(pasos)](Aplicacion& app, const std::string& juego, const std::string& id,
                                                     const Opciones& opciones, Vertical& vertical) -> Resultado<Json> {
                            return resultado_a_json(VQ_TRY(exportar(app, vertical, pasos, juego, id, opciones)));
                          }));
}

void registrar_vertical(TablaComandos& t, plataforma::Escritorio& escritorio) {
  // Only raises the flag; the running steps have to look at it. Raised with no export running, it
  // is cleared at the next admission.
  t.agregar(comando("vertical_cancelar", Modo::Ui, [](Vertical& vertical) { vertical.cancelar.exchange(true); }));

  t.agregar(
      comando("vertical_abrir", Modo::TareaBloqueante, claves("juego", "id", "carpeta"),
              [&escritorio](Aplicacion& app, const std::string& juego, const std::string& id, bool carpeta) -> Hecho {
                auto ruta = VQ_TRY(ruta_vertical(app, juego, id));
                return carpeta ? escritorio.mostrar_archivo(ruta) : escritorio.abrir_archivo(ruta);
              }));

  t.agregar(comando("vertical_copiar", Modo::Ui, claves("juego", "id"),
                    [](Aplicacion& app, const std::string& juego, const std::string& id) -> Hecho {
                      auto ruta = VQ_TRY(ruta_vertical(app, juego, id));
                      auto* servicios = app.estado<ServiciosMedios>();
                      std::error_code ec;
                      // A file URI needs an absolute path. The error-code overload reports a
                      // filesystem failure in `ec` instead of throwing.
                      auto absoluta = fs::absolute(ruta, ec);
                      if (!servicios || ec) return fallo("No se pudo copiar");
                      return servicios->poner_en_portapapeles(formas_portapapeles(absoluta));
                    }));
}

} // namespace vq

vq::Resultado<vq::Opciones> vq::Decodificar<vq::Opciones>::de(const vq::Json& valor) {
  // The order is part of the format: in the array form the first number is `inicioMs` and the
  // second `finMs`, so reordering the names would swap values silently.
  static constexpr std::array<const char*, 4> kCampos = {"inicioMs", "finMs", "encuadre", "textos"};
  auto objeto = VQ_TRY(registro_como_objeto(valor, kCampos, kCampos.size(), "Opciones"));
  Opciones o;
  return LectorRegistro(objeto, "Opciones")
      .campo("inicioMs", o.inicioMs)
      .campo("finMs", o.finMs)
      .campo("encuadre", o.encuadre)
      .campo("textos", o.textos)
      .terminar(std::move(o));
}
