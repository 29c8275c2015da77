#pragma once
// What the launcher asks of the desktop about other programs' windows and the monitors they are on.
#include "core/resultado.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vq::plataforma {

// A top-level window of any program; 0 is none.
using IdVentana = std::uint64_t;

struct Rectangulo {
  int x = 0, y = 0, ancho = 0, alto = 0; // physical pixels, relative to the whole desktop
  bool operator==(const Rectangulo&) const = default;
};

// Every call may be made from any thread; none waits for the window toolkit.
class Pantallas {
public:
  virtual ~Pantallas() = default;

  // The window that has the keyboard focus; 0 when none is known.
  virtual IdVentana activa() = 0;
  // The whole monitor (not its work area) the window is on most; none when the window or the monitors
  // cannot be read.
  virtual std::optional<Rectangulo> monitor_de(IdVentana ventana) = 0;
  // Gives the focus to the window when it still exists; an error when it does not or was refused.
  virtual Hecho activar(IdVentana ventana) = 0;
  // Lets clicks pass through the window to what lies below it (an empty input shape), or takes them again.
  virtual Hecho atravesable(IdVentana ventana, bool si) = 0;
  // Keeps the window above the others and out of taskbars and pagers (asked of the window manager, which
  // may take a moment to do it).
  virtual Hecho encima_sin_listas(IdVentana ventana) = 0;
};

// The X server's answers on a connection of the service's own; `pantalla` as for `atajos_x11`. Without an
// X server every call fails (`Clase::Ausente`) or answers none.
std::unique_ptr<Pantallas> pantallas_x11(const std::string& pantalla = {});

} // namespace vq::plataforma
