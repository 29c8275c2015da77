#pragma once
// The order and overlap in which an install's files are fetched and installed.
#include "core/resultado.h"
#include "juegos/descargas.h"
#include "juegos/manifiesto.h"

#include <functional>
#include <vector>

namespace vq {

using InstalarUno = std::function<Resultado<DownloadOutcome>(const Pendiente&)>;

// Runs the files at most four at a time, in list order. Two files that would share a staged file or a
// target never run together: the later one waits for the earlier. Every worker is started before any
// file is: when the system refuses one, nothing has been touched and the call ends with that error.
// The answers come in the order the files ended.
Resultado<std::vector<Resultado<DownloadOutcome>>> correr_archivos(const std::vector<Pendiente>& pendientes,
                                                                   const InstalarUno& instalar_uno);

} // namespace vq
