#pragma once
// The update service's manifest: the version, its notes, and per target the package's address and its
// signature by the signing tool (actualizacion/firma.h), as a static file
// {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}} or as one target's
// answer with "url" and "signature" beside the version. The page's own keys `obligatoria` and
// `obligatoriaEn` say whether the update is mandatory. The manifest itself is not signed: what runs is
// only a package whose bytes verify with the configured key.
#include "actualizacion/firma.h"
#include "core/json.h"
#include "core/resultado.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct Paquete {
  std::string url;
  FirmaPaquete firma;
};

struct Manifiesto {
  std::string version; // without the "v" a manifest may put before it
  std::string notas;
  bool obligatoria = false;
  std::vector<std::string> obligatoria_en;
  Paquete paquete; // the one for the target asked about
};

// -1, 0 or 1; versions are dotted non-negative integers ("1.27.0"), missing parts count as 0.
// Nothing when either text is not such a version.
std::optional<int> comparar_versiones(std::string_view a, std::string_view b);

// Reads the manifest for `objetivo` ("linux-x86_64"; an "-appimage" entry of that target comes first).
// Nothing when its version is the running one. The key is refused as Ausente (nothing is trusted without
// it); a manifest that is not in the format above, names no safe address or carries a signature not made
// by that key is of kind Integridad; an older version is a General error, and a target the manifest has
// no build for is of kind SinBuild (the page takes it as "nothing newer").
Resultado<std::optional<Manifiesto>> leer_manifiesto(std::string_view clave, std::string_view cuerpo,
                                                     std::string_view version_actual, std::string_view objetivo);

// The answer of the check for the page.
Json hallazgo_a_json(const Manifiesto& m, std::string_view version_actual, bool appimage);

} // namespace vq
