#pragma once
// How the windows are drawn: chosen once the application exists, before any window.

namespace vq::shell {

// Where OpenGL itself runs on the CPU (no usable driver: virtual machines, remote desktops, blocklisted
// drivers), Qt Quick's own software renderer takes its place.
void elegir_dibujo();

// Whether the desktop composites windows, so that see-through pixels show what lies behind.
bool hay_compositor();

} // namespace vq::shell
