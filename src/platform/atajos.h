#pragma once
// Global keyboard shortcuts: a key combination that reaches the launcher whichever window has the focus.
#include "core/resultado.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vq::plataforma {

// A shortcut is written as its held modifiers, in the order Control, Alt, Shift, Super, then one key,
// joined by "+": "Shift+F7", "Control+Alt+K", "F12". Keys: F1 to F24, A to Z, 0 to 9, Tab, Backquote,
// Insert, Home, End, PageUp, PageDown, Pause, ScrollLock.
class Atajos {
public:
  virtual ~Atajos() = default;

  // Whether the text names a shortcut this service can take; the error says what is wrong with it.
  virtual Hecho comprobar(std::string_view atajo) = 0;
  // Takes the shortcut for the whole desktop under `nombre`, replacing what that name held before (released
  // first, also when the new one fails). `al_pulsar` runs on the service's own thread once per press; a key
  // held down calls it once. Errors: the text is not a shortcut (`Clase::General`), no desktop to take it
  // from (`Clase::Ausente`), another program or another name holds it (`Clase::Espera`).
  virtual Hecho registrar(const std::string& nombre, std::string_view atajo, std::function<void()> al_pulsar) = 0;
  // Releases what `nombre` holds; a name that holds nothing is no error.
  virtual Hecho quitar(const std::string& nombre) = 0;
  // Whether another program holds the whole keyboard now (a game that grabbed it): nothing of ours can be
  // worked over it, and no shortcut reaches the launcher. A press of one of ours is no such program. False
  // without a desktop.
  virtual bool teclado_ajeno() = 0;
};

// The X server's shortcuts, taken on a connection of the service's own (so nothing waits for the window
// toolkit's thread); `pantalla` is the display name, empty for $DISPLAY. Without an X server every
// registration fails with `Clase::Ausente`.
std::unique_ptr<Atajos> atajos_x11(const std::string& pantalla = {});

} // namespace vq::plataforma
