/*
 * Reads the launcher's settings from JSON and derives values from them: the real-time address, the
 * content-security policy and the public keys in force. leer_configuracion sends its nested
 * service and tool objects through the same aplicar functions that take overrides, starting from
 * an empty base, so both sources meet the same checks. Those functions work on their own copy of
 * the base and return it only on success, so a refused value never leaves a half-changed result.
 */
#include "core/configuracion.h"

#include "core/sha256.h"
#include "core/url.h"

#include <set>

namespace vq {

namespace {

// An empty string is accepted; an absent key or a value of another type fails.
Resultado<std::string> texto(const Json& o, const char* clave) {
  auto it = o.find(clave);
  if (it == o.end() || !it->is_string()) return fallo(std::string("falta el texto `") + clave + "`");
  return it->get<std::string>();
}

Resultado<VentanaConfigurada> ventana(const Json& o) {
  // A window absent from the configuration arrives here as a null value and is refused before any
  // field is read.
  if (!o.is_object()) return fallo("ventana sin datos");
  VentanaConfigurada v;
  auto etiqueta = texto(o, "etiqueta");
  auto pagina = texto(o, "pagina");
  auto titulo = texto(o, "titulo");
  if (!etiqueta || !pagina || !titulo) return fallo("ventana incompleta");
  v.etiqueta = *etiqueta;
  v.pagina = *pagina;
  v.titulo = *titulo;
  // Sizes are optional, and a missing one becomes 0.
  v.ancho = o.value("ancho", 0);
  v.alto = o.value("alto", 0);
  v.ancho_min = o.value("anchoMinimo", 0);
  v.alto_min = o.value("altoMinimo", 0);
  return v;
}

} // namespace

bool direccion_permitida(const std::string& direccion) {
  auto u = analizar_url(direccion);
  if (!u) return false;
  if (u->esquema == "https" || u->esquema == "wss") return true;
  if (u->esquema == "http" || u->esquema == "ws") return es_loopback(u->anfitrion);
  return false;
}

Resultado<Servicios> aplicar_servicios(Servicios s, std::string_view json_entorno) {
  auto j = leer_json(json_entorno);
  if (!j.is_object()) return fallo("VELQUORA_SERVICIOS no es un objeto JSON");
  struct Campo {
    const char* clave;
    std::string Servicios::*miembro;
  };
  // Each row ties a JSON key to the member it fills. A new service needs a row here, and also an
  // entry in servicios_a_json and in the list politica_contenido walks.
  static constexpr Campo campos[] = {
      {"api", &Servicios::api},       {"tiempoReal", &Servicios::tiempo_real},          {"portal", &Servicios::portal},
      {"medios", &Servicios::medios}, {"actualizaciones", &Servicios::actualizaciones}, {"web", &Servicios::web},
  };
  for (const auto& c : campos) {
    auto it = j.find(c.clave);
    // A missing key keeps the base's address, and keys outside the table are ignored.
    if (it == j.end()) continue;
    if (!it->is_string() || !direccion_permitida(it->get<std::string>()))
      return fallo(std::string("VELQUORA_SERVICIOS: dirección no válida para `") + c.clave + "`");
    s.*c.miembro = it->get<std::string>();
  }
  return s;
}

Resultado<HerramientaConfigurada> aplicar_herramienta_video(HerramientaConfigurada h, std::string_view json) {
  auto j = leer_json(json);
  if (!j.is_object()) return fallo("VELQUORA_HERRAMIENTA_VIDEO no es un objeto JSON");
  for (auto [clave, destino] : {std::pair{"sha256", &h.sha256}, std::pair{"sha256Programa", &h.sha256_programa}}) {
    auto it = j.find(clave);
    if (it == j.end()) continue;
    if (!it->is_string())
      return fallo(std::string("VELQUORA_HERRAMIENTA_VIDEO: digesto no válido para `") + clave + "`");
    const auto texto = it->get<std::string>();
    // An empty digest is let through on purpose: it overwrites the base's and so can switch the
    // tool off.
    if (!texto.empty() && !es_sha256_minusculas(texto))
      return fallo(std::string("VELQUORA_HERRAMIENTA_VIDEO: digesto no válido para `") + clave + "`");
    *destino = texto;
  }
  if (auto it = j.find("bytes"); it != j.end()) {
    // Negative numbers, fractions and quoted numbers all fail this test, so -1, 1.5 and "10" are
    // refused.
    if (!it->is_number_unsigned()) return fallo("VELQUORA_HERRAMIENTA_VIDEO: tamaño no válido para `bytes`");
    h.bytes = it->get<std::uint64_t>();
  }
  return h;
}

Json servicios_a_json(const Servicios& s) {
  return Json{{"api", s.api},       {"tiempoReal", s.tiempo_real},          {"portal", s.portal},
              {"medios", s.medios}, {"actualizaciones", s.actualizaciones}, {"web", s.web}};
}

Servicios con_tiempo_real(Servicios s) {
  // An address already set wins. The prefix test matches both http and https, which the derivation
  // below relies on.
  if (!s.tiempo_real.empty() || s.api.rfind("http", 0) != 0) return s;
  std::string base = s.api;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto derivada = "ws" + base.substr(4) + "/comunidad/ws";
  // An http API on a host that isn't loopback would give a ws address that is not permitted, so
  // the field then stays empty.
  if (direccion_permitida(derivada)) s.tiempo_real = std::move(derivada);
  return s;
}

namespace {

std::string origen(const std::string& direccion) {
  auto u = analizar_url(direccion);
  if (!u) return {};
  std::string anfitrion = u->anfitrion.find(':') != std::string::npos ? "[" + u->anfitrion + "]" : u->anfitrion;
  return u->esquema + "://" + anfitrion + (u->puerto ? ":" + std::to_string(*u->puerto) : "");
}

} // namespace

std::string politica_contenido(const Servicios& s, std::string_view entrada_cuerpos, std::string_view entrada_canales) {
  // The set removes duplicates, so services sharing an origin add it once, and its sorted order
  // keeps the policy text stable.
  std::set<std::string> conectar;
  for (const auto* d : {&s.api, &s.tiempo_real, &s.medios, &s.actualizaciones, &s.portal, &s.web})
    if (auto o = origen(*d); !o.empty()) conectar.insert(o);
  std::string lista;
  // Each origin brings its own leading space, so the list can be joined straight after the last
  // source of a directive, even when it is empty.
  for (const auto& o : conectar) lista += " " + o;
  // The two loopback entries are kept apart from the list because they belong in connect-src
  // alone, not among the image and media sources.
  std::string solo_conectar;
  for (auto entrada : {entrada_cuerpos, entrada_canales})
    if (!entrada.empty()) solo_conectar += " " + std::string(entrada);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https:" +
         lista + "; media-src 'self' data: blob: https:" + lista +
         "; font-src 'self' data:; connect-src 'self' blob: data: https: wss:" + lista + solo_conectar +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src https:";
}

namespace {

// Only plain http towards loopback counts as local; an https address on this machine still gets
// the regular key.
bool servicio_local(const std::string& direccion) {
  auto url = analizar_url(direccion);
  return url && url->esquema == "http" && es_loopback(url->anfitrion);
}

} // namespace

std::string clave_pase_vigente(const Configuracion& c) {
  // The choice follows the API address held in c at the time of the call, so service overrides
  // must be applied before asking. Without a demo key the regular one is used even locally.
  if (servicio_local(c.servicios.api) && !c.clave_publica_pase_demo.empty()) return c.clave_publica_pase_demo;
  return c.clave_publica_pase;
}

std::string clave_actualizaciones_vigente(const Configuracion& c) {
  if (servicio_local(c.servicios.actualizaciones) && !c.clave_publica_actualizaciones_demo.empty())
    return c.clave_publica_actualizaciones_demo;
  return c.clave_publica_actualizaciones;
}

Resultado<Configuracion> leer_configuracion(std::string_view texto_config) {
  auto j = leer_json(texto_config);
  if (!j.is_object()) return fallo("la configuración no es JSON");
  Configuracion c;
  // These six texts are mandatory: VQ_TRY leaves the function with the error of the first one
  // missing.
  for (auto [clave, destino] :
       {std::pair{"producto", &c.producto}, std::pair{"version", &c.version},
        std::pair{"identificador", &c.identificador}, std::pair{"descripcion", &c.descripcion},
        std::pair{"correoSoporte", &c.correo_soporte}, std::pair{"tituloPanel", &c.titulo_panel}}) {
    *destino = VQ_TRY(texto(j, clave));
  }
  auto principal = ventana(j.value("ventanaPrincipal", Json{}));
  auto overlay = ventana(j.value("ventanaOverlay", Json{}));
  if (!principal || !overlay) return fallo("ventanas mal configuradas");
  c.principal = *principal;
  c.overlay = *overlay;
  // Entries that aren't strings are skipped without failing the whole configuration.
  for (const auto& p : j.value("permisos", Json::array()))
    if (p.is_string()) c.permisos.push_back(p.get<std::string>());
  // Keys are optional here; an absent one becomes an empty string, which the functions choosing
  // the key in force treat as no demo key.
  auto claves = j.value("claves", Json::object());
  c.clave_publica_actualizaciones = claves.value("actualizaciones", "");
  c.clave_publica_pase = claves.value("pase", "");
  c.clave_publica_pase_demo = claves.value("paseDemo", "");
  c.clave_publica_actualizaciones_demo = claves.value("actualizacionesDemo", "");
  c.ruta_actualizaciones = j.value("actualizaciones", Json::object()).value("endpoint", "");
  // The object is turned back into text so that the built-in addresses pass the same permission
  // check as replaced ones.
  c.servicios = VQ_TRY(aplicar_servicios({}, volcar(j.value("servicios", Json::object()))));
  c.herramienta_video = VQ_TRY(aplicar_herramienta_video({}, volcar(j.value("herramientaVideo", Json::object()))));
  return c;
}

} // namespace vq
