#pragma once
// The tray icon and its menu on the desktop's notification area.
namespace vq::shell {

class EscritorioQt;
class Shell;

// Builds the tray and hands it to `escritorio`. Without a tray host the icon waits for one.
void crear_bandeja(Shell& shell, EscritorioQt& escritorio);

} // namespace vq::shell
