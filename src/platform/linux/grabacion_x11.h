#pragma once
// The continuous capture of one window, on a thread and an X connection of its own.
#include "platform/ventanas.h"

#include <memory>
#include <string>

namespace vq::plataforma::x11 {

// Captures `ventana` on the display `pantalla` (DISPLAY when empty) until its receiver halts, the window
// goes, or the capture is stopped. Returns once the receiver is built, or with the window system's text.
Resultado<std::unique_ptr<CapturaEnCurso>> grabar_ventana(const std::string& pantalla, std::uint32_t ventana,
                                                          CrearReceptor crear);

} // namespace vq::plataforma::x11
