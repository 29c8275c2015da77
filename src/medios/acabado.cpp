#include "medios/acabado.h"

#include "core/archivos.h"
#include "core/reloj.h"
#include "medios/tramos.h"

#include <algorithm>
#include <vector>

namespace vq {

namespace fs = std::filesystem;

namespace {

// A save joins the newest segments until together they last this long.
constexpr std::uint64_t ms_guardados = 30'000;

// The capture's files once its MP4 is in the folder: thumbnail, size, record.
Resultado<Item> completar_clip(const Aplicacion& app, const fs::path& carpeta, Item item, const fs::path& destino,
                               const medios::DatosVideo& video, const ImagenJpeg& miniatura) {
  VQ_TRY(escribir_nuevo(carpeta / item.miniatura, miniatura.bytes));
  std::error_code ec;
  const auto bytes = fs::file_size(destino, ec);
  if (ec) return fallo_so(ec.value());
  item.ancho = video.ancho;
  item.alto = video.alto;
  item.duracionMs = video.ms;
  item.bytes = bytes;
  item.miniaturaBytes = miniatura.bytes.size();
  item.creado = ahora_ms();
  VQ_TRY(guardar_registro(app, item));
  return item;
}

class AcabadoCapturas final : public AcabadoClips {
public:
  explicit AcabadoCapturas(const Aplicacion& app) : app_(app) {}

  void clip(Grabador& grabador, Tramo tramo) override {
    auto item = finalizar_clip(app_, grabador.ajustes().juego, tramo.ruta, std::move(tramo.miniatura));
    if (item) {
      grabador.ajustes().emitir("clip", item_a_json(*item));
      return;
    }
    auto texto = item.error().texto;
    std::error_code ec;
    // The work file may be the only copy of the recording: it stays wherever it still plays (the start-up
    // clean-up keeps it too), and the user is told where.
    if (fs::exists(tramo.ruta, ec) && medios::duracion_mp4(tramo.ruta))
      texto += " (la grabación quedó en " + tramo.ruta.string() + ")";
    else fs::remove(tramo.ruta, ec);
    grabador.informar_error("No se pudo guardar el clip: " + texto);
  }

  void ultimos_30s(Grabador& grabador, const ColaTramos& cola) override {
    std::vector<const Tramo*> elegidos;
    std::uint64_t suma = 0;
    for (auto t = cola.rbegin(); t != cola.rend() && suma < ms_guardados; ++t) {
      // A segment that cannot be read, or holds nothing, is passed over.
      auto video = medios::duracion_mp4(t->ruta);
      if (!video || video->ms == 0) continue;
      elegidos.push_back(&*t);
      suma += video->ms;
    }
    if (elegidos.empty()) {
      grabador.informar_error("Todavía no hay nada grabado");
      return;
    }
    std::reverse(elegidos.begin(), elegidos.end());

    // The middle of the saved stretch shows best what it holds.
    std::optional<ImagenJpeg> miniatura = elegidos[elegidos.size() / 2]->miniatura;
    for (std::size_t i = 0; !miniatura && i < elegidos.size(); ++i) miniatura = elegidos[i]->miniatura;
    std::vector<fs::path> rutas;
    for (const auto* t : elegidos) rutas.push_back(t->ruta);

    const auto unido = grabador.ajustes().carpeta / (nuevo_id_captura() + ".mp4.unido");
    auto hecho = [&]() -> Resultado<Item> {
      VQ_TRY(medios::unir_tramos(rutas, unido));
      return finalizar_clip(app_, grabador.ajustes().juego, unido, std::move(miniatura));
    }();
    if (hecho) grabador.ajustes().emitir("clip", item_a_json(*hecho));
    else grabador.informar_error("No se pudieron guardar los últimos 30 s: " + hecho.error().texto);
    std::error_code ec;
    fs::remove(unido, ec);
  }

private:
  const Aplicacion& app_;
};

} // namespace

Resultado<Item> finalizar_clip(const Aplicacion& app, std::string_view juego, const fs::path& origen,
                               std::optional<ImagenJpeg> miniatura) {
  const auto carpeta = VQ_TRY(carpeta_juego(app, juego));
  Item item;
  item.id = nuevo_id_captura();
  item.juego = std::string(juego);
  item.tipo = "clip";
  item.archivo = item.id + ".mp4";
  item.miniatura = item.id + "-mini.jpg";
  // Read where it lies: a file that can have no record is never moved where the library would not show it.
  const auto video = VQ_TRY(medios::duracion_mp4(origen));
  if (!miniatura) return fallo("Sin miniatura");
  const auto destino = carpeta / item.archivo;
  if (!renombrar_sin_reemplazar(origen, destino)) {
    VQ_TRY(copiar_nuevo(origen, destino));
    // The copy is whole and synced: only now may the source go.
    std::error_code ec;
    fs::remove(origen, ec);
  }
  // From here on a failure keeps the clip where it is: the recording is the user's, a record is not.
  return completar_clip(app, carpeta, std::move(item), destino, video, *miniatura);
}

std::shared_ptr<AcabadoClips> crear_acabado_clips(const Aplicacion& app) {
  return std::make_shared<AcabadoCapturas>(app);
}

} // namespace vq
