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
// The tray menu's handler: brings the window forward and tells the page as each item asks.
void bandeja_evento_menu(Aplicacion& app, ServiciosEscritorio& servicios, const std::string& id);

void iniciar_bandeja(Aplicacion& app);
void registrar_bandeja(TablaComandos& tabla);

} // namespace vq
