#pragma once
// The assembly of the areas: the one place that knows them all.
#include "core/comandos.h"
#include "escritorio/servicios.h"
#include "overlay/servicios.h"

#include <memory>

namespace vq {

// What the windowing shell provides to the areas, handed over once at start.
struct ServiciosShell {
  std::shared_ptr<ServiciosEscritorio> escritorio;
  std::shared_ptr<ServiciosOverlay> overlay;
};

// Every command the page can call.
TablaComandos tabla_de_comandos();
// Creates the areas' shared state before the event loop starts.
void iniciar_areas(Aplicacion& app, const ServiciosShell& servicios);

} // namespace vq
