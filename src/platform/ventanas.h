#pragma once
// What the capture side needs of the window system: the window in front, whose process it is, and
// one picture of it.
#include "core/resultado.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <span>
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

// One frame of a running capture: 8-bit BGRA rows of `paso` bytes (at least ancho × 4), top to bottom.
// The pixels are the capture's own and valid only during the call that hands them over.
struct CuadroGrabado {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::uint32_t paso = 0;
  std::span<const std::uint8_t> pixeles;
  // When it was captured, on the monotonic clock, in 100 ns units.
  std::int64_t tiempo = 0;
};

// Every row of the frame lies within its pixels (a frame without rows trivially so).
inline bool cubre(const CuadroGrabado& c) {
  const std::size_t fila = std::size_t{c.ancho} * 4;
  return c.paso >= fila && (c.alto == 0 || c.pixeles.size() >= std::size_t{c.paso} * (c.alto - 1) + fila);
}

// The rows of a frame that `cubre`, ancho × 4 bytes each with nothing between them: the capture's own bytes
// when they already are, else a copy in `buffer`, which is kept for the next frame.
inline std::span<const std::uint8_t> empaquetado(const CuadroGrabado& c, std::vector<std::uint8_t>& buffer) {
  const std::size_t fila = std::size_t{c.ancho} * 4, total = fila * c.alto;
  if (c.paso == fila) return c.pixeles.first(total);
  buffer.resize(total);
  for (std::uint32_t y = 0; y < c.alto; ++y)
    std::copy_n(c.pixeles.data() + std::size_t{c.paso} * y, fila, buffer.data() + fila * y);
  return buffer;
}

// What a running capture hands its frames to. Every call comes from the capture's own thread, one at a
// time; raising `alto` ends the capture once the call returns.
class ReceptorCuadros {
public:
  virtual ~ReceptorCuadros() = default;
  virtual void al_cuadro(const CuadroGrabado& cuadro, std::atomic<bool>& alto) = 0;
  // The window is gone; the capture ends after this call.
  virtual void al_cerrar(std::atomic<bool>& alto) = 0;
  // No frame came for about 100 ms (a paused or hidden game draws nothing): what was asked of the receiver
  // meanwhile need not wait for the next frame. Called again every 100 ms or so while nothing comes. `quieto` is
  // the picture the source still shows, the last frame's, stamped now; none before the first frame.
  virtual void al_reposo(const CuadroGrabado* quieto, std::atomic<bool>& alto) {
    (void)quieto;
    (void)alto;
  }
  // The capture was halted by the receiver or from outside (`alto` is raised); it ends after this call.
  virtual void al_detenida() {}
};
// Runs on the capture's thread before its first frame; the receiver lives and dies on that thread.
using CrearReceptor = std::function<std::unique_ptr<ReceptorCuadros>()>;

// A capture running on a thread of its own, which owns the receiver.
class CapturaEnCurso {
public:
  // Stops the capture and waits for its thread when `detener` was not called.
  virtual ~CapturaEnCurso() = default;
  // The capture's thread has ended (halted by its receiver, the window closed, or stopped).
  virtual bool terminada() const = 0;
  // Raises the halt flag, wakes the thread and waits for it to end; the capture's own failure, if any.
  virtual Hecho detener() = 0;
  // Raises the halt flag and wakes the thread, without waiting: the thread ends on its own, frame or not.
  virtual void parar() = 0;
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
  // Captures the window continuously, as it draws, on a thread and a display connection of its own.
  // Returns once the receiver is built and the capture runs, or with the window system's text when the
  // window cannot be captured.
  virtual Resultado<std::unique_ptr<CapturaEnCurso>> grabar(IdVentana ventana, CrearReceptor crear) = 0;
};

// The session's display (DISPLAY); every call fails softly when there is none.
Ventanas& ventanas_del_sistema();
// A connection of its own to the named display, for tests that start their own server.
std::unique_ptr<Ventanas> ventanas_de_pantalla(const std::string& pantalla);

// The full path of a process's program; none when it cannot be read.
std::optional<std::filesystem::path> ruta_proceso(std::uint32_t pid);

} // namespace vq::plataforma
