#pragma once
// A span of one clip made into a 1080x1920 video beside it: the request checked, a private work folder
// below the captures root, the page's text image, the framing (the action framing follows the crop script
// of the analysis), one encode by the video tool with its progress as `vertical` events, and the result
// moved beside the clip as "<id>-9x16.mp4".
#include "core/aplicacion.h"
#include "core/resultado.h"
#include "medios/herramienta_video.h"
#include "medios/vertical.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// How long a run of the tool may write nothing on its output before it is taken as stuck and ended.
inline constexpr std::chrono::milliseconds kSinAvance{60'000};

// How long the quit waits for a cancelled export to unwind.
inline constexpr std::chrono::milliseconds kEsperaAlSalir{2'000};

// An H.264 encoder of the tool; the hardware one with the render node it encodes on.
struct CodificadorVideo {
  std::string nombre;
  std::filesystem::path dispositivo = {};
  bool operator==(const CodificadorVideo&) const = default;
};

// The encoders to try, best first, from what the tool lists with "-hide_banner -encoders": h264_vaapi when
// there is a render node, then libx264, then libopenh264, each only when listed.
std::vector<CodificadorVideo> elegir_codificadores(std::string_view lista,
                                                   const std::optional<std::filesystem::path>& nodo_render);

// The first render node of the machine's graphics ("/dev/dri/renderD…"), if any.
std::optional<std::filesystem::path> nodo_render(const std::filesystem::path& dri = "/dev/dri");

// What `programa` lists with "-hide_banner -encoders": kept in `guardada` under the program's size and time,
// and asked of the tool again when those change or nothing is kept. Nothing kept when `guardada` is empty.
Resultado<std::string> lista_codificadores(HerramientaVideo& herramienta, const std::filesystem::path& programa,
                                           const std::filesystem::path& guardada, const std::atomic<bool>& cancelar);

// Synchronous and long: run it off the UI thread. Encodes with the first of `codificadores`, and again with
// the second when the first run fails for any reason but a cancel. Reads `vertical.cancelar` while the tool
// runs and answers `kCancelado` once it is set; the work folder is gone when it returns, whatever it answers.
// Its work folder is known to `vertical` while it exists; none is made once the launcher quits.
Resultado<ResultadoVertical> preparar_vertical(const EmitirVertical& emitir, const Vertical& vertical,
                                               HerramientaVideo& herramienta, const Aplicacion& app,
                                               std::string_view juego, std::string_view id, const Opciones& opciones,
                                               const std::vector<CodificadorVideo>& codificadores,
                                               std::chrono::milliseconds sin_avance = kSinAvance);

// The launcher's two steps of `vertical_exportar`: the tool this build's configuration describes, made ready
// in the tools folder (the system's ffmpeg when it describes none), then this pipeline over it.
PasosVertical pasos_vertical();

// A private (0700) work folder for one export below the captures root ("_vertical-" and six letters or
// digits), on the clips' file system so the result moves with a rename, marked as the launcher's; a game id
// never begins with "_", so it never shows as a game.
Resultado<std::filesystem::path> crear_trabajo_vertical(const std::filesystem::path& raiz);

// The launcher's quit: no export is admitted any more, the running one is cancelled and every run of the tool
// ended at once (none starts after); then waits up to `espera` for the export to answer, and removes its work
// folder itself when it is still there, so a half-written video never outlives the launcher. Returns at once
// when nothing runs.
void terminar_exportacion(Vertical& vertical, std::chrono::milliseconds espera = kEsperaAlSalir);

// Removes the work folders `crear_trabajo_vertical` made that exports left when the launcher ended during
// one: only real folders of exactly that name and mark (or empty), last written before `antes_de`, so an
// export started meanwhile keeps its own. Failures are not looked at.
void quitar_trabajos_verticales(const std::filesystem::path& raiz, std::filesystem::file_time_type antes_de);

// ---- the export's pieces ----

struct TramoVertical {
  std::uint32_t inicio = 0; // ms from the clip's start
  std::uint32_t largo = 0;  // ms, 1000 … 60000
};
// The span asked for, its end lowered to the clip's length when the record knows it (0 does not count).
Resultado<TramoVertical> tramo_vertical(const Opciones& opciones, std::optional<std::uint32_t> duracion_ms);

// Milliseconds as seconds with three decimals: "12.345".
std::string texto_segundos(std::uint32_t ms);

// The clip's width once scaled to 1920 rows: rounded, then even (alto 0 counts as 1).
std::uint32_t ancho_escalado(std::uint32_t ancho, std::uint32_t alto);

// The PNG bytes of the page's text image ("data:image/png;base64,…", strict base64, at most 8 MiB, the PNG
// signature's first four bytes), or "Textos inválidos".
Resultado<std::string> decodificar_textos(std::string_view textos);

enum class Encuadre { Centro, Accion, Completo };
// "accion" frames the action only when there is room to move the window (a scaled width of 1082 or more);
// any text but "accion" and "completo" frames the centre.
Encuadre encuadre_de(std::string_view texto, std::uint32_t ancho_escalado);

// The filter graph: the framing (the action's with its scaled width and first left edge), the text image
// over it when there is one, and square pixels at 30 frames a second, labelled [v].
std::string grafo_vertical(Encuadre encuadre, std::uint32_t ancho_escalado, std::uint32_t x_inicial, bool con_textos);

// The encode's arguments. A clip without sound gets a silent stereo track as long as the span; the hardware
// encoder gets its device and the pictures uploaded to it.
std::vector<std::string> argumentos_exportacion(const TramoVertical& tramo, const std::filesystem::path& clip,
                                                const std::optional<std::filesystem::path>& textos, bool con_sonido,
                                                std::string_view grafo, const std::filesystem::path& salida,
                                                const CodificadorVideo& codificador);

// The share of the span done from one progress line ("out_time_us=<signed 64-bit>", blanks around the
// number allowed), kept within 0 … 1; none for any other line or a value that does not read.
std::optional<double> leer_progreso(std::string_view linea, std::uint32_t largo_ms);

// "ffmpeg: " and the last line of the tool's error output that is not blank, or "error desconocido" (also for
// output that is not UTF-8).
std::string texto_fallo_herramienta(std::string_view errores);

// Whether any track of the file is sound; a file that does not read counts as silent.
bool tiene_sonido(const std::filesystem::path& clip);

// Puts the finished file in place of `destino` in one step, so an earlier export is lost only once the
// new one is there. Across file systems it is copied to a sibling of `destino` first.
Hecho mover_resultado(const std::filesystem::path& origen, const std::filesystem::path& destino);

// What a run of the tool is watched for.
struct Vigilancia {
  const std::atomic<bool>& cancelar;
  std::chrono::milliseconds sin_avance; // the longest its output may stay silent
};

// Follows a run to the end of its outputs, handing each piece of its standard output to `al_leer` and
// keeping its error output in `errores` (when it has one), and answers its exit status. Wakes at least
// every 200 ms: a cancel ends the run's group with `kCancelado`, and so does an output silent for longer
// than `sin_avance`, with "La herramienta de video dejó de avanzar".
Resultado<std::optional<int>> seguir_corrida(ProcesoHerramienta& proceso, const Vigilancia& vigilancia,
                                             const std::function<void(std::string_view)>& al_leer,
                                             std::string& errores);

// Cuts standard output into lines (a carriage return before the line feed dropped) and reads progress
// from them. A line that is not UTF-8 ends the reading of progress, not of the output, so the tool never
// blocks on a full pipe.
class LectorProgreso {
public:
  LectorProgreso(std::uint32_t largo_ms, std::function<void(double)> al_avanzar)
      : largo_ms_(largo_ms), al_avanzar_(std::move(al_avanzar)) {}
  void leer(std::string_view trozo);
  // The last line, when the output ended without a line feed.
  void terminar();

private:
  void linea(std::string_view l);
  std::uint32_t largo_ms_;
  std::function<void(double)> al_avanzar_;
  std::string pendiente_;
  bool larga_ = false;    // the line under way is past any progress line's length: skipped
  bool ilegible_ = false; // a line was not UTF-8: everything after it is drained unread
};

} // namespace vq
