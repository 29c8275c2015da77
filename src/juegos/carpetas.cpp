/*
 * Prepares, checks, records and removes game folders on disk. Making or adopting a folder goes
 * through the owner and mode checks before a marker folder is put into it, and the same checks can
 * be run on a program and the folders around it. The resume file in the marker folder maps
 * manifest paths to digests; removal of an adopted folder reads it to know which files to take,
 * while other game folders go whole. Tree walks work on open descriptors with links not followed,
 * so an entry is handled inside the folder that was actually opened. CarpetasEnUso holds the state
 * shared between operations, under its own mutex.
 */
#include "juegos/carpetas.h"

#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/json.h"
#include "core/texto.h"
#include "juegos/debajo.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <cstdlib>
#include <map>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoEsInstalacion = "La carpeta no es una instalación del launcher.";
// A folder the page names: absolute, and with no NUL byte that would cut it short at the system.
bool es_absoluta(const std::string& dir) {
  return !dir.empty() && dir.front() == '/' && dir.find('\0') == std::string::npos;
}

// Empties the open folder `fd`. Keeps going after a failure and returns the first.
int vaciar(Descriptor fd) {
  DIR* d = ::fdopendir(fd.get());
  if (!d) return errno;
  (void)fd.soltar(); // the folder stream owns it now
  // Only the first error is kept: a file that cannot be removed also makes the removal of its
  // parents fail as not empty, and that later error would hide the cause.
  int primero = 0;
  auto anotar = [&](int e) {
    if (!primero) primero = e;
  };
  while (dirent* e = ::readdir(d)) {
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    struct stat st {};
    // The status is that of the entry itself, so a link to a folder is not S_ISDIR and is unlinked
    // below instead of being entered.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      anotar(errno);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(::dirfd(d), e->d_name, 0) != 0) anotar(errno);
      continue;
    }
    // O_NOFOLLOW and O_DIRECTORY make this fail if the entry was swapped for a link or a file
    // after the status was read.
    Descriptor sub(::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.valido()) {
      anotar(errno);
      continue;
    }
    // A read-only folder cannot lose its entries until it is writable again.
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) ::fchmod(sub.get(), st.st_mode | S_IWUSR | S_IXUSR);
    if (int r = vaciar(std::move(sub))) anotar(r);
    if (::unlinkat(::dirfd(d), e->d_name, AT_REMOVEDIR) != 0) anotar(errno);
  }
  ::closedir(d);
  return primero;
}

void recorrer(Descriptor fd, const char* saltar, const VisitaArchivo& visitar) {
  // On failure the descriptor is still owned by `fd`, which closes it; after soltar() closedir
  // does, so it is closed once on either path.
  DIR* d = ::fdopendir(fd.get());
  if (!d) return;
  (void)fd.soltar(); // the folder stream owns it now
  while (dirent* e = ::readdir(d)) {
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == ".." || (saltar && nombre == saltar)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The visitor runs before the descent and gets the descriptor of the folder being read. That
    // descriptor is closed when the folder's walk ends, so a visitor must not keep it.
    visitar(::dirfd(d), e->d_name, st);
    if (S_ISDIR(st.st_mode)) {
      Descriptor sub(::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // Passing nullptr limits `saltar` to the top level: a deeper entry of the same name is
      // visited.
      if (sub.valido()) recorrer(std::move(sub), nullptr, visitar);
    }
  }
  ::closedir(d);
}

} // namespace

void recorrer_sin_enlaces(const fs::path& carpeta, const char* saltar, const VisitaArchivo& visitar) {
  Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valido()) recorrer(std::move(fd), saltar, visitar);
}

void borrar_temporales(const fs::path& dir) {
  recorrer_sin_enlaces(dir, kCarpetaMarcador, [](int carpeta, const char* nombre, const struct stat& st) {
    std::string_view n = nombre;
    // The strict size comparison leaves alone an entry whose whole name is the suffix. Folders are
    // kept even when their name ends in it.
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && n.size() > kSufijoTemporal.size() &&
        n.ends_with(kSufijoTemporal))
      ::unlinkat(carpeta, nombre, 0);
  });
}

Hecho es_instalacion(const std::string& dir) {
  if (!es_absoluta(dir) || !tiene_marcador(dir, Enlaces::seguir))
    return fallo(Clase::NoEsInstalacion, kNoEsInstalacion);
  return {};
}

bool tiene_marcador(const fs::path& dir, Enlaces enlaces) {
  std::error_code ec;
  auto marcador = dir / kCarpetaMarcador;
  // The error code overload turns a missing or unreachable path into a status that is no
  // directory, so failures answer false instead of throwing.
  return fs::is_directory(enlaces == Enlaces::seguir ? fs::status(marcador, ec) : fs::symlink_status(marcador, ec));
}

bool contiene_marcador(const fs::path& carpeta) {
  bool hay = tiene_marcador(carpeta, Enlaces::no_seguir);
  // The walk has no way to stop early, so the whole tree is read even after a match; the "or"
  // keeps an earlier find from being lost.
  recorrer_sin_enlaces(carpeta, nullptr, [&](int, const char* nombre, const struct stat& st) {
    hay = hay || (S_ISDIR(st.st_mode) && std::string_view(nombre) == kCarpetaMarcador);
  });
  return hay;
}

bool es_adoptada(const fs::path& dest) {
  struct stat st {};
  // The record's presence is what counts; its text is for people and is not read here.
  return ::lstat((dest / kCarpetaMarcador / kArchivoAdoptada).c_str(), &st) == 0;
}

namespace {

bool abierta_a_otros(const Propiedad& p, const Duenos& d) {
  // With mode 0775 the answer depends on the group: closed when it is the user's private one, open
  // otherwise. With 0777 it is open whatever the group, and without a `grupo_privado` function
  // group write counts as open.
  return (p.modo & S_IWOTH) || ((p.modo & S_IWGRP) && !(d.grupo_privado && d.grupo_privado(p.grupo)));
}

Hecho ajena(const std::string& texto) { return fallo(Clase::CarpetaAjena, texto); }

// The user's alone: theirs, and nobody else may write into it.
Hecho solo_suya(const fs::path& ruta, const Duenos& d) {
  auto p = d.leer(ruta);
  // `leer` can be supplied by the caller and may not set errno; ENOENT then stands in, so that the
  // failure does not carry code 0.
  if (!p) return fallo_so(errno ? errno : ENOENT);
  if (p->dueno != d.usuario) return ajena(ruta.string() + " es de otro usuario: no se instala ni se juega desde ahí.");
  if (abierta_a_otros(*p, d))
    return ajena("Otros usuarios pueden modificar " + ruta.string() + ": no se instala ni se juega desde ahí.");
  return {};
}

// Every folder above `desde`, `desde` included, up to the root: the user's or root's, closed to others unless sticky.
Hecho arriba_segura(const fs::path& desde, const Duenos& d) {
  // For /home/u/juegos this checks that folder, /home/u, /home and /, in that order. The path must
  // be resolved already, because parent_path only cuts text and would not see where a link leads.
  for (fs::path c = desde;; c = c.parent_path()) {
    auto p = d.leer(c);
    if (!p) return fallo_so(errno ? errno : ENOENT);
    if (p->dueno != d.usuario && p->dueno != 0)
      return ajena("La carpeta " + c.string() + " es de otro usuario: elegí otra carpeta de instalación.");
    // A root folder with mode 01777 passes here, while the same folder with 0777 is refused.
    if (abierta_a_otros(*p, d) && !(p->modo & S_ISVTX))
      return ajena("Otros usuarios pueden modificar la carpeta " + c.string() + ": elegí otra carpeta de instalación.");
    if (c == c.root_path() || !c.has_relative_path()) return {};
  }
}

// The path with its links resolved, so the folders checked are the ones its files live in.
Resultado<fs::path> resuelta(const fs::path& ruta) {
  std::error_code ec;
  auto r = fs::canonical(ruta, ec);
  if (ec) return fallo_so(ec.value());
  return r;
}

} // namespace

Duenos duenos_del_sistema() {
  Duenos d;
  d.leer = [](const fs::path& ruta) -> std::optional<Propiedad> {
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
    return Propiedad{st.st_uid, st.st_gid, st.st_mode};
  };
  d.usuario = ::geteuid();
  // The user's own group: named after the user, with no other member listed.
  d.grupo_privado = [](gid_t grupo) {
    if (grupo != ::getegid()) return false;
    // If an entry does not fit in these 65536 bytes the lookup fails and the group counts as not
    // private, which is the stricter answer.
    std::vector<char> bg(1 << 16), bu(1 << 16);
    group g{};
    passwd u{};
    group* hay_g = nullptr;
    passwd* hay_u = nullptr;
    return ::getgrgid_r(grupo, &g, bg.data(), bg.size(), &hay_g) == 0 && hay_g &&
           ::getpwuid_r(::geteuid(), &u, bu.data(), bu.size(), &hay_u) == 0 && hay_u && g.gr_mem && !g.gr_mem[0] &&
           std::string_view(g.gr_name) == u.pw_name;
  };
  return d;
}

Hecho carpeta_del_usuario(const fs::path& dest, const Duenos& duenos) {
  // Resolved first because `leer` looks at the entry itself: for a link it would give the link's
  // own owner and mode, not those of the folder behind it.
  const auto carpeta = VQ_TRY(resuelta(dest));
  VQ_TRY(solo_suya(carpeta, duenos));
  if (tiene_marcador(carpeta, Enlaces::no_seguir)) VQ_TRY(solo_suya(carpeta / kCarpetaMarcador, duenos));
  return arriba_segura(carpeta.parent_path(), duenos);
}

Hecho programa_del_usuario(const fs::path& programa, const Duenos& duenos) {
  const auto archivo = VQ_TRY(resuelta(programa));
  VQ_TRY(solo_suya(archivo, duenos));
  fs::path juego = archivo.parent_path();
  // Climbs to the nearest marker. For /j/x/bin/prog with the marker in /j/x, `juego` becomes /j/x;
  // with no marker up to the root it stays /j/x/bin.
  for (fs::path c = juego; c.has_relative_path(); c = c.parent_path())
    if (tiene_marcador(c, Enlaces::no_seguir)) {
      juego = c;
      break;
    }
  // Ends because `juego` is the program's folder or one above it. In the example only /j/x/bin is
  // checked here, and /j/x with its parents by carpeta_del_usuario; when no marker was found the
  // loop does nothing.
  for (fs::path c = archivo.parent_path(); c != juego; c = c.parent_path()) VQ_TRY(solo_suya(c, duenos));
  return carpeta_del_usuario(juego, duenos);
}

Resultado<Origen> preparar_carpeta_de_juego(const fs::path& dest, const Duenos& duenos) {
  auto no_se_pudo = [](int e) {
    return fallo(Clase::Sistema, "No se pudo crear la carpeta del juego: " + texto_error_so(e), e);
  };
  std::error_code ec;
  // The parents must exist before they can be resolved and checked. The game folder itself is made
  // only after that check passes.
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
  if (ec) return no_se_pudo(ec.value());
  const auto raiz = VQ_TRY(resuelta(dest.has_parent_path() ? dest.parent_path() : fs::path(".")));
  VQ_TRY(arriba_segura(raiz, duenos));
  const fs::path marcador = dest / kCarpetaMarcador;
  // mkdir both makes the folder and tells whether it was there, so two installs at once cannot
  // both take it for new.
  if (::mkdir(dest.c_str(), 0755) == 0) {
    if (::mkdir(marcador.c_str(), 0755) != 0) return no_se_pudo(errno);
    return Origen::nueva;
  }
  // EEXIST also comes for a plain file at `dest`; that case passes the marker test as "none" and
  // fails at mkdtemp, which needs a folder.
  if (errno != EEXIST) return no_se_pudo(errno);
  // Another's folder is never adopted, nor one others may write into: what they put there would be run.
  VQ_TRY(carpeta_del_usuario(dest, duenos));
  if (tiene_marcador(dest, Enlaces::seguir)) return es_adoptada(dest) ? Origen::adoptada : Origen::propia;
  // Made aside with its record, then renamed into place: no moment shows the marker without it.
  std::string plantilla = (dest / ".velquora-nueva-XXXXXX").string();
  // mkdtemp writes the final name over the X's in `plantilla`, so the path is taken from it
  // afterwards. Being inside `dest`, the folder can be renamed without crossing file systems.
  if (!::mkdtemp(plantilla.data())) return no_se_pudo(errno);
  const fs::path aparte = plantilla;
  auto escrito = escribir_atomico(aparte / kArchivoAdoptada,
                                  "La carpeta ya existía: el launcher quita de ella solo lo que instaló.");
  if (!escrito || ::rename(aparte.c_str(), marcador.c_str()) != 0) {
    // The code is saved before borrar_arbol runs, since its system calls may change errno.
    int e = escrito ? errno : escrito.error().codigo;
    (void)borrar_arbol(aparte);
    // Another install made it meanwhile.
    if (tiene_marcador(dest, Enlaces::seguir)) return es_adoptada(dest) ? Origen::adoptada : Origen::propia;
    return no_se_pudo(e);
  }
  Descriptor carpeta(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the folder puts the renamed entry on disk. It is best effort: a failure does not undo
  // the adoption.
  if (carpeta.valido()) ::fsync(carpeta.get());
  return Origen::adoptada;
}

Hecho quitar_juego(const fs::path& dest) {
  if (!es_adoptada(dest)) return borrar_arbol(dest);
  Descriptor raiz(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!raiz.valido()) return fallo(texto_errno());
  // Without a readable resume file the map is empty, so the recorded files are unknown and stay;
  // only temporaries and the marker folder are removed.
  for (const auto& [ruta, sha] : load_progress(dest).value_or(MapaProgreso{})) {
    // The paths come from a file on disk, so they pass the manifest rules again; one that breaks
    // them is skipped rather than followed out of the folder.
    auto nombres = nombres_de_manifiesto(ruta);
    if (!nombres) continue;
    std::span carpetas(nombres->data(), nombres->size() - 1);
    auto carpeta = abrir_debajo(raiz.get(), carpetas, Crear::no);
    if (!carpeta) continue;
    ::unlinkat(carpeta->get(), nombres->back().c_str(), 0);
    // The folders the file took with it, as long as nothing else is in them.
    for (std::size_t n = carpetas.size(); n > 0; --n) {
      // For bin/datos/a.pak, n = 2 removes "datos" from bin and n = 1 removes "bin" from the game
      // folder. The first folder that is not empty ends the climb, as those above it still hold
      // it.
      auto arriba = abrir_debajo(raiz.get(), carpetas.first(n - 1), Crear::no);
      if (!arriba || ::unlinkat(arriba->get(), carpetas[n - 1].c_str(), AT_REMOVEDIR) != 0) break;
    }
  }
  borrar_temporales(dest);
  // The marker folder goes last: until then the adoption record and the resume file remain, so a
  // removal cut short can be run again with the same limits.
  return borrar_arbol(dest / kCarpetaMarcador);
}

Hecho borrar_instalacion(const std::string& dir) {
  // A relative path would depend on the launcher's working folder, and a linked marker folder could
  // make any folder count.
  if (!es_absoluta(dir) || !tiene_marcador(dir, Enlaces::no_seguir))
    return fallo(Clase::NoEsInstalacion, "La carpeta no es una instalación del launcher; no se borra.");
  return quitar_juego(dir);
}

bool nombres_de_juego(const std::vector<std::string>& nombres) {
  // Only the first name is compared, in whatever letter case: ".Velquora/x" is refused and
  // "datos/.velquora" is not. Temporary names are refused at every level.
  if (nombres.empty() || igual_sin_mayusculas(nombres.front(), kCarpetaMarcador)) return false;
  return std::ranges::none_of(nombres, [](const std::string& n) { return es_nombre_temporal(n); });
}

Resultado<std::vector<std::string>> nombres_de_manifiesto(std::string_view ruta) {
  auto r = nombres_relativos(ruta, SubidasEnRuta::no);
  if (!r || r->punto_inicial || !nombres_de_juego(r->nombres))
    return fallo("Ruta inválida en el manifiesto: " + std::string(ruta));
  return std::move(r->nombres);
}

Resultado<fs::path> join_manifest_path(const fs::path& dir, std::string_view ruta) {
  fs::path destino = dir;
  for (const auto& n : VQ_TRY(nombres_de_manifiesto(ruta))) destino /= n;
  return destino;
}

namespace {

fs::path ruta_progreso(const fs::path& dir) { return dir / kCarpetaMarcador / "progreso.json"; }

// Reads the one object of texts straight into the map: a parsed tree would look every key up among
// all the earlier ones, and the file holds one key per game file. A repeated key keeps its last value.
class LectorProgreso final : public nlohmann::json_sax<Json> {
public:
  MapaProgreso mapa;

  // The depth is not lowered again, so a second object, nested or not, stops the parse.
  bool start_object(std::size_t) override { return ++profundidad_ == 1; }
  bool key(Json::string_t& ruta) override {
    ruta_ = std::move(ruta);
    return true;
  }
  bool string(Json::string_t& sha) override {
    // A bare text as the whole document arrives at depth 0 and is refused.
    if (profundidad_ != 1) return false;
    mapa.insert_or_assign(std::move(ruta_), std::move(sha));
    return true;
  }
  bool end_object() override { return true; }
  // This and the other handlers that return false stop the parse, so one value that is no text
  // makes the whole file count as unusable instead of giving a partial map.
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(Json::number_integer_t) override { return false; }
  bool number_unsigned(Json::number_unsigned_t) override { return false; }
  bool number_float(Json::number_float_t, const Json::string_t&) override { return false; }
  bool binary(Json::binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

private:
  int profundidad_ = 0;
  std::string ruta_;
};

} // namespace

std::optional<MapaProgreso> load_progress(const fs::path& dir) {
  auto texto = leer_archivo(ruta_progreso(dir));
  // The JSON library skips a UTF-8 byte order mark by itself, so a file starting with one has to
  // be refused here.
  if (!texto || texto->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  LectorProgreso lector;
  if (!Json::sax_parse(*texto, &lector)) return std::nullopt;
  return std::move(lector.mapa);
}

Hecho save_progress(const fs::path& dir, const MapaProgreso& mapa) {
  std::error_code ec;
  if (!fs::is_directory(dir / kCarpetaMarcador, ec)) return fallo_so(ENOENT);
  // Adding key by key to the object would search it each time; a sorted copy goes in whole.
  Json objeto(std::map<std::string, std::string>(mapa.begin(), mapa.end()));
  return escribir_atomico(ruta_progreso(dir), volcar(objeto));
}

std::optional<Identidad> identidad_de(const fs::path& ruta, Enlaces enlaces) {
  struct stat st {};
  if ((enlaces == Enlaces::seguir ? ::stat(ruta.c_str(), &st) : ::lstat(ruta.c_str(), &st)) != 0) return std::nullopt;
  return Identidad{st.st_dev, st.st_ino};
}

CarpetasEnUso::Reserva::~Reserva() {
  // A moved-from Reserva has no owner and frees nothing. The CarpetasEnUso must outlive its
  // reservations, since this writes to it.
  if (!dueno_) return;
  std::lock_guard b(dueno_->mutex_);
  dueno_->ocupadas_.erase(id_);
}

Resultado<CarpetasEnUso::Reserva> CarpetasEnUso::reservar(const fs::path& carpeta) {
  auto id = identidad_de(carpeta);
  // Relies on errno as stat left it in identidad_de; a call put in between could change the
  // reported error.
  if (!id) return fallo_so(errno);
  std::lock_guard b(mutex_);
  // The insert tests and takes the folder in one step under the lock, so of two simultaneous
  // requests one is refused.
  if (!ocupadas_.insert(*id).second) return fallo("Ya hay una instalación o verificación en curso en esa carpeta.");
  // The result is built by moving this temporary, which leaves it without an owner. Otherwise its
  // destructor would free the folder at once, and would first lock the mutex still held here.
  return Reserva(*this, *id);
}

Hecho borrar_arbol(const fs::path& carpeta) {
  Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valido()) return fallo(texto_errno());
  int e = vaciar(std::move(fd));
  // Tried even after a failure inside, but its error counts only when emptying reported none.
  if (::rmdir(carpeta.c_str()) != 0 && !e) e = errno;
  if (e) return fallo(texto_error_so(e));
  return {};
}

} // namespace vq
