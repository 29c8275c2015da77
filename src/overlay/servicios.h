#pragma once
// What the overlay needs from the windowing shell: its one window. The shell hands one implementation over
// at start; every call is made on the UI thread.
#include "core/resultado.h"
#include "platform/pantallas.h"

#include <optional>

namespace vq {

class ServiciosOverlay {
public:
  virtual ~ServiciosOverlay() = default;

  virtual bool existe() = 0;
  // Makes the window when there is none: the page's overlay view, transparent, without frame, above the
  // others, out of taskbars, hidden and without focus, letting clicks through. An existing window is left
  // as it is. The error is the toolkit's text.
  virtual Hecho crear() = 0;
  virtual void destruir() = 0;

  // The calls below act on the existing window; without one they fail.
  virtual Hecho atravesable(bool si) = 0;
  // Shows the window; with `foco` it becomes the active window, without it the game keeps the keyboard.
  virtual Hecho mostrar(bool foco) = 0;
  virtual Hecho ocultar() = 0;
  // Moves, then sizes the window, in physical pixels.
  virtual Hecho colocar(const plataforma::Rectangulo& zona) = 0;
  virtual Resultado<bool> visible() = 0;
  virtual plataforma::IdVentana id() = 0;

  // Whether what the window leaves unpainted shows the game below (the desktop composites windows).
  virtual bool transparente() = 0;
  // The toolkit's primary monitor; none when it names none.
  virtual std::optional<plataforma::Rectangulo> monitor_principal() = 0;
};

} // namespace vq
