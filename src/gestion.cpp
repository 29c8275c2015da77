/*
 * Checks, measures, deletes and verifies the folder of an installed game, and offers these as
 * commands to the page. A folder counts as an installation when its path is absolute and it holds
 * the marker folder, and each command tests this before acting. The walks that measure and delete
 * go through open folder descriptors and never follow links met inside the tree. Verification
 * joins each manifest path to the folder, compares size and hash, and takes bad files out of the
 * resume file so that a later update plan lists them again.
 */
#include "gestion.h"

#include "core/registro_lista.h"
#include "core/sha256.h"
#include "install.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoEsInstalacion = "La carpeta no es una instalación del launcher.";

bool es_absoluta(const std::string& dir) { return !dir.empty() && dir.front() == '/'; }

// Both slashes split a manifest path, so a backslash cannot hide a ".." inside what Linux would
// take for a single name.
bool es_separador(char c) { return c == '/' || c == '\\'; }

// Folds only the ASCII letters A-Z; other bytes, such as those of accented UTF-8 letters, must
// match exactly.
bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

// Sums the files of the open folder `fd` (which it closes), skipping the entry `saltar` at this level.
std::uint64_t sumar(int fd, const char* saltar) {
  // From here `d` owns `fd`, and closedir closes both. When fdopendir fails the descriptor still
  // belongs to this function, hence the explicit close.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return 0;
  }
  std::uint64_t total = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == ".." || (saltar && nombre == saltar)) continue;
    struct stat st {};
    // An entry that cannot be examined is left out, so the total may fall short but the walk goes
    // on. Links are examined as themselves, being neither folder nor regular file, and add
    // nothing.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was replaced by a link after fstatat looked
      // at it.
      int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The call takes over `sub` and closes it. Passing nullptr means a deeper folder with the
      // skipped name is counted like the rest.
      if (sub >= 0) total += sumar(sub, nullptr);
    } else if (S_ISREG(st.st_mode)) {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  ::closedir(d);
  return total;
}

// Empties the open folder `fd` (which it closes). Keeps going after a failure and returns the first.
int vaciar(int fd) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // Saved before close, which may overwrite errno.
    int e = errno;
    ::close(fd);
    return e;
  }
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
      // Removes a link itself and leaves its target alone.
      if (::unlinkat(::dirfd(d), e->d_name, 0) != 0) anotar(errno);
      continue;
    }
    int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      anotar(errno);
      continue;
    }
    // A read-only folder cannot lose its entries until it is writable again.
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) ::fchmod(sub, st.st_mode | S_IWUSR | S_IXUSR);
    if (int r = vaciar(sub)) anotar(r);
    // Tried even when something below could not be removed. It then fails too, but `anotar` has
    // already kept the earlier error, which tells more than "not empty".
    if (::unlinkat(::dirfd(d), e->d_name, AT_REMOVEDIR) != 0) anotar(errno);
  }
  ::closedir(d);
  return primero;
}

} // namespace

// Requires an absolute path and a marker folder. is_directory follows links, so a linked marker
// passes here, while delete_partial_install applies a stricter test.
Hecho es_instalacion(const std::string& dir) {
  std::error_code ec;
  if (!es_absoluta(dir) || !fs::is_directory(fs::path(dir) / kCarpetaMarcador, ec)) return fallo(kNoEsInstalacion);
  return {};
}

// Turns a manifest path into one below `dir`, working on the text alone without touching the disk.
// With "datos//./mapa.bin" the empty part and the "." are dropped and the result is
// dir/datos/mapa.bin. A leading separator, a drive such as "C:", any ".." part, a leading "." and
// a path with no real part are refused.
Resultado<fs::path> join_manifest_path(const fs::path& dir, std::string_view ruta) {
  auto invalida = [&] { return fallo("Ruta inválida en el manifiesto: " + std::string(ruta)); };
  bool unidad = ruta.size() >= 2 && ruta[1] == ':' &&
                ((ruta[0] >= 'a' && ruta[0] <= 'z') || (ruta[0] >= 'A' && ruta[0] <= 'Z'));
  if ((!ruta.empty() && es_separador(ruta.front())) || unidad) return invalida();
  fs::path destino = dir;
  bool primero = true, alguno = false;
  // The bound includes ruta.size() so that a trailing separator gives one last empty part: for
  // "a/" the starts are 0 and 2, and i = 3 ends the loop. An empty path runs once and then fails
  // at `alguno`.
  for (std::size_t i = 0; i <= ruta.size();) {
    std::size_t fin = i;
    while (fin < ruta.size() && !es_separador(ruta[fin])) ++fin;
    auto parte = ruta.substr(i, fin - i);
    i = fin + 1;
    if (parte.empty()) continue;
    // The marker folder holds the resume file and the staging folder: a manifest never writes there.
    if (parte == ".." || (primero && (parte == "." || igual_sin_mayusculas(parte, kCarpetaMarcador)))) return invalida();
    primero = false;
    if (parte == ".") continue;
    destino /= std::string(parte);
    alguno = true;
  }
  if (!alguno) return invalida();
  return destino;
}

// Gives 0 when the folder cannot be opened. The marker folder is left out only when `carpeta` is
// the root itself, compared by file identity, so a different spelling of the same path still
// matches.
std::uint64_t tamano_carpeta(const fs::path& carpeta, const fs::path& raiz) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::error_code ec;
  bool es_raiz = fs::equivalent(carpeta, raiz, ec);
  return sumar(fd, es_raiz ? kCarpetaMarcador : nullptr);
}

// A link given as `carpeta` is refused by O_NOFOLLOW, so its target is not emptied.
Hecho borrar_arbol(const fs::path& carpeta) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fallo(texto_errno());
  int e = vaciar(fd);
  // The folder can go only once it is empty. The rmdir error is reported only if emptying it
  // raised none.
  if (::rmdir(carpeta.c_str()) != 0 && !e) e = errno;
  if (e) return fallo(texto_error_so(e));
  return {};
}

// Returns the paths that are absent, of the wrong size or of the wrong hash; an empty list means
// that all matched. Damaged files are a result, not a failure, but one invalid manifest path ends
// the whole check with an error.
Resultado<std::vector<std::string>> verificar_archivos(const Aplicacion& app, const std::string& id,
                                                       const std::string& dir,
                                                       const std::vector<ArchivoEsperado>& archivos) {
  if (auto r = es_instalacion(dir); !r) return fallo(r.error());
  std::vector<std::string> malos;
  std::uint64_t hechos = 0;
  for (const auto& a : archivos) {
    ++hechos;
    auto ruta = join_manifest_path(dir, a.path);
    if (!ruta) return fallo(ruta.error());
    struct stat st {};
    // Only regular files are read: a pipe or device would block the check or never end.
    bool bueno = ::stat(ruta->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                 static_cast<std::uint64_t>(st.st_size) == a.size;
    if (bueno) {
      // Reached only when the size matches, which saves hashing a file already known to be wrong.
      // A file that cannot be hashed counts as bad.
      auto sha = sha256_archivo_hex(*ruta);
      bueno = sha && mismo_sha256(*sha, a.sha256);
    }
    if (!bueno) malos.push_back(a.path);
    app.emitir("verify-progress", Json{{"id", id}, {"hechos", hechos}, {"total", archivos.size()}});
  }
  // list_changed_files trusts the recorded hash and the length without reading content, so a
  // damaged file of the right length would look current unless its entry were erased here.
  if (!malos.empty()) {
    if (auto mapa = leer_progreso(dir)) {
      for (const auto& m : malos) mapa->erase(m);
      save_progress(dir, *mapa);
    }
  }
  return malos;
}

void registrar_gestion(TablaComandos& t, plataforma::Escritorio& escritorio) {
  t.agregar(comando("tamano_instalacion", Modo::TareaBloqueante, std::array<std::string_view, 1>{"dir"},
                    [](const std::string& dir) -> Resultado<std::uint64_t> {
                      if (auto r = es_instalacion(dir); !r) return fallo(r.error());
                      // The same folder serves as root, so the marker folder is not counted.
                      return tamano_carpeta(dir, dir);
                    }));
  t.agregar(comando("abrir_carpeta", Modo::Ui, std::array<std::string_view, 1>{"dir"},
                    [&escritorio](const std::string& dir) -> Hecho {
                      if (auto r = es_instalacion(dir); !r) return r;
                      if (auto r = escritorio.abrir_carpeta(dir); !r)
                        return fallo("No se pudo abrir el Explorador: " + r.error());
                      return {};
                    }));
  t.agregar(comando("delete_partial_install", Modo::Ui, std::array<std::string_view, 1>{"dir"},
                    [](const std::string& dir) -> Hecho {
                      // Only a real marker folder under an absolute path: a relative path would depend
                      // on the launcher's working folder, and a linked marker could make any folder count.
                      std::error_code ec;
                      auto estado = fs::symlink_status(fs::path(dir) / kCarpetaMarcador, ec);
                      if (!es_absoluta(dir) || !fs::is_directory(estado))
                        return fallo("La carpeta no es una instalación del launcher; no se borra.");
                      return borrar_arbol(dir);
                    }));
  t.agregar(comando("verificar_instalacion", Modo::TareaBloqueante,
                    std::array<std::string_view, 4>{"id", "dir", "archivos", "app"},
                    [](const std::string& id, const std::string& dir, const std::vector<ArchivoEsperado>& archivos,
                       Aplicacion& app) { return verificar_archivos(app, id, dir, archivos); }));
}

} // namespace vq

vq::Resultado<vq::ArchivoEsperado> vq::Decodificar<vq::ArchivoEsperado>::de(const Json& valor) {
  // The count 3 passed below must stay equal to the number of names here.
  static constexpr const char* campos[] = {"path", "size", "sha256"};
  auto objeto = registro_como_objeto(valor, campos, 3, "ArchivoEsperado");
  if (!objeto) return fallo(objeto.error());
  ArchivoEsperado a;
  return LectorRegistro(*objeto, "ArchivoEsperado")
      .campo("path", a.path)
      .campo("size", a.size)
      .campo("sha256", a.sha256)
      .terminar(std::move(a));
}
