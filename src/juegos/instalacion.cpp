/*
 * Runs a whole install: it validates the plan, sets aside the files already recorded, fetches and
 * unpacks the rest, and decides the outcome. instalar reserves the folder and builds one
 * Instalacion, whose counters, resume record and optional speed limit are shared by all the files.
 * correr_archivos calls fetch_and_install_file for each pending file while an Informante reports
 * the counters. The control byte is read before each file and again at the end, where it decides
 * between paused, cancelled and completed.
 */
#include "juegos/instalacion.h"

#include "core/archivos.h"
#include "core/es.h"
#include "core/sha256.h"
#include "juegos/al_vuelo.h"
#include "juegos/desempaque.h"
#include "juegos/informante.h"
#include "juegos/planificador.h"
#include "juegos/reanudacion.h"
#include "juegos/restos.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

// State shared by every file of one install. The references must outlive it, and the limiter, when
// present, is one for all the files, so the limit applies to the install as a whole.
struct Instalacion {
  const Aplicacion& app;
  ClienteHttp& cliente;
  const PedidoInstalacion& pedido;
  DownloadControl& control;
  fs::path staging;
  InstallCounters contadores;
  Progreso progreso;
  std::optional<Limitador> limite;

  // One file: download the stored form, unpack it into place, record it.
  Resultado<DownloadOutcome> fetch_and_install_file(const RemoteFile& e, const fs::path& destino) {
    // After a pause or cancel, files not yet begun return here without touching the network. That
    // is an outcome, not an error.
    if (auto c = control.leer(); c != 0) return c == kCancelar ? DownloadOutcome::Cancelled : DownloadOutcome::Paused;
    auto preparado = staging / nombre_preparado(e);
    // Kept outside the sink because the top-up after the download needs to know how much was
    // already counted.
    std::uint64_t reportado = 0;
    CounterProgressSink sink(reportado, contadores);
    std::optional<DesempaqueAlVuelo> al_vuelo;
    // Only zstd entries of at least kAlVuelo stored bytes are unpacked while they download; the
    // rest wait for the complete staged file.
    if (e.compression == "zstd" && e.storedSize >= kAlVuelo) al_vuelo.emplace(destino, e);
    OpcionesDescarga op{"", limite ? &*limite : nullptr, e.storedSize, al_vuelo ? &*al_vuelo : nullptr};
    auto d = download_resumable(cliente, pedido.id, e.url, preparado, op, control, sink);
    if (!d) {
      // An expired presigned address is refused with 403; the page asks for fresh ones.
      if (d.error().clase == Clase::Http && d.error().codigo == 403) {
        d.error().clase = Clase::UrlVencida;
        d.error().texto.insert(0, "URL_VENCIDA: ");
      }
      return std::unexpected(std::move(d.error()));
    }
    if (*d != DownloadOutcome::Completed) return *d;
    struct stat st {};
    std::uint64_t tam = ::stat(preparado.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : e.storedSize;
    // Adds what the sink did not report, such as a staged file that was already complete: with 100
    // bytes on disk and 80 reported, 20 are added.
    if (tam >= reportado) contadores.downloaded.fetch_add(tam - reportado, std::memory_order_relaxed);
    contadores.phase.store(2);
    auto hecho = al_vuelo ? al_vuelo->terminar(preparado) : std::nullopt;
    // An empty result, either because nothing was unpacked on the fly or because terminar gave
    // none, sends the staged file through install_staged_file.
    VQ_TRY(hecho ? std::move(*hecho) : install_staged_file(preparado, destino, e));
    contadores.phase.store(0);
    // Recorded only once the file is in place. A failure above returns first, so the next run does
    // not take the file for installed.
    progreso.anotar(e);
    contadores.filesDone.fetch_add(1);
    return DownloadOutcome::Completed;
  }
};

} // namespace

Resultado<DownloadOutcome> instalar(const Aplicacion& app, ClienteHttp& cliente, CarpetasEnUso& en_uso,
                                    const PedidoInstalacion& pedido, DownloadControl& control) {
  const fs::path& dest = pedido.dest;
  // C calls stop at a zero byte, so such a path would name a different folder from the one asked
  // for.
  if (dest.native().find('\0') != std::string::npos)
    return fallo("No se pudo crear la carpeta del juego: " + texto_error_so(EINVAL));
  std::error_code ec;
  // Asked before this run prepares the folder, because the cancel branch needs to know how things
  // stood beforehand.
  const bool registrado_antes = fs::exists(dest / kCarpetaMarcador / kArchivoInstalado, ec);
  const fs::path staging = dest / kCarpetaMarcador / "tmp";
  VQ_TRY(preparar_carpeta_de_juego(dest));
  auto reserva = VQ_TRY(en_uso.reservar(dest));
  fs::create_directories(staging, ec);
  if (ec) return fallo("No se pudo crear la carpeta del juego: " + texto_error_so(ec.value()));

  // Every path and digest is checked before the first download, so one bad entry refuses the plan
  // with nothing fetched. The pending items point into pedido.files, which must stay unchanged
  // until the run ends.
  std::vector<Pendiente> todos;
  for (const auto& e : pedido.files) {
    auto destino = VQ_TRY(join_manifest_path(dest, e.path));
    // The digest names the staged file: anything but 64 hexadecimal characters could name another place.
    if (!es_sha256_hex(e.sha256)) return fallo("SHA-256 inválido en el manifiesto: " + e.path);
    todos.push_back({&e, std::move(destino)});
  }

  Instalacion ins{app,
                  cliente,
                  pedido,
                  control,
                  staging,
                  {},
                  Progreso(dest, load_progress(dest).value_or(MapaProgreso{})),
                  std::nullopt};
  if (pedido.limit_bps > 0) ins.limite.emplace(pedido.limit_bps);
  std::uint64_t total = 0;
  std::vector<Pendiente> pendientes;
  for (auto& p : todos) {
    total = std::max(total, total + p.entrada->storedSize); // saturates instead of wrapping
    // Files already installed count at their stored size, the same unit as the total, so a resumed
    // install starts its progress where it stood.
    if (ins.progreso.instalado(*p.entrada, p.destino)) {
      ins.contadores.downloaded += p.entrada->storedSize;
      ins.contadores.filesDone += 1;
    } else {
      pendientes.push_back(std::move(p));
    }
  }
  // Done before correr_archivos starts, while no download of this call is writing to the staging
  // folder.
  limpiar_restos(dest, staging, pendientes);

  auto sin_hilo = [](const Error& e) {
    return std::unexpected(Error{e.clase, "No se pudo iniciar la instalación: " + e.texto, e.codigo});
  };
  Resultado<std::vector<Resultado<DownloadOutcome>>> corrida;
  Hecho guardado;
  {
    // The block's end destroys the reporter, which sends the final counters before any outcome is
    // returned. The results are declared outside so that they survive it.
    Informante informante(app, pedido.id, ins.contadores, total, pedido.files.size());
    if (auto iniciado = informante.iniciar(); !iniciado) return sin_hilo(iniciado.error());
    corrida = correr_archivos(pendientes,
                              [&ins](const Pendiente& p) { return ins.fetch_and_install_file(*p.entrada, p.destino); });
    guardado = ins.progreso.cerrar();
  }
  if (!corrida) return sin_hilo(corrida.error());
  // Errors come before a pause or cancel: the first one in the list is returned, and the staging
  // folder stays for a later run.
  for (auto& r : *corrida) VQ_TRY(r);
  // Paused and cancelled files are not errors, so they pass the loop above. The control byte
  // decides here, even if every file finished before the pause arrived.
  auto c = control.leer();
  if (c == kPausa) return DownloadOutcome::Paused;
  if (c == kCancelar) {
    // A fresh install goes whole; one into a folder that was there takes only what it wrote.
    if (es_de_un_juego_registrado(app, dest, registrado_antes)) (void)borrar_arbol(staging);
    else (void)quitar_juego(dest);
    return DownloadOutcome::Cancelled;
  }
  // "completed" vouches for every file; unrecorded ones would be fetched again by every update. A pause
  // or cancel claims nothing, and the next run fetches what was not recorded.
  VQ_TRY(std::move(guardado));
  (void)borrar_arbol(staging);
  return DownloadOutcome::Completed;
}

void registrar_instalacion(TablaComandos& t) {
  // An install holds its thread for its whole length: on the blocking pool, like every transfer.
  auto instalacion =
      ocupando(comando("install_files", Modo::TareaBloqueante, claves("id", "files", "dest", "limitBps"),
                       [](const Llamada& llamada, const std::string& id, std::vector<RemoteFile> files,
                          const std::string& dest, std::optional<std::uint64_t> limit_bps, Aplicacion& app,
                          Downloads& descargas, CarpetasEnUso& en_uso) -> Resultado<std::string> {
                         auto registro = registro_de(llamada, descargas, id);
                         PedidoInstalacion pedido{id, std::move(files), dest, limit_bps.value_or(0)};
                         auto r = instalar(app, descargas.cliente, en_uso, pedido, registro->control());
                         // Ended before the result is unwrapped, so a failed install closes its
                         // registration as well.
                         registro->terminar();
                         return texto_resultado(VQ_TRY(std::move(r)));
                       }));
  instalacion.al_llegar = registrar_al_llegar();
  t.agregar(std::move(instalacion));
}

} // namespace vq
