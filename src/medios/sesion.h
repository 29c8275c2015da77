#pragma once
// A recording session: one running capture of a game window whose frames go to a recorder built on the
// capture's own thread, with the sound of the game's process tree when it can be taken.
#include "core/aplicacion.h"
#include "medios/grabador.h"
#include "medios/pantalla.h"
#include "platform/ventanas.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vq {

// The parent of a process; none when it has none or cannot be read.
using PadreDe = std::function<std::optional<std::uint32_t>(std::uint32_t)>;

// The process whose sound a recording of the window of `pid` carries: the window's own process, or its
// highest ancestor, at most 8 generations up, whose program lies inside the game's folder. `propio` (the
// launcher) is never chosen.
std::uint32_t proceso_audio(std::uint32_t pid, const std::filesystem::path& carpeta_juego, std::uint32_t propio,
                            const PadreDe& padre, const RutaProceso& ruta);

// The real encoder and the game's own sound; the streams moved for a capture are noted in `carpeta_datos`.
MediosGrabador medios_del_sistema(std::filesystem::path carpeta_datos);

// Starts recording `ventana`; blocks until the capture runs or has failed ("No se pudo empezar a
// grabar: {}"). The recorder's encoder, sound and finishing come from the app's `MediosGrabador`.
Resultado<std::unique_ptr<plataforma::CapturaEnCurso>> iniciar_grabacion(
    Aplicacion& app, plataforma::Ventanas& ventanas, plataforma::IdVentana ventana, std::string juego,
    std::filesystem::path carpeta, std::shared_ptr<ControlGrabacion> control, ModoGrabacion modo);

// Gives the recorder `espera` to finish by itself (it halts its capture once done), then stops the capture
// and waits for its thread. A capture whose thread already ended is stopped at once.
void parar_captura(std::unique_ptr<plataforma::CapturaEnCurso> sesion,
                   std::chrono::milliseconds espera = std::chrono::seconds(10));

// The manual clip recorded under `control` has ended, saved or not. Off the capture thread, its slot is
// cleared when it still holds that clip and the clip was stopped or reached its 60 s; a clip that ended
// otherwise (its window closed) stays until it is toggled, and a newer clip is never touched.
void al_terminar_clip(Aplicacion& app, std::weak_ptr<ControlGrabacion> control);
// What that thread does.
void limpiar_clip(Aplicacion& app, const std::weak_ptr<ControlGrabacion>& control);

} // namespace vq
