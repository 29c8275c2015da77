#pragma once
// The continuous capture of a window or of an area of the screen (a monitor), on a thread and an X
// connection of its own.
#include "platform/pantallas.h"
#include "platform/ventanas.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vq::plataforma::x11 {

struct AjustesGrabacion {
  // Time between two frames, in 100 ns units.
  std::int64_t intervalo = 10'000'000 / 60;
  // The interval holds on average and a frame may come early by half of it, so a game that draws at that
  // rate with a little jitter loses none; otherwise it is the least time between two frames.
  bool en_promedio = false;
  // The mouse pointer drawn into each frame where it is over the source.
  bool cursor = false;
  // Only the colour is used: the alpha byte is left as the server gives it, sparing a pass over every pixel.
  bool solo_color = false;
  // When given, the interval in microseconds, read before each frame in place of `intervalo`.
  std::shared_ptr<const std::atomic<std::int64_t>> intervalo_vivo = {};
};

// Captures `ventana` on the display `pantalla` (DISPLAY when empty) until its receiver halts, the window
// goes, or the capture is stopped. Returns once the receiver is built, or with the window system's text.
Resultado<std::unique_ptr<CapturaEnCurso>> grabar_ventana(const std::string& pantalla, std::uint32_t ventana,
                                                          const AjustesGrabacion& ajustes, CrearReceptor crear);

// The same for `area` of the screen, as it shows there, until its receiver halts or the capture is stopped.
// Once the area leaves the screen, or no listed monitor holds it any more, it is gone as a closed window is.
Resultado<std::unique_ptr<CapturaEnCurso>> grabar_area(const std::string& pantalla, const Rectangulo& area,
                                                       const AjustesGrabacion& ajustes, CrearReceptor crear);

} // namespace vq::plataforma::x11
