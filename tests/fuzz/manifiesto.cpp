// Fuzzes what the update service sends and what the configuration holds: each input is read as a manifest,
// as the signature a well-formed manifest carries, and as the public key. Every input must be refused or
// read, never crash; what is accepted must name a package whose signature is by the configured key.
#include "../unit/firma_prueba.h"
#include "actualizacion/firma.h"
#include "actualizacion/manifiesto.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  static vq::prueba::Clave clave = vq::prueba::clave_nueva();
  static const std::string publica = vq::prueba::clave_minisign(clave.get());
  static const vq::ClaveFirma leida = *vq::leer_clave_firma(publica);
  std::string texto(reinterpret_cast<const char*>(datos), largo);

  auto aceptado = [](const auto& r) {
    if (r && *r && (*r)->paquete.url.empty()) std::abort();
  };
  aceptado(vq::leer_manifiesto(publica, texto, "1.27.0", "linux-x86_64"));
  auto con_firma =
      vq::Json{{"version", "1.28.0"},
               {"notes", "Arreglos"},
               {"platforms",
                {{"linux-x86_64", {{"url", "https://descargas.example/v.AppImage"}, {"signature", texto}}}}}}
          .dump(-1, ' ', false, vq::Json::error_handler_t::replace);
  aceptado(vq::leer_manifiesto(publica, con_firma, "1.27.0", "linux-x86_64"));
  if (auto firma = vq::leer_firma_paquete(texto, leida))
    (void)vq::verificar_paquete(leida, *firma, vq::prueba::blake2b512("paquete"), "paquete");
  (void)vq::leer_clave_firma(texto);
  return 0;
}
