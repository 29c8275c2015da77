#pragma once
// Putting a new launcher image in place of the running one: downloaded beside it, its signature checked
// with the configured key, and renamed over it in one step, so the file at that path is always a whole,
// runnable launcher, the old one until the new one is complete and checked.
#include "actualizacion/manifiesto.h"
#include "core/cliente_http.h"
#include "core/resultado.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Told of the download's start (the expected length), of each piece written, and of its end.
struct AvisosImagen {
  std::function<void(std::uint64_t total)> empieza = [](std::uint64_t) {};
  std::function<void(std::uint64_t trozo)> avanza = [](std::uint64_t) {};
  std::function<void()> termina = [] {};
};

// A package whose signature does not verify is of kind Integridad, an HTTP status other than 200 of kind
// Http; on any failure the temporary file is removed and `imagen` is untouched. The temporary file is
// never executable before its signature verified.
Hecho colocar_imagen(ClienteHttp& cliente, const Paquete& paquete, const ClaveFirma& clave,
                     const std::filesystem::path& imagen, const AvisosImagen& avisos = {});

} // namespace vq
