/*
 * Draws the unread badge on the tray icon, decides what closing the main window does, and passes
 * tray menu choices to the page. A new unread count makes a fresh icon and tooltip, while a
 * repeated one stops early. Closing depends on two flags in the shared Bandeja, on whether a tray
 * exists and on whether the page can answer. The commands registered at the end set those flags
 * and lead into the same functions.
 */
#include "escritorio/bandeja.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vq {

void pintar_insignia(ImagenRgba& imagen) {
  if (imagen.ancho < 1 || imagen.alto < 1) return;
  const float ancho = static_cast<float>(imagen.ancho), alto = static_cast<float>(imagen.alto);
  // The radius is 24% of the shorter side, but at least 4 pixels. On a 32x32 icon it is 7.68 with
  // the centre at 23.82, so the disc reaches from about 16.1 to 31.5, in the bottom right corner.
  const float r = std::max(std::min(ancho, alto) * 0.24f, 4.0f);
  const float cx = ancho - r - 0.5f, cy = alto - r - 0.5f;
  // Pixels between `q` and `r` form a dark rim 1.2 pixels wide around the red disc.
  const float q = r - 1.2f;
  for (int y = 0; y < imagen.alto; ++y) {
    for (int x = 0; x < imagen.ancho; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d > r) continue;
      // Four bytes per pixel, rows without padding: `pixeles` must hold ancho * alto * 4 bytes.
      auto* p = &imagen.pixeles[(static_cast<std::size_t>(y) * imagen.ancho + x) * 4];
      if (d > q) std::copy_n(std::array<std::uint8_t, 4>{90, 10, 10, 255}.begin(), 4, p);
      else std::copy_n(std::array<std::uint8_t, 4>{239, 68, 68, 255}.begin(), 4, p);
    }
  }
}

std::string tooltip_no_leidos(std::uint32_t n) {
  return n == 0 ? "Velquora Games" : "Velquora Games \xC2\xB7 " + std::to_string(n) + " sin leer";
}

Hecho bandeja_no_leidos(Bandeja& b, ServiciosEscritorio& servicios, std::uint32_t n) {
  // Held until the icon is set, so two simultaneous counts cannot leave the older icon showing
  // over the newer number.
  std::lock_guard l(b.mutex_no_leidos);
  if (n == b.no_leidos) return {};
  b.no_leidos = n;
  auto imagen = VQ_TRY(servicios.emblema());
  // The badge goes on a newly obtained emblem, so a return to 0 shows it bare again.
  if (n > 0) pintar_insignia(imagen);
  return servicios.poner_icono(imagen, tooltip_no_leidos(n));
}

// `saliendo` wins over the preference: once a full exit has begun, closing no longer hides the
// window.
bool cerrar_oculta(const Bandeja& b) { return b.cerrar_a_bandeja.load() && !b.saliendo.load(); }

Cierre cerrar_principal(Aplicacion& app, const Bandeja& b, ServiciosEscritorio& servicios, bool pagina_atiende) {
  if (!cerrar_oculta(b)) return Cierre::Salir;
  // Without a tray a hidden window would have no icon to bring it back, so the page is asked
  // instead, through the same event as the menu's "salir". If the page cannot answer, the launcher
  // exits.
  if (servicios.hay_bandeja()) return Cierre::Ocultar;
  if (!pagina_atiende) return Cierre::Salir;
  bandeja_evento_menu(app, servicios, "salir");
  return Cierre::Preguntar;
}

void bandeja_evento_menu(Aplicacion& app, ServiciosEscritorio& servicios, const std::string& id) {
  static constexpr std::string_view prefijo = "estado:";
  if (id == "abrir") {
    app.anfitrion().mostrar_ventana_principal();
  } else if (id == "biblioteca" || id == "amigos" || id == "salir") {
    app.anfitrion().mostrar_ventana_principal();
    app.emitir("bandeja", Json(id));
  } else if (id.rfind(prefijo, 0) == 0) {
    // "estado:" is cut off and the remainder goes to both the presence service and the page. An id
    // that matches no branch does nothing.
    auto estado = id.substr(prefijo.size());
    servicios.marcar_presencia(estado);
    app.emitir("bandeja-estado", Json(estado));
  }
}

void iniciar_bandeja(Aplicacion& app) { app.estados().registrar<Bandeja>(); }

void registrar_bandeja(TablaComandos& t) {
  t.agregar(comando("mostrar_ventana", Modo::Ui, [](Aplicacion& app) { app.anfitrion().mostrar_ventana_principal(); }));
  t.agregar(comando("fue_arranque_minimizado", Modo::Ui, [](Bandeja& b) { return b.arranque_minimizado.load(); }));
  t.agregar(comando("salir_del_todo", Modo::Ui, [](Aplicacion& app, Bandeja& b) {
    // Set before the exit is requested, so that a window close during it is not turned into
    // hiding.
    b.saliendo = true;
    app.anfitrion().salir(0, "la página pidió salir del todo");
  }));
  t.agregar(comando("bandeja_estado", Modo::Ui, claves("estado"),
                    [](ServiciosEscritorio& s, const std::string& estado) { s.marcar_presencia(estado); }));
  t.agregar(comando("bandeja_no_leidos", Modo::Ui, claves("n"),
                    [](Bandeja& b, ServiciosEscritorio& s, std::uint32_t n) { return bandeja_no_leidos(b, s, n); }));
  t.agregar(comando("preferencias_bandeja", Modo::Ui, claves("cerrarABandeja"),
                    [](Bandeja& b, bool cerrar) { b.cerrar_a_bandeja = cerrar; }));
}

} // namespace vq
