#pragma once
// The portal panel: the platform's web portal in a window of its own, opened with a one-time code.
#include "core/comandos.h"

#include <optional>
#include <string>

namespace vq {

// The portal address; the code travels in the fragment only.
Resultado<std::string> url_portal(const std::string& origen, const std::string& codigo, bool admin,
                                  const std::optional<std::string>& ir);
// True when the address is on the platform's own site (same scheme, host and port as `origen`).
bool es_url_del_sitio(const std::string& direccion, const std::string& origen);
// Downloads are allowed only from the site itself or from data the portal page made.
bool descarga_permitida(const std::string& direccion, const std::string& origen);
// The file name the save dialog proposes for a suggested destination.
std::string nombre_para_guardar(const std::string& destino_sugerido);
bool es_png(const std::string& nombre);

void registrar_panel(TablaComandos& tabla);

} // namespace vq
