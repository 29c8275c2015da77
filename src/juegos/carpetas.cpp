#include "juegos/carpetas.h"

#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/json.h"
#include "core/texto.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoEsInstalacion = "La carpeta no es una instalación del launcher.";
bool es_absoluta(const std::string& dir) { return !dir.empty() && dir.front() == '/'; }
bool es_separador(char c) { return c == '/' || c == '\\'; }

// Empties the open folder `fd`. Keeps going after a failure and returns the first.
int vaciar(Descriptor fd) {
  DIR* d = ::fdopendir(fd.get());
  if (!d) return errno;
  (void)fd.soltar(); // the folder stream owns it now
  int primero = 0;
  auto anotar = [&](int e) {
    if (!primero) primero = e;
  };
  while (dirent* e = ::readdir(d)) {
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      anotar(errno);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(::dirfd(d), e->d_name, 0) != 0) anotar(errno);
      continue;
    }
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
  DIR* d = ::fdopendir(fd.get());
  if (!d) return;
  (void)fd.soltar(); // the folder stream owns it now
  while (dirent* e = ::readdir(d)) {
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == ".." || (saltar && nombre == saltar)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Descriptor sub(::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.valido()) recorrer(std::move(sub), nullptr, visitar);
    } else {
      visitar(::dirfd(d), e->d_name, st);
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
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && n.size() > kSufijoTemporal.size() &&
        n.ends_with(kSufijoTemporal))
      ::unlinkat(carpeta, nombre, 0);
  });
}

Hecho es_instalacion(const std::string& dir) {
  std::error_code ec;
  if (!es_absoluta(dir) || !fs::is_directory(fs::path(dir) / kCarpetaMarcador, ec)) return fallo(kNoEsInstalacion);
  return {};
}

Resultado<fs::path> join_manifest_path(const fs::path& dir, std::string_view ruta) {
  auto invalida = [&] { return fallo("Ruta inválida en el manifiesto: " + std::string(ruta)); };
  bool unidad =
      ruta.size() >= 2 && ruta[1] == ':' && ((ruta[0] >= 'a' && ruta[0] <= 'z') || (ruta[0] >= 'A' && ruta[0] <= 'Z'));
  if ((!ruta.empty() && es_separador(ruta.front())) || unidad) return invalida();
  fs::path destino = dir;
  bool primero = true, alguno = false;
  for (std::size_t i = 0; i <= ruta.size();) {
    std::size_t fin = i;
    while (fin < ruta.size() && !es_separador(ruta[fin])) ++fin;
    auto parte = ruta.substr(i, fin - i);
    i = fin + 1;
    if (parte.empty()) continue;
    // The marker folder holds the resume file and the staging folder: a manifest never writes there.
    if (parte == ".." || (primero && (parte == "." || igual_sin_mayusculas(parte, kCarpetaMarcador))))
      return invalida();
    primero = false;
    if (parte == ".") continue;
    destino /= std::string(parte);
    alguno = true;
  }
  if (!alguno) return invalida();
  return destino;
}

namespace {

fs::path ruta_progreso(const fs::path& dir) { return dir / kCarpetaMarcador / "progreso.json"; }

// Reads the one object of texts straight into the map: a parsed tree would look every key up among
// all the earlier ones, and the file holds one key per game file. A repeated key keeps its last value.
class LectorProgreso final : public nlohmann::json_sax<Json> {
public:
  MapaProgreso mapa;

  bool start_object(std::size_t) override { return ++profundidad_ == 1; }
  bool key(Json::string_t& ruta) override {
    ruta_ = std::move(ruta);
    return true;
  }
  bool string(Json::string_t& sha) override {
    if (profundidad_ != 1) return false;
    mapa.insert_or_assign(std::move(ruta_), std::move(sha));
    return true;
  }
  bool end_object() override { return true; }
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
  if (!texto || texto->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  LectorProgreso lector;
  if (!Json::sax_parse(*texto, &lector)) return std::nullopt;
  return std::move(lector.mapa);
}

void save_progress(const fs::path& dir, const MapaProgreso& mapa) {
  std::error_code ec;
  if (!fs::is_directory(dir / kCarpetaMarcador, ec)) return;
  // Adding key by key to the object would search it each time; a sorted copy goes in whole.
  Json objeto(std::map<std::string, std::string>(mapa.begin(), mapa.end()));
  (void)escribir_atomico(ruta_progreso(dir), volcar(objeto));
}

std::optional<Identidad> identidad_de(const fs::path& carpeta) {
  struct stat st {};
  if (::stat(carpeta.c_str(), &st) != 0) return std::nullopt;
  return Identidad{st.st_dev, st.st_ino};
}

CarpetasEnUso::Reserva::~Reserva() {
  if (!dueno_) return;
  std::lock_guard b(dueno_->mutex_);
  dueno_->ocupadas_.erase(id_);
}

Resultado<CarpetasEnUso::Reserva> CarpetasEnUso::reservar(const fs::path& carpeta) {
  auto id = identidad_de(carpeta);
  if (!id) return fallo_so(errno);
  std::lock_guard b(mutex_);
  if (!ocupadas_.insert(*id).second) return fallo("Ya hay una instalación o verificación en curso en esa carpeta.");
  return Reserva(*this, *id);
}

Hecho borrar_arbol(const fs::path& carpeta) {
  Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valido()) return fallo(texto_errno());
  int e = vaciar(std::move(fd));
  if (::rmdir(carpeta.c_str()) != 0 && !e) e = errno;
  if (e) return fallo(texto_error_so(e));
  return {};
}

} // namespace vq
