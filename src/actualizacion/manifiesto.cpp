#include "actualizacion/manifiesto.h"

#include "core/configuracion.h"
#include "core/cripto.h"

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
    if (parte.empty() || ec != std::errc{} || fin != parte.data() + parte.size()) return std::nullopt;
    partes.push_back(n);
    if (punto == std::string_view::npos) break;
    texto.remove_prefix(punto + 1);
  }
  if (partes.size() > 4) return std::nullopt;
  return partes;
}

std::unexpected<Error> ilegible(std::string texto) { return fallo(Clase::Integridad, std::move(texto)); }

bool es_hex_minuscula(const std::string& t) {
  return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

Hecho clave_actualizaciones_valida(std::string_view clave) {
  if (!clave_ed25519(clave))
    return fallo(Clase::Ausente, "este launcher no tiene una clave válida para verificar actualizaciones");
  return {};
}

std::optional<int> comparar_versiones(std::string_view a, std::string_view b) {
  auto pa = partes_version(a);
  auto pb = partes_version(b);
  if (!pa || !pb) return std::nullopt;
  for (std::size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
    auto x = i < pa->size() ? (*pa)[i] : 0;
    auto y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Resultado<std::optional<Manifiesto>> leer_manifiesto(std::string_view clave_texto, std::string_view cuerpo,
                                                     std::string_view version_actual, std::string_view objetivo,
                                                     std::uint64_t ahora_ms) {
  VQ_TRY(clave_actualizaciones_valida(clave_texto));
  auto clave = clave_ed25519(clave_texto);
  auto sobre = leer_json(cuerpo);
  if (!sobre.is_object() || !sobre.contains("manifiesto") || !sobre.contains("firma") ||
      !sobre["manifiesto"].is_string() || !sobre["firma"].is_string())
    return ilegible("el manifiesto de actualización no tiene el formato esperado");
  auto carga = base64_estricto(sobre["manifiesto"].get<std::string>(), false);
  auto firma = base64_estricto(sobre["firma"].get<std::string>(), false);
  if (!carga || !firma || firma->size() != 64)
    return ilegible("el manifiesto de actualización no tiene el formato esperado");
  if (!firma_ed25519_valida(*clave, *carga, *firma))
    return ilegible("la firma del manifiesto de actualización no es válida");

  auto j = leer_json(*carga);
  if (!j.is_object()) return ilegible("el manifiesto de actualización no es JSON");
  auto v = j.find("v");
  auto version = j.find("version");
  auto vence = j.find("vence");
  if (v == j.end() || !v->is_number_unsigned() || v->get<std::uint64_t>() != 1 || version == j.end() ||
      !version->is_string() || vence == j.end() || !vence->is_number_unsigned())
    return ilegible("el manifiesto de actualización no tiene el formato esperado");
  Manifiesto m;
  m.version = version->get<std::string>();
  m.vence = vence->get<std::uint64_t>();
  auto orden = comparar_versiones(m.version, version_actual);
  if (!orden) return ilegible("la versión del manifiesto de actualización no es válida: " + m.version);
  if (m.vence < ahora_ms) return fallo("el manifiesto de actualización venció");
  if (*orden < 0)
    return fallo("el manifiesto ofrece la versión " + m.version + ", anterior a la instalada (" +
                 std::string(version_actual) + ")");
  if (*orden == 0) return std::optional<Manifiesto>{};

  auto notas = j.value("notas", Json{});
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

  auto artefactos = j.value("artefactos", Json::object());
  auto it = artefactos.is_object() ? artefactos.find(std::string(objetivo)) : artefactos.end();
  if (it == artefactos.end()) return fallo("target " + std::string(objetivo) + " not found in the update manifest");
  const auto& a = *it;
  if (!a.is_object() || !a.contains("url") || !a["url"].is_string() || !a.contains("tamano") ||
      !a["tamano"].is_number_unsigned() || !a.contains("sha256") || !a["sha256"].is_string())
    return ilegible("el artefacto del manifiesto no tiene el formato esperado");
  m.artefacto = {a["url"].get<std::string>(), a["tamano"].get<std::uint64_t>(), a["sha256"].get<std::string>()};
  if (!es_hex_minuscula(m.artefacto.sha256) || m.artefacto.tamano == 0)
    return ilegible("el artefacto del manifiesto no tiene el formato esperado");
  if (!direccion_permitida(m.artefacto.url)) return ilegible("la dirección del artefacto no es segura");
  return std::optional<Manifiesto>{std::move(m)};
}

Json hallazgo_a_json(const Manifiesto& m, std::string_view version_actual, bool appimage) {
  return Json{{"version", m.version},         {"actual", version_actual},          {"notas", m.notas},
              {"obligatoria", m.obligatoria}, {"obligatoriaEn", m.obligatoria_en}, {"appimage", appimage}};
}

} // namespace vq
