#pragma once
// The configuration fixed at build time (config/velquora.json), with the service addresses
// that VELQUORA_SERVICIOS may replace at start.
#include "core/json.h"
#include "core/resultado.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq {

struct Servicios {
  std::string api;
  std::string tiempo_real;
  std::string portal;
  std::string medios;
  std::string actualizaciones;
  std::string web;
};

// The video tool the vertical export downloads: the digests of its archive and of its program, and the
// archive's size. Empty digests describe no tool, and the build then offers no export.
struct HerramientaConfigurada {
  std::string sha256;
  std::string sha256_programa;
  std::uint64_t bytes = 0;
};

struct VentanaConfigurada {
  std::string etiqueta;
  std::string pagina;
  std::string titulo;
  int ancho = 0, alto = 0, ancho_min = 0, alto_min = 0;
};

struct Configuracion {
  std::string producto;
  std::string version;
  std::string identificador;
  std::string descripcion;
  std::string correo_soporte;
  VentanaConfigurada principal;
  VentanaConfigurada overlay;
  std::string titulo_panel;
  std::vector<std::string> permisos; // framework operations the embedded pages may call
  std::string clave_publica_actualizaciones;
  std::string clave_publica_actualizaciones_demo; // the local demo platform's, whose private half is public
  // Path and query of the update manifest on the update service; {{target}} and {{arch}} are filled in.
  std::string ruta_actualizaciones;
  std::string clave_publica_pase;
  std::string clave_publica_pase_demo; // the local demo platform's key, whose private half is public
  Servicios servicios;
  HerramientaConfigurada herramienta_video;
};

// The configuration compiled into the program.
std::string_view configuracion_incorporada();

Resultado<Configuracion> leer_configuracion(std::string_view texto);

// Replaces the service addresses named in a JSON object; any malformed value refuses the whole.
Resultado<Servicios> aplicar_servicios(Servicios base, std::string_view json_entorno);

// Plain http and ws are allowed only towards loopback addresses.
bool direccion_permitida(const std::string& direccion);

// The video tool described by a JSON object {"sha256", "sha256Programa", "bytes"} (VELQUORA_HERRAMIENTA_VIDEO
// at start, the configuration's "herramientaVideo"): each digest empty or 64 lower-case hexadecimal
// characters, the size a whole number. A missing key keeps the base's; any malformed value refuses the whole.
Resultado<HerramientaConfigurada> aplicar_herramienta_video(HerramientaConfigurada base, std::string_view json);

Json servicios_a_json(const Servicios& s);

// With no real-time address set, the one the page would derive from the API (its "http" turned into
// "ws", then "/comunidad/ws"), so that the shell hands it over and its policy lets the page reach it.
Servicios con_tiempo_real(Servicios s);

// The page's content-security policy: its own files, and only the services' origins besides secure ones.
// `entrada_cuerpos` is the loopback origin that takes the page's bulk bodies, `entrada_canales` the one its
// byte channels connect to, when there are.
std::string politica_contenido(const Servicios& s, std::string_view entrada_cuerpos = {},
                               std::string_view entrada_canales = {});

// The offline pass key in force: the platform's, or the demo's while the API is on this machine
// (a local API could hand out any sign-in anyway, so trusting the public demo key adds nothing there).
std::string clave_pase_vigente(const Configuracion& c);

// The update manifest's key in force: the configured one, or the demo's while the update service is on
// this machine (for the same reason as the pass).
std::string clave_actualizaciones_vigente(const Configuracion& c);

} // namespace vq
