#pragma once
// The signed update manifest: an envelope {"manifiesto": base64 of the payload's bytes, "firma": base64 of
// their Ed25519 signature}. Everything that decides what runs (version, expiry, the artefact's address,
// length and digest, the mandatory flags) is inside the signed bytes; nothing outside them is read.
#include "core/json.h"
#include "core/resultado.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct Artefacto {
  std::string url;
  std::uint64_t tamano = 0;
  std::string sha256; // 64 lower-case hexadecimal characters
};

struct Manifiesto {
  std::string version;
  std::uint64_t vence = 0; // ms since 1970 (UTC)
  std::string notas;
  bool obligatoria = false;
  std::vector<std::string> obligatoria_en;
  Artefacto artefacto; // the one for the target asked about
};

// The update key as configured: a refusal of kind Ausente when it is not a usable Ed25519 public key, so
// nothing is fetched or trusted without one.
Hecho clave_actualizaciones_valida(std::string_view clave);

// -1, 0 or 1; versions are dotted non-negative integers ("1.27.0"), missing parts count as 0.
// Nothing when either text is not such a version.
std::optional<int> comparar_versiones(std::string_view a, std::string_view b);

// Checks the envelope against the key (standard base64 of the Ed25519 public key), then the payload:
// a newer version for `objetivo`, not expired at `ahora_ms`. Nothing when the manifest's version is the
// running one. A bad signature or a malformed payload is of kind Integridad; an older version, an expired
// manifest and a target the manifest has no build for are refused as General errors whose texts say so.
Resultado<std::optional<Manifiesto>> leer_manifiesto(std::string_view clave, std::string_view cuerpo,
                                                     std::string_view version_actual, std::string_view objetivo,
                                                     std::uint64_t ahora_ms);

// The answer of the check for the page.
Json hallazgo_a_json(const Manifiesto& m, std::string_view version_actual, bool appimage);

} // namespace vq
