/*
 * Parses the signing key and the package signatures from their nested base64 text, and checks a
 * package against them. The two readers share the line splitter and the strict decoder, and check
 * every length before cutting fields out by offset. `leer_firma_paquete` only establishes the form
 * and the key id; no signature is verified until `verificar_paquete` runs.
 */
#include "actualizacion/firma.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vq {

namespace {

constexpr std::string_view kComentario = "untrusted comment:";
// The trailing space belongs to the prefix: the text after it is what enters the signed bytes, so
// an extra space left in would make the global signature fail.
constexpr std::string_view kConfiable = "trusted comment: ";

// The lines of a text, a final line break allowed; "\r\n" ends a line too.
std::vector<std::string_view> lineas(std::string_view texto) {
  // The result holds views into `texto`, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // while "a\n\n" gives "a" and an empty line, which the exact line counts below then refuse.
  std::vector<std::string_view> l;
  while (!texto.empty()) {
    auto fin = texto.find('\n');
    auto linea = texto.substr(0, fin);
    if (linea.ends_with('\r')) linea.remove_suffix(1);
    l.push_back(linea);
    if (fin == std::string_view::npos) break;
    texto.remove_prefix(fin + 1);
  }
  return l;
}

std::optional<std::string> decodificar(std::string_view b64) { return base64_estricto(b64, false); }

} // namespace

Resultado<ClaveFirma> leer_clave_firma(std::string_view base64) {
  auto ausente = [] {
    return fallo(Clase::Ausente, "este launcher no tiene una clave válida para verificar actualizaciones");
  };
  auto texto = decodificar(base64);
  if (!texto) return ausente();
  auto l = lineas(*texto);
  if (l.size() != 2 || !l[0].starts_with(kComentario)) return ausente();
  auto bytes = decodificar(l[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the copies below rely on this size.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return ausente();
  ClaveFirma c;
  std::copy_n(bytes->begin() + 2, 8, c.id.begin());
  std::copy_n(bytes->begin() + 10, 32, c.clave.begin());
  // The same check any configured Ed25519 key passes: a point of the curve.
  if (!clave_ed25519(a_base64(std::string_view(*bytes).substr(10)))) return ausente();
  return c;
}

Resultado<FirmaPaquete> leer_firma_paquete(std::string_view base64, const ClaveFirma& clave) {
  auto ilegible = [] {
    return fallo(Clase::Integridad, "la firma del paquete de actualización no tiene el formato esperado");
  };
  auto texto = decodificar(base64);
  if (!texto) return ilegible();
  auto l = lineas(*texto);
  if (l.size() != 4 || !l[0].starts_with(kComentario) || !l[2].starts_with(kConfiable)) return ilegible();
  auto primera = decodificar(l[1]);
  auto global = decodificar(l[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bytes
  // with nothing before it.
  if (!primera || primera->size() != 74 || !global || global->size() != 64) return ilegible();
  FirmaPaquete f;
  auto algoritmo = primera->substr(0, 2);
  if (algoritmo != "ED" && algoritmo != "Ed") return ilegible();
  // This flag later decides which bytes `verificar_paquete` checks: the digest for "ED", the whole
  // content for "Ed".
  f.sobre_digesto = algoritmo == "ED";
  std::copy_n(primera->begin() + 2, 8, f.id.begin());
  f.firma = primera->substr(10);
  f.comentario = std::string(l[2].substr(kConfiable.size()));
  f.firma_global = std::move(*global);
  // Comparing ids here reports a package made with another key before anything is downloaded; it
  // proves nothing about the signature itself.
  if (f.id != clave.id)
    return fallo(Clase::Integridad, "el paquete de actualización está firmado con otra clave que la de este launcher");
  return f;
}

Hecho verificar_paquete(const ClaveFirma& clave, const FirmaPaquete& firma, std::string_view digesto,
                        std::string_view contenido) {
  auto no_valida = [] { return fallo(Clase::Integridad, "la firma del paquete de actualización no es válida"); };
  if (firma.id != clave.id) return no_valida();
  // A caller that passes empty `contenido` for an "Ed" signature has the empty text checked, so
  // the real bytes must be supplied in that case.
  if (!firma_ed25519_valida(clave.clave, firma.sobre_digesto ? digesto : contenido, firma.firma)) return no_valida();
  // The trusted comment is signed too, so a signature cannot be passed off with another comment.
  if (!firma_ed25519_valida(clave.clave, firma.firma + firma.comentario, firma.firma_global)) return no_valida();
  return {};
}

} // namespace vq
