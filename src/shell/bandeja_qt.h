#pragma once
// The tray icon and its menu on the desktop's notification area.
#include "core/resultado.h"

namespace vq::shell {

class Shell;

// Builds the tray and stores it in the `Bandeja` state. Without a tray host the icon waits for one.
Hecho crear_bandeja(Shell& shell);

} // namespace vq::shell
