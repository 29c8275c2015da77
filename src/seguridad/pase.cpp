/*
 * Checks a signed pass in a fixed order: key, shape, signature, then content and expiry, so the
 * payload is parsed as JSON only once its signature has verified. The first failure ends the check
 * with its reason. The page's command runs the same check with the configured key and the current
 * time.
 */
#include "seguridad/pase.h"

#include "core/cripto.h"
#include "core/reloj.h"

#include <optional>
#include <string>

namespace vq {

namespace {

// Only plain non-negative integers: 1.0, 1e0, "1" and -0 are not.
std::optional<std::uint64_t> entero(const Json& objeto, const char* clave) {
  auto it = objeto.find(clave);
  if (it == objeto.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

Json rechazo(const char* motivo) { return Json{{"ok", false}, {"motivo", motivo}}; }

} // namespace

Json verificar_pase(std::string_view clave_publica, std::string_view pase, std::uint64_t ahora_ms) {
  auto clave = clave_ed25519(clave_publica);
  if (!clave) return rechazo("sin_clave");
  auto punto = pase.find('.');
  // Exactly one dot: the second search starts past the first, so "a.b.c" is refused before any
  // decoding.
  if (punto == std::string_view::npos || pase.find('.', punto + 1) != std::string_view::npos) return rechazo("formato");
  auto carga = base64_estricto(pase.substr(0, punto), true);
  auto firma = base64_estricto(pase.substr(punto + 1), true);
  if (!carga || !firma || firma->size() != 64) return rechazo("formato");
  if (!firma_ed25519_valida(*clave, *carga, *firma)) return rechazo("firma");
  auto contenido = leer_json(*carga);
  if (contenido.is_discarded() || !contenido.is_object()) return rechazo("formato");
  auto version = entero(contenido, "v");
  auto vence = entero(contenido, "vence");
  // A missing version fails too, since an empty optional never equals 1.
  if (version != 1u || !vence) return rechazo("formato");
  // With `vence` 1000 the pass still holds at 1000 and has expired at 1001.
  if (*vence < ahora_ms) return rechazo("vencido");
  return Json{{"ok", true}, {"contenido", std::move(contenido)}};
}

void registrar_pase(TablaComandos& tabla) {
  tabla.agregar(comando("pase_verificar", Modo::Ui, claves("pase"), [](const std::string& pase, Aplicacion& app) {
    return verificar_pase(clave_pase_vigente(app.configuracion()), pase, ahora_ms());
  }));
}

} // namespace vq
