/*
 * Takes a screenshot of a running game. The search settles on a window, asks which process owns it
 * and matches that program to a game folder; one frame is then captured, encoded twice and written
 * beside a record that names both pictures. The folders and the overlay's window are read from the
 * app's state on each call. The command at the end runs the whole path as a blocking task and
 * announces the saved capture.
 */
#include "medios/pantalla.h"

#include "core/archivos.h"
#include "core/reloj.h"
#include "medios/estado.h"
#include "medios/jpeg.h"

#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSinVentana = "No encontramos la ventana del juego: ponelo adelante y probá de nuevo.";
constexpr const char* kNoEsJuego = "La ventana de adelante no es la de un juego abierto desde Velquora.";
constexpr auto kEsperaCuadro = std::chrono::seconds(5);

// Folder and program compared as the system resolves them, so a folder reached through a link still
// claims its games, and "/juegos/foo" never claims "/juegos/foobar/juego".
bool dentro_de(const fs::path& programa, const fs::path& carpeta) {
  std::error_code ec;
  auto base = fs::weakly_canonical(carpeta, ec);
  if (ec) base = carpeta;
  std::string b = base.string();
  // Without this test an empty folder would become "/" below and claim every absolute path.
  if (b.empty()) return false;
  if (b.back() != '/') b.push_back('/');
  return programa.string().rfind(b, 0) == 0;
}

} // namespace

Resultado<ObjetivoCaptura> buscar_ventana_juego(const CarpetasJuegos& carpetas, plataforma::Ventanas& ventanas,
                                                plataforma::IdVentana bajo_overlay, const RutaProceso& ruta) {
  // The open overlay is the window in front: the game is the one it opened over.
  auto candidata = bajo_overlay != 0 ? bajo_overlay : ventanas.ventana_adelante();
  // Zero stands for no window, so it is ruled out before the window system is asked about it.
  if (candidata == 0 || !ventanas.visible(candidata)) return fallo(kSinVentana);
  auto pid = ventanas.proceso_de(candidata);
  // The launcher's own window can be in front too, and it is refused like any other program that
  // is not a game.
  if (pid == 0 || pid == static_cast<std::uint32_t>(::getpid())) return fallo(kNoEsJuego);
  auto programa = ruta(pid);
  if (!programa) return fallo(kNoEsJuego);
  auto juego = carpetas.leer([&](const CarpetasJuegos::Mapa& mapa) -> std::optional<std::string> {
    // The first folder in the map's order that holds the program decides the game.
    for (const auto& [id, carpeta] : mapa)
      if (dentro_de(*programa, carpeta)) return id;
    return std::nullopt;
  });
  if (!juego) return fallo(kNoEsJuego);
  return ObjetivoCaptura{candidata, *juego};
}

bool en_carpeta(const fs::path& programa, const fs::path& carpeta) { return dentro_de(programa, carpeta); }

Resultado<ObjetivoCaptura> buscar_ventana_juego(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto* carpetas = app.estado<CarpetasJuegos>();
  if (!carpetas) return fallo(kNoEsJuego);
  auto* c = app.estado<Capturas>();
  // With no capture state or no overlay callback this is 0, which sends the search to the window
  // in front.
  const auto bajo_overlay = c && c->overlay.ventana_juego ? c->overlay.ventana_juego() : 0;
  return buscar_ventana_juego(*carpetas, ventanas, bajo_overlay);
}

Resultado<Item> guardar_captura(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto objetivo = VQ_TRY(buscar_ventana_juego(app, ventanas));
  auto cuadro = ventanas.capturar(objetivo.ventana, kEsperaCuadro);
  if (!cuadro) {
    // Only a wait that ran out gets the hint about a minimized game; other failures keep the
    // system's text.
    if (cuadro.error().clase == Clase::Espera) return fallo("El juego no mandó ningún cuadro (¿está minimizado?).");
    return fallo("No se pudo capturar: " + cuadro.error().texto);
  }
  auto carpeta = VQ_TRY(carpeta_juego(app, objetivo.juego));
  Item item;
  item.id = nuevo_id_captura();
  // Both pictures are encoded before the first write, so an encoding failure leaves no file
  // behind.
  auto completa = VQ_TRY(codificar_jpeg(cuadro->pixeles, cuadro->ancho, cuadro->alto, false, 0, 90));
  auto mini = VQ_TRY(codificar_jpeg(cuadro->pixeles, cuadro->ancho, cuadro->alto, true, 480, 82));
  item.juego = objetivo.juego;
  item.tipo = "captura";
  item.archivo = item.id + ".jpg";
  item.miniatura = item.id + "-mini.jpg";
  item.ancho = cuadro->ancho;
  item.alto = cuadro->alto;
  item.bytes = completa.bytes.size();
  item.miniaturaBytes = mini.bytes.size();
  VQ_TRY(escribir_nuevo(carpeta / item.archivo, completa.bytes));
  VQ_TRY(escribir_nuevo(carpeta / item.miniatura, mini.bytes));
  item.creado = ahora_ms();
  // The record goes last because it is what makes the capture part of the library: a failure
  // before it can leave pictures, but never a record naming files that were not written.
  VQ_TRY(guardar_registro(app, item));
  return item;
}

void registrar_pantalla(TablaComandos& t, plataforma::Ventanas& ventanas) {
  t.agregar(comando("captura_pantalla", Modo::TareaBloqueante, [&ventanas](Aplicacion& app) -> Resultado<Json> {
    auto item = VQ_TRY(guardar_captura(app, ventanas));
    auto datos = item_a_json(item);
    // Announced only once the record is on disk, so a listener that looks the capture up at once
    // finds it.
    emitir_capturas(app, "captura", datos);
    return datos;
  }));
}

} // namespace vq
