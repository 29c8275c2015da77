#pragma once
// Installing a game from its file manifest: every file is downloaded into the staging folder, unpacked
// or copied beside its target while it is hashed, checked and moved into place, and recorded in the
// folder's resume file so that a later call skips it.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "core/resultado.h"
#include "juegos/carpetas.h"
#include "juegos/descargas.h"
#include "juegos/manifiesto.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vq {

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
