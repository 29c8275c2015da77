#pragma once
// What the pieces of the vertical export share: one export at a time and its cancel request, the page's
// options, the answer of a finished export, and the payloads of the `vertical` event.
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/json.h"
#include "medios/servicios.h"
#include "platform/escritorio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// The runs of the video tool (herramienta_video.h).
struct CorridasHerramienta;

// What an export shares with the commands and with the quit. The flags are atomic; the export's end and its
// work folder are told under `cerrojo`, so the quit can wait for the one and remove the other. The pipeline sees
// the state read-only, yet says where it works: those members change through a const reference.
struct Vertical {
  Vertical();
  std::atomic<bool> ocupado{false};  // an export was admitted and has not answered yet
  std::atomic<bool> cancelar{false}; // asked to stop; cleared when the next export is admitted
  std::atomic<bool> cerrado{false};  // the launcher quits: no export is admitted, no work folder made
  mutable std::mutex cerrojo;
  mutable std::condition_variable respondio;  // `ocupado` went false
  mutable std::filesystem::path trabajo = {}; // the running export's work folder, while it has one
  // The launcher's tool runs, which the quit ends; after it none starts.
  const std::shared_ptr<CorridasHerramienta> corridas;
};

// As the page sends them; nothing here is checked beyond its type (the pipeline checks the values).
struct Opciones {
  std::uint32_t inicioMs = 0;
  std::uint32_t finMs = 0;
  std::string encuadre;              // "centro", "accion" or "completo"; any other text frames the centre
  std::optional<std::string> textos; // the text image as a PNG data URL
};

struct ResultadoVertical {
  std::string ruta;
  std::uint64_t bytes = 0;
  std::uint32_t duracionMs = 0;
};

// The text of a cancelled export, whose kind is `Clase::Cancelado`: the page ends quietly on that kind.
inline constexpr std::string_view kCancelado = "cancelado";
inline Error error_cancelado() { return Error{Clase::Cancelado, std::string(kCancelado)}; }

// Sends one payload as the `vertical` event to every window; a failed delivery is not looked at. Called
// from the export's own thread, never from two threads at once.
using EmitirVertical = std::function<void(const Json& carga)>;

// The payloads, keys in sorted order.
inline Json carga_descargando(std::uint64_t hecho, std::uint64_t total) {
  return Json{{"fase", "descargando"}, {"hecho", hecho}, {"total", total}};
}
inline Json carga_instalando() { return Json{{"fase", "instalando"}}; }
// The page tells this phase by its name alone; the progress is the integer 0.
inline Json carga_analizando() { return Json{{"fase", "analizando"}, {"progreso", 0}}; }
inline Json carga_exportando(double progreso) { return Json{{"fase", "exportando"}, {"progreso", progreso}}; }

// The `vertical` event to every window of `app`, which outlives every export.
EmitirVertical emitir_vertical(const Aplicacion& app);

// The answer's keys in this order, not sorted: `ruta`, `bytes`, `duracionMs`.
Json resultado_a_json(const ResultadoVertical& resultado);

// The clip's vertical video: "<id>-9x16.mp4" in the folder of the record's game, when it is a regular file
// there (a folder or a link of that name is not the export). Else the record lookup's text, or "Todavía no
// exportaste este clip en vertical".
Resultado<std::filesystem::path> ruta_vertical(const Aplicacion& app, std::string_view juego, std::string_view id);

// The file as the desktop's clipboard carries a copied file: a URI list, and the copied-files form file
// managers paste from. `archivo` is absolute.
std::vector<FormaPortapapeles> formas_portapapeles(const std::filesystem::path& archivo);

// The two long steps of an export. The launcher's are the video tool made ready and the pipeline over it;
// tests bring their own.
struct PasosVertical {
  // The tool's program, downloaded, checked and unpacked first when it is not ready.
  std::function<Resultado<std::filesystem::path>(Aplicacion& app, const EmitirVertical& emitir,
                                                 const std::atomic<bool>& cancelar)>
      herramienta;
  // The export itself, run with that program.
  std::function<Resultado<ResultadoVertical>(Aplicacion& app, const EmitirVertical& emitir, const Vertical& vertical,
                                             const std::filesystem::path& programa, std::string_view juego,
                                             std::string_view id, const Opciones& opciones)>
      exportar;
};

// `vertical_exportar` over `pasos`: blocking work that holds the launcher busy; one export admitted at a
// time ("Ya se está exportando un clip" at once to any other), a cancel left from before forgotten at
// admission, none admitted once the launcher quits (`kCancelado`), and the next export admitted again however
// this one ends, a throw included.
Comando comando_vertical_exportar(PasosVertical pasos);

// `vertical_cancelar`, `vertical_abrir` and `vertical_copiar`.
void registrar_vertical(TablaComandos& tabla,
                        plataforma::Escritorio& escritorio = plataforma::escritorio_del_sistema());

} // namespace vq

// An object, or an array of exactly its four values in field order. Only the types are checked; a
// missing `textos` is none.
template <> struct vq::Decodificar<vq::Opciones> { static vq::Resultado<vq::Opciones> de(const vq::Json& valor); };
