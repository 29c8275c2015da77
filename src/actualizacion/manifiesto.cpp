/*
 * Reads the update manifest and decides whether it offers something newer. `leer_manifiesto`
 * compares versions before it looks at the notes, the flags or the package, so those are validated
 * only for a newer version. The package entry is chosen by target, and its address and signature
 * text must pass their checks before a Manifiesto is returned. The package bytes themselves are
 * not examined here.
 */
#include "actualizacion/manifiesto.h"

#include "core/configuracion.h"

#include <charconv>

namespace vq {

namespace {

std::optional<std::vector<std::uint64_t>> partes_version(std::string_view texto) {
  std::vector<std::uint64_t> partes;
  while (true) {
    auto punto = texto.find('.');
    auto parte = texto.substr(0, punto);
    std::uint64_t n = 0;
    auto [fin, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
    // `from_chars` must consume the whole part, so "1.27-beta", "1..2", a trailing dot, a sign and
    // a number too large for 64 bits all give no version.
    if (parte.empty() || ec != std::errc{} || fin != parte.data() + parte.size()) return std::nullopt;
    partes.push_back(n);
    if (punto == std::string_view::npos) break;
    texto.remove_prefix(punto + 1);
  }
  if (partes.size() > 4) return std::nullopt;
  return partes;
}

std::unexpected<Error> ilegible(std::string texto) { return fallo(Clase::Integridad, std::move(texto)); }

// Gives null both for a missing key and for a value that is not text, so callers handle the two
// alike.
const Json* texto_en(const Json& o, const char* clave) {
  auto it = o.find(clave);
  return it != o.end() && it->is_string() ? &*it : nullptr;
}

// The entry of `objetivo`: in "platforms" when the manifest lists targets, else beside the version.
Resultado<const Json*> entrada_de(const Json& j, std::string_view objetivo) {
  auto plataformas = j.find("platforms");
  if (plataformas == j.end()) return &j;
  if (!plataformas->is_object()) return ilegible("las plataformas del manifiesto de actualización no son válidas");
  // The "-appimage" entry is tried first. If it exists but is not an object, the manifest is
  // refused rather than falling back to the plain target.
  for (auto clave : {std::string(objetivo) + "-appimage", std::string(objetivo)})
    if (auto it = plataformas->find(clave); it != plataformas->end()) {
      if (!it->is_object()) return ilegible("la entrada " + clave + " del manifiesto de actualización no es válida");
      return &*it;
    }
  return fallo(Clase::SinBuild,
               "the platform target " + std::string(objetivo) + " was not found in the update manifest");
}

} // namespace

std::optional<int> comparar_versiones(std::string_view a, std::string_view b) {
  auto pa = partes_version(a);
  auto pb = partes_version(b);
  if (!pa || !pb) return std::nullopt;
  // Parts are compared as numbers from the left: "1.9" against "1.10" gives -1 because 9 < 10,
  // although text order would say the opposite. "1.27" equals "1.27.0" because the missing third
  // part counts as 0.
  for (std::size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
    auto x = i < pa->size() ? (*pa)[i] : 0;
    auto y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Resultado<std::optional<Manifiesto>> leer_manifiesto(std::string_view clave_texto, std::string_view cuerpo,
                                                     std::string_view version_actual, std::string_view objetivo) {
  // The key is checked before the manifest, so an unusable key is reported as Ausente whatever the
  // body holds.
  auto clave = VQ_TRY(leer_clave_firma(clave_texto));
  auto j = leer_json(cuerpo);
  if (!j.is_object()) return ilegible("el manifiesto de actualización no tiene el formato esperado");
  auto* version = texto_en(j, "version");
  if (!version) return ilegible("el manifiesto de actualización no tiene el formato esperado");
  Manifiesto m;
  m.version = version->get<std::string>();
  // One leading "v" is removed, so "v1.27.0" becomes "1.27.0"; a second one would make the version
  // unreadable.
  if (m.version.starts_with('v')) m.version.erase(0, 1);
  auto orden = comparar_versiones(m.version, version_actual);
  if (!orden) return ilegible("la versión del manifiesto de actualización no es válida: " + m.version);
  if (*orden < 0)
    return fallo("el manifiesto ofrece la versión " + m.version + ", anterior a la instalada (" +
                 std::string(version_actual) + ")");
  // An equal version ends here, so a manifest for the running version is accepted even if its
  // package entry is missing or malformed.
  if (*orden == 0) return std::optional<Manifiesto>{};

  // The defaults are JSON values rather than C++ ones, so a key of the wrong type arrives as it is
  // and is refused below with its own message. Missing or null notes become empty text.
  auto notas = j.value("notes", Json{});
  auto obligatoria = j.value("obligatoria", Json(false));
  auto en = j.value("obligatoriaEn", Json::array());
  if (!notas.is_null() && !notas.is_string()) return ilegible("las notas del manifiesto no son texto");
  if (!obligatoria.is_boolean() || !en.is_array())
    return ilegible("las marcas de actualización obligatoria no son válidas");
  m.notas = notas.is_string() ? notas.get<std::string>() : "";
  m.obligatoria = obligatoria.get<bool>();
  for (const auto& o : en) {
    if (!o.is_string()) return ilegible("las marcas de actualización obligatoria no son válidas");
    m.obligatoria_en.push_back(o.get<std::string>());
  }

  // `entrada` is a reference into `j`, or `j` itself when there is no "platforms", so it is valid
  // until this function returns.
  const Json& entrada = *VQ_TRY(entrada_de(j, objetivo));
  auto* url = texto_en(entrada, "url");
  auto* firma = texto_en(entrada, "signature");
  if (!url || !firma) return ilegible("el paquete del manifiesto de actualización no tiene el formato esperado");
  m.paquete.url = url->get<std::string>();
  if (!direccion_permitida(m.paquete.url)) return ilegible("la dirección del paquete de actualización no es segura");
  // This checks the signature's form and key id only; `verificar_paquete` checks it against the
  // downloaded bytes during the install.
  m.paquete.firma = VQ_TRY(leer_firma_paquete(firma->get<std::string>(), clave));
  return std::optional<Manifiesto>{std::move(m)};
}

// `appimage` tells the page whether this launcher runs as an AppImage, without which
// `Actualizador::instalar` refuses.
Json hallazgo_a_json(const Manifiesto& m, std::string_view version_actual, bool appimage) {
  return Json{{"version", m.version},         {"actual", version_actual},          {"notas", m.notas},
              {"obligatoria", m.obligatoria}, {"obligatoriaEn", m.obligatoria_en}, {"appimage", appimage}};
}

} // namespace vq
