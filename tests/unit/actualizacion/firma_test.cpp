/*
 * Checks package signatures end to end: a fresh key signs a small fake package, the served text is
 * parsed against the public key, and the parsed signature is then checked against the package
 * bytes and their BLAKE2b-512 digest. One table holds both accepted signing modes and the tampered
 * variants, which must parse and yet fail verification with an integrity error. A second test pins
 * the digest itself, since the verification cases rely on it.
 */
#include "actualizacion/firma.h"
#include "firma_prueba.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vq;
using namespace vq::prueba;

namespace {

const std::string kPaquete = "#!/bin/sh\necho nuevo\n" + std::string(5000, 'x');

} // namespace

TEST(FirmaPaquete, OnlyTheSignedBytesUnderTheSignedCommentVerify) {
  Clave clave = clave_nueva();
  Clave otra = clave_nueva();
  auto publica = leer_clave_firma(clave_minisign(clave.get()));
  ASSERT_TRUE(publica) << publica.error().texto;
  struct Caso {
    const char* nombre;
    std::string firma;   // the served text
    std::string paquete; // the downloaded bytes
    bool valida;
  };
  auto alterado = kPaquete;
  // Index 100 lies past the 21-byte script header, so one 'x' becomes 'y' and the length stays the
  // same.
  alterado[100] ^= 1;
  OpcionesFirma cruda;
  cruda.sobre_digesto = false;
  OpcionesFirma otro_comentario;
  otro_comentario.comentario_firmado = "timestamp:1\tfile:Otro.AppImage";
  // The algorithm bytes say "over the package" for a signature made over its digest.
  auto cambiada = [&] {
    auto t = *base64_estricto(firma_minisign(clave.get(), kPaquete), false);
    // The decoded text has lines; the second is itself base64 and starts with the two algorithm
    // bytes, so both layers are unwrapped and wrapped again around the one changed byte.
    auto i = t.find('\n') + 1;
    auto primera = *base64_estricto(t.substr(i, t.find('\n', i) - i), false);
    primera[1] = 'd';
    return base64(t.substr(0, i) + base64(primera, false) + t.substr(t.find('\n', i)), false);
  };
  std::vector<Caso> casos{
      {"over the digest", firma_minisign(clave.get(), kPaquete), kPaquete, true},
      {"over the package itself", firma_minisign(clave.get(), kPaquete, cruda), kPaquete, true},
      {"one byte of the package changed", firma_minisign(clave.get(), kPaquete), alterado, false},
      {"one byte changed, signed over the package", firma_minisign(clave.get(), kPaquete, cruda), alterado, false},
      {"a byte added", firma_minisign(clave.get(), kPaquete), kPaquete + "\n", false},
      {"the trusted comment changed after signing", firma_minisign(clave.get(), kPaquete, otro_comentario), kPaquete,
       false},
      {"another key under the same id", firma_minisign(otra.get(), kPaquete), kPaquete, false},
      {"the algorithm changed after signing", cambiada(), kPaquete, false},
  };
  for (const auto& c : casos) {
    auto firma = leer_firma_paquete(c.firma, *publica);
    // Tampered cases must parse too, so that their refusal comes from verificar_paquete.
    ASSERT_TRUE(firma) << c.nombre << ": " << firma.error().texto;
    auto r = verificar_paquete(*publica, *firma, blake2b512(c.paquete), c.paquete);
    EXPECT_EQ(r.has_value(), c.valida) << c.nombre;
    if (!r) {
      EXPECT_EQ(r.error().clase, Clase::Integridad) << c.nombre;
    }
  }
}

TEST(FirmaPaquete, TheDigestIsBlake2b512FedInPieces) {
  Blake2b512 h;
  // Splitting 5021 bytes as 7 and 5014 leaves the first piece short of BLAKE2b's 128-byte block.
  h.agregar(std::string_view(kPaquete).substr(0, 7));
  h.agregar(std::string_view(kPaquete).substr(7));
  EXPECT_EQ(h.terminar(), blake2b512(kPaquete));
  // The published value for the empty input (RFC 7693's BLAKE2b-512).
  EXPECT_EQ(a_base64(Blake2b512().terminar()),
            "eGoC90IBWQPGxv2FJVLScpEvR0DhWEdhiobiF/cfVBnSXhAxr+5YUxOJZESTTrBLkDpoWxRIt1XVb3Aa/pvizg==");
}
