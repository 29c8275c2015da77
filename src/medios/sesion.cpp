#include "medios/sesion.h"

#include "core/carpetas_juegos.h"
#include "medios/audio_juego.h"
#include "medios/registro.h"
#include "platform/procesos.h"

#include <thread>

namespace vq {

namespace {

constexpr int kGeneraciones = 8;
constexpr auto kPausaParada = std::chrono::milliseconds(50);
constexpr float kLimiteClip = 60.0f;

// The game's sound as the recorder takes it.
class AudioDelJuego : public FuenteAudio {
public:
  explicit AudioDelJuego(std::unique_ptr<medios::AudioJuego> audio) : audio_(std::move(audio)) {}
  std::vector<std::uint8_t> tomar() override { return medios::audio_juego_tomar(*audio_); }

private:
  std::unique_ptr<medios::AudioJuego> audio_;
};

} // namespace

std::uint32_t proceso_audio(std::uint32_t pid, const std::filesystem::path& carpeta_juego, std::uint32_t propio,
                            const PadreDe& padre, const RutaProceso& ruta) {
  auto actual = pid;
  for (int paso = 0; paso < kGeneraciones; ++paso) {
    auto p = padre(actual);
    if (!p || *p == 0 || *p == propio) break;
    auto programa = ruta(*p);
    if (!programa || !en_carpeta(*programa, carpeta_juego)) break;
    actual = *p;
  }
  return actual;
}

MediosGrabador medios_del_sistema(std::filesystem::path carpeta_datos) {
  MediosGrabador m;
  m.crear_codificador = crear_codificador_mp4;
  m.iniciar_audio = [carpeta_datos =
                         std::move(carpeta_datos)](std::uint32_t pid) -> Resultado<std::unique_ptr<FuenteAudio>> {
    auto audio = VQ_TRY(medios::audio_juego_iniciar(pid, carpeta_datos));
    return std::unique_ptr<FuenteAudio>(std::make_unique<AudioDelJuego>(std::move(audio)));
  };
  return m;
}

Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> iniciar_grabacion(
    Aplicacion& app, plataforma::Ventanas& ventanas, plataforma::IdVentana ventana, std::string juego,
    std::filesystem::path carpeta, std::shared_ptr<ControlGrabacion> control, ModoGrabacion modo) {
  auto* medios = app.estado<MediosGrabador>();
  if (!medios) return fallo(Clase::Ausente, "No se pudo empezar a grabar: no recorder set up");
  AjustesGrabador a;
  a.emitir = [&app](std::string_view tipo, const Json& datos) { emitir_capturas(app, tipo, datos); };
  a.al_terminar = [&app, terminado = std::weak_ptr(control)] { al_terminar_clip(app, terminado); };

  // Best effort: wherever the search stops, the recording goes on, silent if need be.
  if (auto pid = ventanas.proceso_de(ventana); pid != 0) {
    std::optional<std::filesystem::path> carpeta_juego;
    if (auto* carpetas = app.estado<CarpetasJuegos>())
      carpeta_juego = carpetas->leer([&](const CarpetasJuegos::Mapa& m) -> std::optional<std::filesystem::path> {
        auto it = m.find(juego);
        if (it == m.end()) return std::nullopt;
        return it->second;
      });
    if (carpeta_juego)
      a.audio =
          proceso_audio(pid, *carpeta_juego, plataforma::id_propio(), plataforma::padre_de, plataforma::ruta_proceso);
  }
  a.juego = std::move(juego);
  a.carpeta = std::move(carpeta);
  a.control = std::move(control);
  a.modo = modo;

  auto sesion = ventanas.grabar(ventana, [a = std::move(a), m = *medios] {
    return std::unique_ptr<plataforma::ReceptorCuadros>(std::make_unique<Grabador>(a, m));
  });
  if (!sesion) return fallo(sesion.error().clase, "No se pudo empezar a grabar: " + sesion.error().texto);
  return std::move(*sesion);
}

void parar_captura(std::unique_ptr<plataforma::CapturaEnCurso> sesion, std::chrono::milliseconds espera) {
  if (!sesion) return;
  const auto inicio = std::chrono::steady_clock::now();
  // A recorder that has finished halts its capture by itself, frames or not (the capture calls it while the
  // game draws nothing); the wait only bounds a finish that takes long, which the halt then waits for.
  while (!sesion->terminada() && std::chrono::steady_clock::now() - inicio < espera)
    std::this_thread::sleep_for(kPausaParada);
  (void)sesion->detener();
}

void limpiar_clip(Aplicacion& app, const std::weak_ptr<ControlGrabacion>& control) {
  auto* c = app.estado<Capturas>();
  auto terminado = control.lock();
  if (!c || !terminado) return;
  std::optional<Grabacion> fuera;
  {
    std::lock_guard b(c->mutex_clip);
    auto& g = c->grabacion_clip;
    // Only the clip that ended: a clip started after it was stopped keeps its slot.
    if (g && g->control == terminado && (terminado->detener || terminado->al_limite || edad(*g) >= kLimiteClip))
      fuera = std::exchange(g, std::nullopt);
  }
  // Let go outside the lock: its capture thread is ending and is waited for as the session goes.
}

void al_terminar_clip(Aplicacion& app, std::weak_ptr<ControlGrabacion> control) {
  // Never on the capture thread, which letting go of the clip's session waits for. Without a thread the slot
  // keeps the ended clip until the page toggles it off.
  (void)app.runtime().bloqueante([&app, control = std::move(control)] { limpiar_clip(app, control); });
}

} // namespace vq
