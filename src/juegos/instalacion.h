#pragma once
// Installing a game from its file manifest: every file is downloaded into the staging folder, unpacked
// or copied beside its target while it is hashed, checked and moved into place, and recorded in the
// folder's resume file so that a later call skips it.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/resultado.h"
#include "juegos/carpetas.h"
#include "juegos/descargas.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vq {

struct RemoteFile {
  std::string path;
  std::string url;
  std::uint64_t size = 0;       // of the installed file
  std::string sha256;           // of the installed file
  std::string compression;      // exactly "zstd": the stored form is a zstd stream; anything else: the file itself
  std::uint64_t storedSize = 0; // of what is downloaded
};

// Unpacks or copies a complete staged download to `target` while hashing it, checks length and digest,
// and moves it into place; the staged file is gone afterwards unless a disk error stopped the work.
Hecho install_staged_file(const std::filesystem::path& staged, const std::filesystem::path& target,
                          const RemoteFile& entrada);

struct PedidoInstalacion {
  std::string id;
  std::vector<RemoteFile> files;
  std::filesystem::path dest;
  std::uint64_t limit_bps = 0; // for the whole install; 0: none
};

// The whole install; `control` is the call's pause/cancel byte. Refused while another install or a
// verification works on the same folder.
Resultado<DownloadOutcome> instalar(const Aplicacion& app, ClienteHttp& cliente, CarpetasEnUso& en_uso,
                                    const PedidoInstalacion& pedido, DownloadControl& control);

void registrar_instalacion(TablaComandos& tabla);

} // namespace vq

template <> struct vq::Decodificar<vq::RemoteFile> { static vq::Resultado<vq::RemoteFile> de(const vq::Json& valor); };
