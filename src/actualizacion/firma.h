#pragma once
// Keys and signatures of the tool that signs the launcher's packages (minisign's text form). The key is
// configured as the base64 of its two lines ("untrusted comment: ..." and the base64 of "Ed", an 8-byte
// key id and the 32-byte Ed25519 key); a package's signature is served as the base64 of its four lines
// (a comment, the base64 of the algorithm, the key id and the 64-byte signature, "trusted comment: ...", and
// the signature of the first signature followed by that comment). "ED" signs the BLAKE2b-512 digest of the
// package, "Ed" the package itself.
#include "core/cripto.h"
#include "core/resultado.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq {

using IdClave = std::array<std::uint8_t, 8>;

struct ClaveFirma {
  IdClave id{};
  ClaveEd25519 clave{};
};

struct FirmaPaquete {
  bool sobre_digesto = true; // "ED": signs the package's BLAKE2b-512 digest
  IdClave id{};
  std::string firma;        // 64 bytes
  std::string comentario;   // the trusted comment's text
  std::string firma_global; // 64 bytes, over `firma` followed by `comentario`
};

// A key that is not in that form is of kind Ausente: without it nothing is fetched or trusted.
Resultado<ClaveFirma> leer_clave_firma(std::string_view base64);
// A signature text not in that form, or made by another key, is of kind Integridad.
Resultado<FirmaPaquete> leer_firma_paquete(std::string_view base64, const ClaveFirma& clave);

// Checks a package's signature. `digesto` is the package's BLAKE2b-512 digest; `contenido` the whole
// package, only read for signatures over the package itself. A mismatch is of kind Integridad.
Hecho verificar_paquete(const ClaveFirma& clave, const FirmaPaquete& firma, std::string_view digesto,
                        std::string_view contenido);

} // namespace vq
