#pragma once
// The check of the signed offline sign-in pass: payload and Ed25519 signature, its version and expiry.
#include "core/comandos.h"

#include <cstdint>
#include <string_view>

namespace vq {

// {"ok": true, "contenido": payload} or {"ok": false, "motivo": "sin_clave"|"formato"|"firma"|"vencido"}.
// `clave_publica` is the standard base64 text of the platform's Ed25519 public key.
Json verificar_pase(std::string_view clave_publica, std::string_view pase, std::uint64_t ahora_ms);

void registrar_pase(TablaComandos& tabla);

} // namespace vq
