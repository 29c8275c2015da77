#pragma once
// The tray: close-to-tray, the presence marks, the unread badge, and the quit request.
#include "core/comandos.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vq {

struct ImagenRgba {
  int ancho = 0, alto = 0;
  std::vector<std::uint8_t> pixeles; // 8-bit RGBA, rows top to bottom
};

// Paints the unread dot: a red disc with a dark ring in the bottom-right corner, hard-edged.
void pintar_insignia(ImagenRgba& imagen);
std::string tooltip_no_leidos(std::uint32_t n);

// What the platform's tray icon offers.
class IconoBandeja {
public:
  virtual ~IconoBandeja() = default;
  virtual Resultado<ImagenRgba> imagen_base() = 0; // the decoded emblem
  virtual Hecho poner_imagen(const ImagenRgba& imagen) = 0;
  virtual Hecho poner_tooltip(const std::string& texto) = 0;
};

struct Bandeja {
  using Marca = std::function<void(bool)>; // checks or unchecks one presence item

  std::mutex mutex_estados;
  std::vector<std::pair<std::string, Marca>> estados_menu;
  std::mutex mutex_icono;
  std::shared_ptr<IconoBandeja> icono_bandeja;
  std::mutex mutex_no_leidos;
  std::uint32_t no_leidos = 0;
  std::atomic<bool> cerrar_a_bandeja{true};
  std::atomic<bool> saliendo{false};
  std::atomic<bool> arranque_minimizado{false};
};

// Stores the built tray (the two locks one after the other).
void bandeja_guardar(Bandeja& b, std::shared_ptr<IconoBandeja> icono,
                     std::vector<std::pair<std::string, Bandeja::Marca>> estados);
void bandeja_marcar_estado(Bandeja& b, const std::string& estado);
Hecho bandeja_no_leidos(Bandeja& b, std::uint32_t n);
// Whether closing the main window only hides it (else the application ends).
bool cerrar_oculta(const Bandeja& b);
// The tray menu's handler: brings the window forward and tells the page as each item asks.
void bandeja_evento_menu(Aplicacion& app, Bandeja& b, const std::string& id);

void iniciar_bandeja(Aplicacion& app);
void registrar_bandeja(TablaComandos& tabla);

} // namespace vq
