/*
 * Finds the captures on disk and serves the page's commands over them. The captures root holds one
 * folder per game, and each capture in it is a .json record beside the files that record names.
 * The listing walks that tree and skips what it cannot read. The other commands on a single
 * capture start at `encontrar`, which turns a game and an id into a record plus its folder, and
 * then act on the files the record names. No state is kept here between commands.
 */
#include "medios/biblioteca.h"

#include "core/cripto.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

// Uses lstat, which does not follow links, so a symbolic link to a folder gives false and the
// listing does not walk out of the root through it.
bool es_carpeta_propia(const fs::path& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds the record: every file a command touches is looked for there, by the names
// the record was allowed to carry.
struct Encontrada {
  Item item;
  fs::path carpeta;
};

// Both lookups must succeed: the first error goes back to the command, which then touches no file.
Resultado<Encontrada> encontrar(const Aplicacion& app, const std::string& juego, const std::string& id) {
  auto item = VQ_TRY(buscar_captura(app, juego, id));
  auto carpeta = VQ_TRY(carpeta_juego(app, juego));
  return Encontrada{std::move(item), std::move(carpeta)};
}

// A media file replaced by a link or a folder is not the capture's: the opener is never handed it.
Resultado<fs::path> media_propia(const Encontrada& e) {
  auto ruta = e.carpeta / e.item.archivo;
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) return fallo_so(errno);
  // A folder gives EISDIR; whatever else is not a regular file, such as a link, gives ELOOP.
  if (!S_ISREG(st.st_mode)) return fallo_so(S_ISDIR(st.st_mode) ? EISDIR : ELOOP);
  return ruta;
}

} // namespace

// A bad entry costs just itself: a record that cannot be read or parsed, or whose media file is
// missing, is skipped, and an unreadable root gives an empty list.
std::vector<Item> listar_capturas(const Aplicacion& app) {
  std::vector<Item> lista;
  auto raiz = raiz_capturas(app.rutas());
  std::error_code ec;
  if (raiz.empty()) return lista;
  for (fs::directory_iterator juegos(raiz, ec), fin; !ec && juegos != fin; juegos.increment(ec)) {
    const auto& carpeta = juegos->path();
    if (carpeta.filename() == "_buffer" || !es_carpeta_propia(carpeta)) continue;
    // Each game has its own error code. With the outer one shared, a folder that fails to open
    // would also end the walk over the games after it.
    std::error_code ec_juego;
    for (fs::directory_iterator archivos(carpeta, ec_juego); !ec_juego && archivos != fin;
         archivos.increment(ec_juego)) {
      const auto nombre = archivos->path().filename().string();
      if (archivos->path().extension() != ".json") continue;
      auto bytes = leer_de_captura(carpeta, nombre);
      if (!bytes) continue;
      // The id is the file name without its five-character ".json": "abc.json" gives "abc".
      auto item = leer_registro(*bytes, nombre.substr(0, nombre.size() - 5));
      if (!item || !es_archivo_de_captura(carpeta, item->archivo)) continue;
      lista.push_back(std::move(*item));
    }
  }
  // Stable, so captures with the same `creado` stay in the order the walk found them.
  std::stable_sort(lista.begin(), lista.end(), [](const Item& a, const Item& b) { return a.creado > b.creado; });
  return lista;
}

// The commands that open things hold `escritorio` by reference, so it must outlive the table.
void registrar_biblioteca(TablaComandos& t, plataforma::Escritorio& escritorio) {
  t.agregar(comando("capturas_listar", Modo::Ui, [](Aplicacion& app) {
    Json lista = Json::array();
    for (const auto& item : listar_capturas(app)) lista.push_back(item_a_json(item));
    return lista;
  }));

  t.agregar(comando("captura_ruta", Modo::Ui, claves("juego", "id"),
                    [](Aplicacion& app, const std::string& juego, const std::string& id) -> Resultado<std::string> {
                      auto e = VQ_TRY(encontrar(app, juego, id));
                      return (e.carpeta / e.item.archivo).string();
                    }));

  t.agregar(
      comando("captura_abrir", Modo::TareaBloqueante, claves("juego", "id", "carpeta"),
              [&escritorio](Aplicacion& app, const std::string& juego, const std::string& id, bool carpeta) -> Hecho {
                auto e = VQ_TRY(encontrar(app, juego, id));
                auto ruta = VQ_TRY(media_propia(e));
                return carpeta ? escritorio.mostrar_archivo(ruta) : escritorio.abrir_archivo(ruta);
              }));

  t.agregar(comando("captura_borrar", Modo::Ui, claves("juego", "id"),
                    [](Aplicacion& app, const std::string& juego, const std::string& id) -> Hecho {
                      auto e = VQ_TRY(encontrar(app, juego, id));
                      // Results are ignored because a capture need not have all of these files.
                      // The record, which names the others, goes last, and its removal alone
                      // decides whether the command succeeds.
                      for (const auto& nombre : {e.item.archivo, e.item.miniatura, id + "-9x16.mp4"})
                        (void)::unlink((e.carpeta / nombre).c_str());
                      if (::unlink((e.carpeta / (id + ".json")).c_str()) != 0) return fallo_so(errno);
                      return {};
                    }));

  t.agregar(comando("captura_miniatura", Modo::Ui, claves("juego", "id"),
                    [](Aplicacion& app, const std::string& juego, const std::string& id) -> Resultado<std::string> {
                      auto e = VQ_TRY(encontrar(app, juego, id));
                      auto bytes = VQ_TRY(leer_de_captura(e.carpeta, e.item.miniatura));
                      return "data:image/jpeg;base64," + a_base64(bytes);
                    }));

  t.agregar(comando("captura_video", Modo::Ui, claves("juego", "id"),
                    [](Aplicacion& app, const std::string& juego, const std::string& id) -> Resultado<Bytes> {
                      auto e = VQ_TRY(encontrar(app, juego, id));
                      // Checked before reading, so other kinds of capture are refused without
                      // loading their file.
                      if (e.item.tipo != "clip") return fallo("No es un clip");
                      auto bytes = VQ_TRY(leer_de_captura(e.carpeta, e.item.archivo));
                      return Bytes(bytes.begin(), bytes.end());
                    }));

  t.agregar(comando("captura_marcar_subida", Modo::Ui, claves("juego", "id", "medio"),
                    [](Aplicacion& app, const std::string& juego, const std::string& id,
                       std::optional<std::string> medio) -> Resultado<Json> {
                      auto e = VQ_TRY(encontrar(app, juego, id));
                      // A call without `medio` clears the mark. The changed record is saved before
                      // the answer is built, so the page is not shown a mark that failed to save.
                      e.item.subido = std::move(medio);
                      VQ_TRY(guardar_registro(app, e.item));
                      return item_a_json(e.item);
                    }));

  t.agregar(comando("capturas_abrir_carpeta", Modo::TareaBloqueante, [&escritorio](Aplicacion& app) -> Hecho {
    auto raiz = raiz_capturas(app.rutas());
    if (raiz.empty()) return fallo("unknown path");
    std::error_code ec;
    // A root that already exists is not an error here; it is made on the first visit.
    fs::create_directories(raiz, ec);
    if (ec) return fallo_so(ec.value());
    return escritorio.abrir_carpeta(raiz);
  }));
}

} // namespace vq
