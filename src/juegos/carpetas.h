#pragma once
// The rules of a game folder, shared by installs, verification, finishing and removal: the marker
// folder, manifest paths, the resume file and removal without following links.
#include "core/aplicacion.h"
#include "core/resultado.h"
#include "juegos/nombres.h"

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
#include <vector>

namespace vq {

inline constexpr const char* kCarpetaMarcador = ".velquora";
// In the marker folder of a registered game: names the game.
inline constexpr const char* kArchivoInstalado = "instalado.json";

// Inside the marker folder of a folder that was there before its first install: the user's own files
// may lie beside the game's, so only what the installs wrote is ever removed from it.
inline constexpr const char* kArchivoAdoptada = "adoptada";

enum class Enlaces : bool { seguir, no_seguir };

// A game folder is an absolute path holding the marker folder (links followed).
Hecho es_instalacion(const std::string& dir);
// Holds the marker folder; with Enlaces::no_seguir only a real folder counts, not a link.
bool tiene_marcador(const std::filesystem::path& dir, Enlaces enlaces);
// A marker folder anywhere below `carpeta`, the top level included; links are not followed.
bool contiene_marcador(const std::filesystem::path& carpeta);

enum class Origen {
  nueva,    // made now
  adoptada, // was there without a marker folder, now or at an earlier install
  propia,   // already a game folder of ours
};
// Who besides the user could change a game's files. Whoever may write into a game folder or a folder above it
// (another user's, or one open to others) can put a program of theirs in the game's place, and the user's next
// Play runs it: nothing is installed into such a folder nor run from it (kind `CarpetaAjena`). A game folder,
// its marker folder, the program and the folders between them are the user's and closed to others; every folder
// above is the user's or root's and closed to others unless sticky (as the system's temporary folder is, where
// only an entry's owner may move it). A group counts as others unless it is the user's own private group.
struct Propiedad {
  uid_t dueno = 0;
  gid_t grupo = 0;
  mode_t modo = 0;
};
struct Duenos {
  std::function<std::optional<Propiedad>(const std::filesystem::path&)> leer; // of the entry itself, no link followed
  uid_t usuario = 0;
  std::function<bool(gid_t)> grupo_privado; // a group of the user alone
};
Duenos duenos_del_sistema();
// A game folder that is there (and its marker folder, when it has one), and the folders above it.
Hecho carpeta_del_usuario(const std::filesystem::path& dest, const Duenos& duenos = duenos_del_sistema());
// A game's program, the folders up to its game folder (the nearest holding a marker folder; its own folder when
// none does), and the folders above.
Hecho programa_del_usuario(const std::filesystem::path& programa, const Duenos& duenos = duenos_del_sistema());

// Makes the game folder and its marker folder, in an install root the user alone may change
// (`carpeta_del_usuario`). A folder that is there without one is adopted, when it is the user's alone: the
// marker folder appears in one step together with the record that says so.
Resultado<Origen> preparar_carpeta_de_juego(const std::filesystem::path& dest,
                                            const Duenos& duenos = duenos_del_sistema());
bool es_adoptada(const std::filesystem::path& dest);

// Removes a game folder whole; from an adopted one only what the installs wrote: the files its resume
// file records, the launcher's temporaries, the folders that leaves empty, and the marker folder.
// Links are never followed.
Hecho quitar_juego(const std::filesystem::path& dest);

// `delete_partial_install`: only an absolute path holding a real marker folder is a game folder that
// may be removed, and then as `quitar_juego` does.
Hecho borrar_instalacion(const std::string& dir);

// Whether names found below a game folder may be written there: not the folder itself, not its marker
// folder, no name of the launcher's temporaries.
bool nombres_de_juego(const std::vector<std::string>& nombres);

// A manifest path's names below the game folder. Refused: what `nombres_relativos` refuses, any "..",
// a first component ".", and what `nombres_de_juego` refuses.
Resultado<std::vector<std::string>> nombres_de_manifiesto(std::string_view ruta);
// The same, joined under `dir`.
Resultado<std::filesystem::path> join_manifest_path(const std::filesystem::path& dir, std::string_view ruta);

// The resume file `.velquora/progreso.json`: manifest path -> digest of the installed file.
using MapaProgreso = std::unordered_map<std::string, std::string>;

// None when the file is missing, unreadable or not an object of texts.
std::optional<MapaProgreso> load_progress(const std::filesystem::path& dir);
// Rewrites the whole file; writes nothing when the marker folder is missing. Most callers pass over a
// failure; an install must not answer "completed" while its records are not on disk.
Hecho save_progress(const std::filesystem::path& dir, const MapaProgreso& mapa);

// Removes the folder and everything below it without ever following a link; the error is the
// system's text, and what was removed before it stays removed.
Hecho borrar_arbol(const std::filesystem::path& carpeta);

// Visits every entry below `carpeta` (a folder before what it holds) with its folder's descriptor, name and
// status, never following a link and skipping the entry `saltar` of the top level. Unreadable parts are
// passed over.
using VisitaArchivo = std::function<void(int carpeta, const char* nombre, const struct stat& st)>;
void recorrer_sin_enlaces(const std::filesystem::path& carpeta, const char* saltar, const VisitaArchivo& visitar);

// Removes the temporaries a game file is written to (names ending in the temporary suffix) anywhere below
// `dir` but in its marker folder; left there, they are what an unpack cut short by a crash wrote. Links
// are removed as links and never followed. Failures are passed over.
void borrar_temporales(const std::filesystem::path& dir);

// A file or folder as the file system knows it, whatever path names it (links, "." or a trailing
// separator); it survives renames.
struct Identidad {
  dev_t dispositivo = 0;
  ino_t nodo = 0;
  auto operator<=>(const Identidad&) const = default;
};
// None when the path cannot be reached. With Enlaces::no_seguir a link is itself.
std::optional<Identidad> identidad_de(const std::filesystem::path& ruta, Enlaces enlaces = Enlaces::seguir);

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
