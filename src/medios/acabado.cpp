#include "medios/acabado.h"

#include "core/archivos.h"
#include "core/reloj.h"
#include "medios/tramos.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace vq {

namespace fs = std::filesystem;

namespace {

// A save joins the newest segments until together they last this long.
constexpr std::uint64_t ms_guardados = 30'000;

// Said with a failure that leaves the recording in a file that plays.
std::string quedo_en(const fs::path& ruta) { return " (la grabación quedó en " + ruta.string() + ")"; }

// A work file may be the only copy of the recording: one that plays stays (the start-up clean-up keeps it too) and
// the user is told where; one that does not goes.
std::string conservar_si_suena(const fs::path& trabajo) {
  std::error_code ec;
  if (fs::exists(trabajo, ec) && medios::duracion_mp4(trabajo)) return quedo_en(trabajo);
  fs::remove(trabajo, ec);
  return {};
}

// Where the segments of a save whose join could not be written are kept, out of the rotation at no cost in space: a
// folder of their own in the game's folder or, where that refuses, beside the buffer's, on the same drive. Each is
// given a second name there; a drive without links (the FAT family answers EPERM, a file at its link limit EMLINK)
// has the segment itself moved there instead, which the recorder copes with as with a segment gone. Named in the
// error with the recording in its parts; none when both places refuse.
std::string apartar_tramos(const std::vector<fs::path>& tramos, const fs::path& juego, const std::string& id) {
  const auto quedo = [](std::size_t partes, const fs::path& carpeta) {
    return " (la grabación quedó en " + std::to_string(partes) + " partes en " + carpeta.string() + ")";
  };
  for (const auto& carpeta : {juego / (id + "-ultimos-30-s"), juego.parent_path() / ("_ultimos-30-s-" + id)}) {
    std::error_code ec;
    if (!fs::create_directory(carpeta, ec)) continue;
    std::vector<fs::path> partes;
    std::vector<std::size_t> movidos;
    for (std::size_t i = 0; i < tramos.size(); ++i) {
      const auto parte = carpeta / ("parte-" + std::to_string(i + 1) + ".mp4");
      bool hecho = ::link(tramos[i].c_str(), parte.c_str()) == 0;
      if (!hecho && (errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP)) {
        hecho = renombrar_sin_reemplazar(tramos[i], parte).has_value();
        if (hecho) movidos.push_back(i);
      }
      if (!hecho) break;
      partes.push_back(parte);
    }
    if (partes.size() == tramos.size()) return quedo(partes.size(), carpeta);
    // Moved segments go back to their names, so the buffer keeps them; one that cannot holds the folder, which then
    // is the recording's only place.
    bool devueltos = true;
    for (auto i : movidos) devueltos = renombrar_sin_reemplazar(partes[i], tramos[i]).has_value() && devueltos;
    if (!devueltos) return quedo(partes.size(), carpeta);
    // Only what was just made here goes: the segments keep their own names.
    fs::remove_all(carpeta, ec);
  }
  return {};
}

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
    acabar(grabador, tramo.ruta, std::move(tramo.miniatura), "No se pudo guardar el clip: ");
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

    constexpr std::string_view prefijo = "No se pudieron guardar los últimos 30 s: ";
    // Joined into the game's folder as a clip's work file, and kept as one: a join that plays but cannot become a
    // capture stays out of the buffer's folder, whose segments go within seconds.
    auto carpeta = carpeta_juego(app_, grabador.ajustes().juego);
    if (!carpeta) {
      grabador.informar_error(std::string(prefijo) + carpeta.error().texto);
      return;
    }
    const auto id = nuevo_id_captura();
    const auto unido = *carpeta / (id + ".mp4.parcial");
    if (auto unidos = medios::unir_tramos(rutas, unido); !unidos) {
      // A join the system would not take (a drive full or read-only, a folder refused): the segments it was made
      // of are kept instead, as the rotation would take them within seconds.
      auto quedo = conservar_si_suena(unido);
      if (quedo.empty() && unidos.error().clase == Clase::Sistema) quedo = apartar_tramos(rutas, *carpeta, id);
      grabador.informar_error(std::string(prefijo) + unidos.error().texto + quedo);
      return;
    }
    acabar(grabador, unido, std::move(miniatura), prefijo);
  }

private:
  // Makes the finished work file a capture and tells the page, or tells it why not.
  void acabar(Grabador& grabador, const fs::path& trabajo, std::optional<ImagenJpeg> miniatura,
              std::string_view prefijo) {
    auto item = finalizar_clip(app_, grabador.ajustes().juego, trabajo, std::move(miniatura));
    if (item) grabador.ajustes().emitir("clip", item_a_json(*item));
    else grabador.informar_error(std::string(prefijo) + item.error().texto + conservar_si_suena(trabajo));
  }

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
  // From here on a failure keeps the clip where it is: the recording is the user's, a record is not. Without its
  // record the library never shows it, so the user is told where it is.
  auto hecho = completar_clip(app, carpeta, std::move(item), destino, video, *miniatura);
  if (!hecho) hecho.error().texto += quedo_en(destino);
  return hecho;
}

std::shared_ptr<AcabadoClips> crear_acabado_clips(const Aplicacion& app) {
  return std::make_shared<AcabadoCapturas>(app);
}

} // namespace vq
