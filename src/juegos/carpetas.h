#pragma once
// The rules of a game folder, shared by installs, verification, finishing and removal: the marker
// folder, manifest paths, the resume file and removal without following links.
#include "core/aplicacion.h"
#include "core/resultado.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <utility>

namespace vq {

inline constexpr const char* kCarpetaMarcador = ".velquora";
// In the marker folder of a registered game: names the game.
inline constexpr const char* kArchivoInstalado = "instalado.json";
// Ends the name of the file a game file is written to before it takes the file's place.
inline constexpr std::string_view kSufijoTemporal = ".velquora-tmp";

// A game folder is an absolute path holding the marker folder (links followed).
Hecho es_instalacion(const std::string& dir);

// Checks a manifest path and joins its components under `dir`. Refused: a leading separator or drive
// letter, a first component "." or the marker folder, any "..", and a path that names `dir` itself.
Resultado<std::filesystem::path> join_manifest_path(const std::filesystem::path& dir, std::string_view ruta);

// The resume file `.velquora/progreso.json`: manifest path -> digest of the installed file.
using MapaProgreso = std::unordered_map<std::string, std::string>;

// None when the file is missing, unreadable or not an object of texts.
std::optional<MapaProgreso> load_progress(const std::filesystem::path& dir);
// Rewrites the whole file; does nothing when the marker folder is missing, and never reports.
void save_progress(const std::filesystem::path& dir, const MapaProgreso& mapa);

// Removes the folder and everything below it without ever following a link; the error is the
// system's text, and what was removed before it stays removed.
Hecho borrar_arbol(const std::filesystem::path& carpeta);

// Visits every entry below `carpeta` that is not a folder, with its folder's descriptor, name and status,
// never following a link and skipping the entry `saltar` of the top level. Unreadable parts are passed over.
using VisitaArchivo = std::function<void(int carpeta, const char* nombre, const struct stat& st)>;
void recorrer_sin_enlaces(const std::filesystem::path& carpeta, const char* saltar, const VisitaArchivo& visitar);

// Removes the temporaries a game file is written to (names ending in the temporary suffix) anywhere below
// `dir` but in its marker folder; left there, they are what an unpack cut short by a crash wrote. Links
// are removed as links and never followed. Failures are passed over.
void borrar_temporales(const std::filesystem::path& dir);

// A folder as the file system knows it, whatever path names it (links, "." or a trailing separator).
struct Identidad {
  dev_t dispositivo = 0;
  ino_t nodo = 0;
  auto operator<=>(const Identidad&) const = default;
};
// Links followed; none when the folder cannot be reached.
std::optional<Identidad> identidad_de(const std::filesystem::path& carpeta);

// The game folders that an install or a verification works on now. Both rewrite the resume file, so
// one folder takes one of them at a time.
class CarpetasEnUso {
public:
  // Holds its folder until it is destroyed.
  class Reserva {
  public:
    Reserva(CarpetasEnUso& dueno, Identidad id) : dueno_(&dueno), id_(id) {}
    Reserva(Reserva&& otra) noexcept : dueno_(std::exchange(otra.dueno_, nullptr)), id_(otra.id_) {}
    Reserva& operator=(Reserva&&) = delete;
    ~Reserva();

  private:
    CarpetasEnUso* dueno_;
    Identidad id_;
  };

  // Refused while another operation holds the same folder, by whatever path.
  Resultado<Reserva> reservar(const std::filesystem::path& carpeta);

private:
  std::mutex mutex_;
  std::set<Identidad> ocupadas_;
};

inline void iniciar_carpetas_en_uso(Aplicacion& app) { app.estados().registrar<CarpetasEnUso>(); }

} // namespace vq
