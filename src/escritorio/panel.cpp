/*
 * Builds the portal address for the panel window and judges addresses and file names. The command
 * assembles and checks the address first, so a bad code or section fails before the UI thread is
 * asked for a window.
 */
#include "escritorio/panel.h"

#include "core/texto.h"
#include "core/url.h"
#include "escritorio/servicios.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vq {

namespace {

// The accepted characters need no escaping in a fragment, so a code cannot add a parameter of its
// own.
bool codigo_valido(const std::string& c) {
  return c.size() >= 20 && c.size() <= 100 &&
         std::all_of(c.begin(), c.end(), [](unsigned char ch) { return std::isalnum(ch) || ch == '_' || ch == '-'; });
}

// The scheme's default port stands in for a missing one, so https with no port equals https with
// 443.
unsigned puerto_de(const Url& u) {
  return u.puerto.value_or(u.esquema == "https" ? 443 : u.esquema == "http" ? 80 : 0);
}

} // namespace

Resultado<std::string> url_portal(const std::string& origen, const std::string& codigo, bool admin,
                                  const std::optional<std::string>& ir) {
  if (!codigo_valido(codigo)) return fallo("código inválido");
  if (ir && *ir != "estadisticas") return fallo("sección inválida");
  // Trailing slashes go first, or the path would begin with two. With admin and a section the
  // result ends in "/portal/admin#panel=<codigo>&ir=estadisticas".
  std::string base = origen;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + (admin ? "/portal/admin" : "/portal") + "#panel=" + codigo + (ir ? "&ir=" + *ir : "");
  if (!analizar_url(url)) return fallo("dirección del portal no válida: " + url);
  return url;
}

bool es_url_del_sitio(const std::string& direccion, const std::string& origen) {
  auto u = analizar_url(direccion);
  auto o = analizar_url(origen);
  if (!u || !o) return false;
  return u->esquema == o->esquema && u->anfitrion == o->anfitrion && puerto_de(*u) == puerto_de(*o);
}

bool descarga_permitida(const std::string& direccion, const std::string& origen) {
  auto dos_puntos = direccion.find(':');
  // Without a colon the scheme is empty, and the decision falls to the site check.
  std::string_view esquema = std::string_view(direccion).substr(0, dos_puntos == std::string::npos ? 0 : dos_puntos);
  return igual_sin_mayusculas(esquema, "blob") || igual_sin_mayusculas(esquema, "data") ||
         es_url_del_sitio(direccion, origen);
}

std::string nombre_para_guardar(const std::string& destino_sugerido) {
  // Only the last path component is kept: "/tmp/foto.jpg" gives "foto.jpg", while "/tmp/" has none
  // and gets the default.
  auto nombre = std::filesystem::path(destino_sugerido).filename().string();
  return nombre.empty() ? "imagen.png" : nombre;
}

bool es_png(const std::string& nombre) {
  // The length test comes first because size() - 4 would wrap around on a shorter name.
  return nombre.size() >= 4 && igual_sin_mayusculas(std::string_view(nombre).substr(nombre.size() - 4), ".png");
}

void registrar_panel(TablaComandos& t) {
  t.agregar(comando("panel_abrir", Modo::Tarea, claves("codigo", "admin", "ir"),
                    [](Aplicacion& app, ServiciosEscritorio& servicios, const std::string& codigo, bool admin,
                       const std::optional<std::string>& ir) -> Hecho {
                      auto url = VQ_TRY(url_portal(app.configuracion().servicios.portal, codigo, admin, ir));
                      // Windows are made on the UI thread.
                      return esperar_ui(app, [&servicios, u = std::move(url), admin] {
                        return servicios.abrir_panel(u, admin);
                      });
                    }));
}

} // namespace vq
