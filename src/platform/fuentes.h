#pragma once
// What a screen share needs of the desktop: the top-level windows and the monitors as the window system
// reports them, and a continuous capture of either. Which of them may be shared is the caller's rule.
#include "core/resultado.h"
#include "platform/pantallas.h"
#include "platform/ventanas.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq::plataforma {

// A top-level window as the window system describes it now.
struct VentanaSistema {
  IdVentana id = 0;
  // Viewable (mapped, with every ancestor mapped).
  bool visible = false;
  // Iconified, or hidden by the window manager.
  bool minimizada = false;
  // Not a window a user works in: override-redirect, input-only (it has no picture), or a tool, utility,
  // dock, menu, tooltip, notification, splash or desktop window. A dialog is one a user works in.
  bool auxiliar = false;
  // The process that announces itself as its owner; 0 when it does not.
  std::uint32_t pid = 0;
  // As the program set it (UTF-8 name first, else the legacy name), untrimmed; none when it cannot be read or
  // is not valid text.
  std::optional<std::string> titulo;
  // Where it stands on the desktop with the window manager's frame; none when it cannot be read.
  std::optional<Rectangulo> marco;
};

// A monitor, numbered by its 1-based position in `monitores()`.
struct Monitor {
  std::uint32_t numero = 0;
  // The display's own name (from its EDID); empty when it has none.
  std::string nombre;
  Rectangulo area;
};

// What to capture: a top-level window, or a monitor by its number.
struct OrigenCaptura {
  enum class Tipo { Ventana, Monitor } tipo = Tipo::Ventana;
  IdVentana ventana = 0;
  std::uint32_t monitor = 0;
};

struct OpcionesCaptura {
  // The mouse pointer drawn into each frame where it is over the source.
  bool cursor = false;
  // Only the colour is used: the alpha byte may hold anything, which spares the capture a pass over every pixel.
  bool solo_color = false;
  // The time between two frames read, held on average: a frame may come up to half of it early, and in any
  // second no more frames are read than one second holds intervals, plus one. Nothing is read sooner.
  std::chrono::microseconds intervalo{16'667};
  // When given, the interval in microseconds, read before each frame in place of `intervalo`: its owner may
  // change it while the capture runs.
  std::shared_ptr<const std::atomic<std::int64_t>> intervalo_vivo = {};
};

// Every call may be made from any thread.
class Fuentes {
public:
  virtual ~Fuentes() = default;
  // Every top-level window, top of the stack first; the window system's text when they cannot be listed.
  virtual Resultado<std::vector<VentanaSistema>> ventanas() = 0;
  // The window now; the window system's text when it names no window.
  virtual Resultado<VentanaSistema> ventana(IdVentana id) = 0;
  // The monitors in the window system's order, numbered from 1; the window system's text when they cannot be
  // listed. A desktop without monitor information is one monitor, the whole screen.
  virtual Resultado<std::vector<Monitor>> monitores() = 0;
  // Captures continuously, as the source draws, on a thread and a display connection of its own; returns once
  // the receiver is built and the capture runs, or with the window system's text (also for a monitor number
  // not listed now). A monitor's capture follows its area as it is when the capture starts,
  // and ends as a closed window's does once no monitor holds that area any more.
  virtual Resultado<std::unique_ptr<CapturaEnCurso>> grabar(const OrigenCaptura& origen, OpcionesCaptura opciones,
                                                            CrearReceptor crear) = 0;
};

// The session's display (DISPLAY); every call fails with `Clase::Ausente` without one.
Fuentes& fuentes_del_sistema();
// A connection of its own to the named display, for tests that start their own server.
std::unique_ptr<Fuentes> fuentes_de_pantalla(const std::string& pantalla);

} // namespace vq::plataforma
