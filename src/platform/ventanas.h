#pragma once
// What the capture side needs of the window system: the window in front, whose process it is, and
// one picture of it.
#include "core/resultado.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq::plataforma {

using IdVentana = std::uint64_t;

// Packed 8-bit BGRA pixels, rows top to bottom, ancho × 4 bytes each.
struct Cuadro {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::vector<std::uint8_t> pixeles;
};

class Ventanas {
public:
  virtual ~Ventanas() = default;
  // The window that has the user's attention; 0 when there is none (or no display).
  virtual IdVentana ventana_adelante() = 0;
  // Shown on screen, not minimised.
  virtual bool visible(IdVentana ventana) = 0;
  // The process that owns the window as it announces itself; 0 when it does not.
  virtual std::uint32_t proceso_de(IdVentana ventana) = 0;
  // The window's own picture, also where other windows cover it. Clase::Espera when the window
  // drew nothing in `limite`; any other failure carries the window system's text.
  virtual Resultado<Cuadro> capturar(IdVentana ventana, std::chrono::milliseconds limite) = 0;
  // Gets ready for a picture as large as the screen, so the first one pays for no set-up; soft, like
  // the rest, when there is no display.
  virtual void preparar() = 0;
  // Lets go of what `preparar` kept, once no game runs.
  virtual void soltar() = 0;
};

// The session's display (DISPLAY); every call fails softly when there is none.
Ventanas& ventanas_del_sistema();
// A connection of its own to the named display, for tests that start their own server.
std::unique_ptr<Ventanas> ventanas_de_pantalla(const std::string& pantalla);

// The full path of a process's program; none when it cannot be read.
std::optional<std::filesystem::path> ruta_proceso(std::uint32_t pid);

} // namespace vq::plataforma
