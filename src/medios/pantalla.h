#pragma once
// Screenshots of a running game: which window is the game's, one picture of it, and the capture's
// files and record in the game's folder.
#include "core/carpetas_juegos.h"
#include "core/comandos.h"
#include "medios/registro.h"
#include "platform/ventanas.h"

#include <functional>

namespace vq {

struct ObjetivoCaptura {
  plataforma::IdVentana ventana = 0;
  std::string juego;
};

using RutaProceso = std::function<std::optional<std::filesystem::path>(std::uint32_t)>;

// Whether a program (a path as the system reports it) lies below the folder; byte for byte, as Linux names
// files, after the folder's links are resolved.
bool en_carpeta(const std::filesystem::path& programa, const std::filesystem::path& carpeta);

// The game window the open overlay covers (`bajo_overlay`, 0 when closed), else the window in front; only
// when its program lies inside the folder of a game the launcher runs.
Resultado<ObjetivoCaptura> buscar_ventana_juego(const CarpetasJuegos& carpetas, plataforma::Ventanas& ventanas,
                                                plataforma::IdVentana bajo_overlay,
                                                const RutaProceso& ruta = plataforma::ruta_proceso);

// The same for the app's running games and open overlay.
Resultado<ObjetivoCaptura> buscar_ventana_juego(Aplicacion& app, plataforma::Ventanas& ventanas);

// The whole screenshot: picture, JPEG and thumbnail, record. Emits nothing.
Resultado<Item> guardar_captura(Aplicacion& app, plataforma::Ventanas& ventanas);

void registrar_pantalla(TablaComandos& tabla, plataforma::Ventanas& ventanas = plataforma::ventanas_del_sistema());

} // namespace vq
