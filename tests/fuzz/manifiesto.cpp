// Fuzzes the update manifest reader: each input is read as an envelope as it came, and again as a payload
// signed with a key made at start, so what lies past the signature check is reached too. Every input must
// be refused or read, never crash.
#include "../unit/firma_prueba.h"
#include "actualizacion/manifiesto.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  static vq::prueba::Clave clave = vq::prueba::clave_nueva();
  static const std::string publica = vq::prueba::publica(clave.get());
  constexpr std::uint64_t ahora = 1'790'000'000'000;
  std::string texto(reinterpret_cast<const char*>(datos), largo);
  (void)vq::leer_manifiesto(publica, texto, "1.27.0", "linux-x86_64", ahora);
  auto sobre = vq::Json{{"manifiesto", vq::prueba::base64(texto, false)},
                        {"firma", vq::prueba::base64(vq::prueba::firmar(clave.get(), texto), false)}}
                   .dump();
  auto r = vq::leer_manifiesto(publica, sobre, "1.27.0", "linux-x86_64", ahora);
  // What is accepted is a newer version with a whole artefact.
  if (r && *r && ((*r)->artefacto.sha256.size() != 64 || (*r)->artefacto.tamano == 0)) std::abort();
  return 0;
}
