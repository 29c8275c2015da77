#pragma once
// What the desktop area needs from the windowing shell. The shell hands one implementation over at
// start; every call is made on the UI thread.
#include "core/aplicacion.h"
#include "core/resultado.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vq {

struct ImagenRgba {
  int ancho = 0, alto = 0;
  std::vector<std::uint8_t> pixeles; // 8-bit RGBA, rows top to bottom
};

class ServiciosEscritorio {
public:
  virtual ~ServiciosEscritorio() = default;

  // The tray's emblem, decoded.
  virtual Resultado<ImagenRgba> emblema() = 0;
  // Whether the desktop shows our tray icon, so a window hidden into it can be brought back.
  virtual bool hay_bandeja() const = 0;
  // Shows the picture and tooltip on the tray icon; nothing while the shell has no tray.
  virtual Hecho poner_icono(const ImagenRgba& imagen, const std::string& tooltip) = 0;
  // Checks the tray menu's presence item `estado` and unchecks the others.
  virtual void marcar_presencia(const std::string& estado) = 0;
  // A desktop notification whose click reports `accion`. `al_mostrar` gets the outcome, on the UI thread,
  // once the desktop took or refused it; nothing waits for it meanwhile.
  virtual void notificar(const std::string& titulo, const std::string& texto, const std::string& accion,
                         std::function<void(Hecho)> al_mostrar) = 0;
  // Opens or reuses the portal window at `url`.
  virtual Hecho abrir_panel(const std::string& url, bool admin) = 0;
};

} // namespace vq
