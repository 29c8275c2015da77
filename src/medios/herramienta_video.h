#pragma once
// The video tool: ffmpeg for Linux x86-64, which the launcher does not carry. A build that describes an
// archive downloads it at the first export as one flat ZIP archive from the media host, checks the archive's
// SHA-256, unpacks it into the tools folder and writes a marker; the program itself is checked against its own
// digest before every run, since anything that can write the tools folder could replace it after the download.
// A build that describes none uses the system's ffmpeg, which the launcher's package depends on.
#include "core/cliente_http.h"
#include "core/comandos.h"
#include "core/configuracion.h"
#include "core/resultado.h"
#include "core/rutas.h"
#include "medios/vertical.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq {

inline constexpr std::string_view kVersionFfmpeg = "8.1.3";
// The archive's path on the media host.
inline constexpr std::string_view kRutaFfmpeg = "/herramientas/ffmpeg-8.1.3-linux64-lgpl.zip";
// The program's name in the archive and in the tool folder.
inline constexpr std::string_view kProgramaFfmpeg = "ffmpeg";

// The archive to fetch and what it and its program must hash to. The build's own comes from its
// configuration; tests describe the archive they serve.
struct DescripcionHerramienta {
  std::string url;             // the archive's address: the media host's, then `kRutaFfmpeg`
  std::string sha256;          // the archive's digest, 64 lower-case hexadecimal characters
  std::string sha256_programa; // the digest of "ffmpeg" as the archive carries it
  std::uint64_t bytes = 0;     // the archive's size: `bytesDescarga`, and the total when none is announced
};

// The build's own tool: the archive on the media host, described by the configuration.
DescripcionHerramienta descripcion_herramienta(const Configuracion& configuracion);

// Whether this build describes a tool at all (both digests set); without one there is no export.
bool describe_herramienta(const DescripcionHerramienta& descripcion);

// How long a download may bring nothing before it is given up.
struct LimitesDescarga {
  std::chrono::milliseconds sin_respuesta{30'000}; // from the request to the answer's status
  std::chrono::milliseconds sin_datos{30'000};     // between two pieces of the body
};

// The tools root (LOCALAPPDATA, else the user's local data folder; never the shared temporary folder),
// then "Velquora Games", "Herramientas" and "ffmpeg-8.1.3". Creates nothing.
std::filesystem::path carpeta_ffmpeg(const Rutas& rutas, const LeerEntorno& entorno = entorno_del_proceso);

// The program's path when the marker holds the archive's digest and "ffmpeg" is a regular file; reads the
// marker and the file's metadata only, so the UI thread may ask.
std::optional<std::filesystem::path> verificar_ffmpeg(const std::filesystem::path& carpeta,
                                                      const DescripcionHerramienta& descripcion);

// Empties `carpeta` and unpacks the flat archive into it, entry by entry; stops with `kCancelado` between
// entries once `cancelar` is set.
Hecho instalar_ffmpeg(const std::filesystem::path& archivo, const std::filesystem::path& carpeta,
                      const std::atomic<bool>& cancelar);

// The program's path, downloading, checking and unpacking the tool first when it is not ready (or its
// program no longer has its digest). Sends "descargando" and "instalando"; a stalled transfer ends it. A
// cancel or a digest that does not match leaves neither the partial archive nor a half-filled tool folder;
// another failure leaves the partial archive, which the next download overwrites. Blocks: run it off the
// UI thread.
Resultado<std::filesystem::path> asegurar_ffmpeg(ClienteHttp& cliente, const DescripcionHerramienta& descripcion,
                                                 const std::filesystem::path& carpeta, const EmitirVertical& emitir,
                                                 const std::atomic<bool>& cancelar,
                                                 const LimitesDescarga& limites = {});

// One run of the tool. The arguments follow the program's name and begin with "-hide_banner", "-nostdin",
// "-loglevel", "error".
struct CorridaHerramienta {
  std::vector<std::string> argumentos = {};
  std::filesystem::path carpeta = {}; // the working folder; empty keeps the launcher's
  bool leer_errores = false;          // false sends its error output nowhere
};

// A started run, alone in a process group of its own. Dropping it ends the group and reaps the process.
class ProcesoHerramienta {
public:
  virtual ~ProcesoHerramienta() = default;
  // The read end of its standard output, and of its error output (-1 when that goes nowhere).
  virtual int salida() const = 0;
  virtual int errores() const = 0;
  // Ends the whole group at once; waiting afterwards still reaps it.
  virtual void terminar() = 0;
  // Blocks until it ends: its exit status, or minus the signal that ended it; none when waiting failed.
  virtual std::optional<int> esperar() = 0;
};

// The runs of one launcher's video tool: every tool made with it counts its runs there, and its quit ends them.
// The export's state holds the launcher's (`Vertical::corridas`).
std::shared_ptr<CorridasHerramienta> corridas_herramienta();

// Ends every run of `corridas` still going and refuses every later one (`kCancelado`); nothing lifts it. The
// launcher calls it as it quits.
void terminar_corridas(CorridasHerramienta& corridas);

class HerramientaVideo {
public:
  virtual ~HerramientaVideo() = default;
  // Starts one run. The program is checked against its digest and that same open file is run, so a
  // program replaced after the check is not the one that runs. A program without its digest is refused
  // (`Clase::Integridad`) and not started; a start that fails answers "No se pudo abrir ffmpeg: {}" with
  // the system's text.
  virtual Resultado<std::unique_ptr<ProcesoHerramienta>> iniciar(const CorridaHerramienta& corrida) = 0;
};

// The installed program, held to `sha256_programa`; its runs are counted in `corridas`.
std::unique_ptr<HerramientaVideo> herramienta_instalada(std::filesystem::path programa, std::string sha256_programa,
                                                        std::shared_ptr<CorridasHerramienta> corridas);

// Where the package manager puts ffmpeg.
inline constexpr std::string_view kFfmpegSistema = "/usr/bin/ffmpeg";

// `programa` when only root can have put it there: a regular file (links followed) owned by root that no other
// user may write, in folders of root's up to "/" that no other user may write or that are sticky (as /tmp is:
// others may add to it, not rename or remove root's entries). Otherwise a text that says why; only looks, so the
// UI thread may ask.
Resultado<std::filesystem::path> ffmpeg_del_sistema(const std::filesystem::path& programa = kFfmpegSistema);

// The system's program, held to the same rule before every run instead of a digest; its runs are counted in
// `corridas`.
std::unique_ptr<HerramientaVideo> herramienta_del_sistema(std::filesystem::path programa,
                                                          std::shared_ptr<CorridasHerramienta> corridas);

// `vertical_estado`: whether this build can export ({bytesDescarga, listo, windows}); it only looks. Without
// an archive described, the export can run when the system's ffmpeg is there, with nothing to download.
void registrar_herramienta_video(TablaComandos& tabla);

} // namespace vq
