#pragma once
// The assembly of the areas: the one place that knows them all.
#include "core/comandos.h"
#include "escritorio/servicios.h"
#include "medios/medios.h"
#include "overlay/overlay.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vq {

// What the windowing shell provides to the areas, handed over once at start.
struct ServiciosShell {
  std::shared_ptr<ServiciosEscritorio> escritorio;
  std::shared_ptr<ServiciosOverlay> overlay;
  std::shared_ptr<ServiciosMedios> medios;
  // Asks for `programa` to take the launcher's place (escritorio/relevo.h): the launcher quits, and the new
  // process starts once this one has finished and let go of the single-instance lock.
  std::function<Hecho(const std::filesystem::path& programa)> relevar;
};

// Every command the page can call.
TablaComandos tabla_de_comandos();
// Creates the areas' shared state before the event loop starts.
void iniciar_areas(Aplicacion& app, const ServiciosShell& servicios);

// The capture side and the overlay joined: the capture hotkey follows the games the page reports to the
// overlay (not review builds, not with the overlay switched off in the page), and a capture with the
// overlay open takes the game it covers.
VistaOverlay vista_del_overlay(Aplicacion& app);
GanchosJuego ganchos_de_capturas(Aplicacion& app);

} // namespace vq
