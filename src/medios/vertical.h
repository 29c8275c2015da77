#pragma once
// What the pieces of the vertical export share: one export at a time and its cancel request, the page's
// options, the answer of a finished export, and the payloads of the `vertical` event.
#include "core/json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Both flags change only by atomic exchange; they are all an export shares with the commands.
struct Vertical {
  std::atomic<bool> ocupado{false};  // an export was admitted and has not answered yet
  std::atomic<bool> cancelar{false}; // asked to stop; cleared when the next export is admitted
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

} // namespace vq
