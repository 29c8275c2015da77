#pragma once
// The tray: close-to-tray, the presence marks, the unread badge, and the quit request.
#include "core/comandos.h"
#include "escritorio/servicios.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vq {

// Paints the unread dot: a red disc with a dark ring in the bottom-right corner, hard-edged.
void pintar_insignia(ImagenRgba& imagen);
std::string tooltip_no_leidos(std::uint32_t n);

struct Bandeja {
  std::mutex mutex_no_leidos;
  std::uint32_t no_leidos = 0;
  std::atomic<bool> cerrar_a_bandeja{true};
  std::atomic<bool> saliendo{false};
  std::atomic<bool> arranque_minimizado{false};
};

// Shows the unread count on the tray icon; a decoding failure is reported and the count kept.
Hecho bandeja_no_leidos(Bandeja& b, ServiciosEscritorio& servicios, std::uint32_t n);
// Whether closing the main window only hides it (else the application ends).
bool cerrar_oculta(const Bandeja& b);

enum class Cierre {
  Ocultar,   // into the tray
  Preguntar, // handed to the page as the tray's Quit, which asks while a game or a download would be lost
  Salir,
};
// What closing the main window comes to. With no tray to hide into, hiding would leave the launcher
// unreachable: the close becomes a quit, asked through the page while it can answer (`pagina_atiende`).
Cierre cerrar_principal(Aplicacion& app, const Bandeja& b, ServiciosEscritorio& servicios, bool pagina_atiende);
// The tray menu's handler: brings the window forward and tells the page as each item asks.
void bandeja_evento_menu(Aplicacion& app, ServiciosEscritorio& servicios, const std::string& id);

void iniciar_bandeja(Aplicacion& app);
void registrar_bandeja(TablaComandos& tabla);

} // namespace vq
