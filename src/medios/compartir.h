#pragma once
// What a screen share may show: the windows and monitors offered (a running game's window marked), a small
// preview of one; each captured frame is made a JPEG of bounded size by `codificar_cuadro` (medios/jpeg.h).
#include "core/carpetas_juegos.h"
#include "core/comandos.h"
#include "core/json.h"
#include "medios/jpeg.h"
#include "platform/fuentes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// One source as the page receives it.
struct FuenteCompartir {
  std::string tipo; // "ventana" or "monitor"
  std::string id;   // the window's id, or the monitor's 1-based number, in decimal
  std::string titulo;
  std::string proceso;
  bool juego = false;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// The keys in the order the page reads them.
Json fuente_a_json(const FuenteCompartir& fuente);

// The windows a user may share, then the monitors, as `pantalla_fuentes` lists them. `pid_propio` is the
// launcher's: its own windows are never offered.
Resultado<std::vector<FuenteCompartir>> listar_fuentes(plataforma::Fuentes& fuentes, const CarpetasJuegos& carpetas,
                                                       std::uint32_t pid_propio);

// A source id as the page sends it: a monitor's number (unsigned, optional "+"), else "Monitor inválido"; a
// window's id (signed, optional sign), else "Ventana inválida".
Resultado<std::uint64_t> leer_monitor(std::string_view id);
Resultado<plataforma::IdVentana> leer_ventana(std::string_view id);

// A window of the launcher itself: left out of the list, though a preview or a share asked for by id takes it.
bool es_propia(const plataforma::VentanaSistema& ventana, std::uint32_t pid_propio);

// `pantalla_fuentes` and `pantalla_vista`.
void registrar_fuentes_compartir(TablaComandos& tabla,
                                 plataforma::Fuentes& fuentes = plataforma::fuentes_del_sistema());

} // namespace vq
