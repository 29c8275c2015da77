#pragma once
// The live screen share: a game, window or monitor captured, paced to the requested rate, made JPEG by two
// workers and streamed to the page's byte channel as numbered frames; an empty message ends the stream.
#include "core/carpetas_juegos.h"
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/resultado.h"
#include "platform/fuentes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace vq {

// What the page asks to share: "juego", "monitor" or a window, its id, and the picture it wants.
struct Pedido {
  std::string tipo;
  std::optional<std::string> id;
  std::uint32_t altoMax = 0;
  std::uint32_t fps = 0;
};

// An object with the four keys (others ignored), or an array of exactly four values in that order.
template <> struct Decodificar<Pedido> { static Resultado<Pedido> de(const Json& v); };

// Height, rate and JPEG quality of a running share. Each field is read and rewritten whole, without a lock;
// a frame caught between two rewrites may mix two profiles, which is harmless.
struct PerfilCompartir {
  PerfilCompartir(std::uint32_t alto, std::uint32_t fps) { escribir(alto, fps); }
  // Height clamped to 360…1080 and rate to 5…60; the quality follows the height asked for, not the clamped one.
  void escribir(std::uint32_t alto, std::uint32_t fps);
  std::atomic<std::uint32_t> altoMax{0};
  std::atomic<std::uint32_t> fps{0};
  std::atomic<std::uint32_t> calidad{0};
  // `intervalo_cuadros(fps)` in microseconds, for the capture to read before it reads a frame.
  std::atomic<std::int64_t> intervalo{0};
};

// The time between two frames let through at `fps`, on average.
std::chrono::microseconds intervalo_cuadros(std::uint32_t fps);

// Lets frames through at `fps` on average (core/ritmo.h): a source drawing at that rate keeps every frame,
// a faster one is thinned out.
class Ritmo {
public:
  bool pasa(std::chrono::steady_clock::time_point ahora, std::uint32_t fps);

private:
  std::int64_t proximo_ = std::numeric_limits<std::int64_t>::min() / 2;
};

using CodificarCuadro =
    std::function<Resultado<std::string>(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                         std::uint32_t alto_max, std::uint8_t calidad)>;

// What a share is built from besides the desktop; tests and the benchmark replace pieces.
struct PiezasCompartir {
  CodificarCuadro codificar = codificar_por_defecto();
  // The time a frame is paced by, from its capture stamp (CuadroGrabado::tiempo, 100 ns units of the monotonic
  // clock): by default that stamp, the time the capture paced its read by, so both keep the same schedule
  // however late the frame reaches its handler.
  std::function<std::chrono::steady_clock::time_point(std::int64_t tiempo)> reloj = [](std::int64_t tiempo) {
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(tiempo)));
  };
  std::function<Resultado<std::thread>(std::function<void()>)> crear_hilo = hilo_por_defecto();
  // The counter before the first frame: the first frame is numbered one more.
  std::uint32_t contador_inicial = 0;
  // Told of each frame queued to the page, with its capture time (CuadroGrabado::tiempo); for measurements.
  std::function<void(std::uint32_t numero, std::int64_t tiempo)> enviado = {};

  static CodificarCuadro codificar_por_defecto();
  static std::function<Resultado<std::thread>(std::function<void()>)> hilo_por_defecto();
};

class Transmision;

// One running share, as the commands hold it.
class SesionCompartir {
public:
  explicit SesionCompartir(std::shared_ptr<Transmision> t) : transmision_(std::move(t)) {}
  PerfilCompartir& perfil() const;
  // Raises the share's stop flag and halts its capture without waiting: the end message follows at once,
  // even from a source that draws nothing more.
  void parar() const;

private:
  std::shared_ptr<Transmision> transmision_;
};

// How many shares still have a capture or a worker running, so the launcher can wait for them as it quits.
class TransmisionesVivas {
public:
  void sumar();
  void restar();
  // True when none is left within `limite`.
  bool esperar(std::chrono::milliseconds limite);

private:
  std::mutex m_;
  std::condition_variable cambio_;
  int vivas_ = 0;
};

// The managed state: at most one share recorded at a time.
struct Compartir {
  std::mutex mutex;
  std::optional<SesionCompartir> sesion;
  std::shared_ptr<TransmisionesVivas> vivas = std::make_shared<TransmisionesVivas>();
};

// Starts the capture of the asked source into `emisor` and its two workers; the source's title, or the text
// the page shows. On failure nothing keeps running.
Resultado<std::pair<std::string, SesionCompartir>> iniciar_captura_fuente(
    plataforma::Fuentes& fuentes, const CarpetasJuegos* carpetas, const Pedido& pedido,
    std::shared_ptr<EmisorBytes> emisor, const PiezasCompartir& piezas,
    std::shared_ptr<TransmisionesVivas> vivas = nullptr);

// Stops the recorded share and waits (bounded) for every share to have ended, its threads gone.
void terminar_compartir(Compartir& compartir, std::chrono::milliseconds limite);

// `pantalla_iniciar`, `pantalla_perfil` and `pantalla_detener`.
void registrar_compartir_vivo(TablaComandos& tabla, plataforma::Fuentes& fuentes = plataforma::fuentes_del_sistema(),
                              PiezasCompartir piezas = {});

} // namespace vq
