#pragma once
// The state behind the update commands: the last manifest found and whether an install runs.
#include "actualizacion/imagen.h"
#include "actualizacion/manifiesto.h"
#include "core/cliente_http.h"
#include "core/configuracion.h"
#include "core/resultado.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vq {

// Told when the new image is in place but work began meanwhile: it starts with the next launch.
inline constexpr const char* kTextoVersionParaLaProxima =
    "La versión nueva quedó instalada: se abre la próxima vez que inicies Velquora.";

inline constexpr std::string_view kObjetivoLinux = "linux-x86_64";

struct EntornoActualizador {
  // Whether work runs that the launcher must not restart under (core/ocupacion.h).
  std::function<bool()> ocupado = [] { return false; };
  // The AppImage the launcher runs from; empty when it does not run as one.
  std::function<std::filesystem::path()> imagen;
  // Starts the image now in place in the launcher's place and quits.
  std::function<Hecho(const std::filesystem::path&)> relevar;
};

class Actualizador {
public:
  explicit Actualizador(EntornoActualizador entorno) : entorno_(std::move(entorno)) {}

  // The newer version found, or nothing when the running one is the latest.
  Resultado<std::optional<Manifiesto>> buscar(const Configuracion& c);
  // Downloads, checks and places the image found last, then starts it and quits. Refused while busy.
  Hecho instalar(const AvisosImagen& avisos);

  bool es_appimage() const { return !entorno_.imagen().empty(); }

private:
  EntornoActualizador entorno_;
  ClienteHttp cliente_;
  std::mutex mutex_;
  std::optional<Manifiesto> hallado_;
  ClaveFirma clave_; // the key the manifest found last was read with
  std::atomic<bool> instalando_{false};
};

// The manifest's address: the update service and the configured path with the target filled in.
std::string direccion_manifiesto(const Configuracion& c, std::string_view objetivo);

} // namespace vq
