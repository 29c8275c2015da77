#include "core/archivos.h"

#include "core/descriptor.h"
#include "core/es.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

std::atomic<unsigned long> contador_temporales{0};

void sincronizar_carpeta(const std::filesystem::path& carpeta) {
  Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valido()) ::fsync(fd.get());
}

} // namespace

Hecho escribir_atomico(const std::filesystem::path& destino, std::string_view contenido, mode_t modo) {
  auto temporal = destino;
  temporal += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(contador_temporales.fetch_add(1));
  Descriptor fd(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo));
  if (!fd.valido()) return fallo_so(errno);
  ::fchmod(fd.get(), modo); // the umask must not widen or narrow what was asked for
  auto escrito = escribir_todo(fd.get(), contenido);
  if (escrito && ::fsync(fd.get()) != 0) escrito = fallo_so(errno);
  (void)fd.cerrar();
  if (escrito) escrito = reemplazar(temporal, destino, Sincronizar::si);
  if (!escrito) ::unlink(temporal.c_str());
  return escrito;
}

Hecho reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino, Sincronizar sincronizar) {
  // A folder in the way stays, empty or not: it may be the user's, and a file never takes its place.
  if (::rename(origen.c_str(), destino.c_str()) != 0) return fallo_so(errno);
  if (sincronizar == Sincronizar::si) sincronizar_carpeta(destino.has_parent_path() ? destino.parent_path() : ".");
  return {};
}

Hecho renombrar_sin_reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino,
                               Sincronizar sincronizar) {
  if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    // NFS and FUSE drives know no such rename. A second name, then the first let go, refuses to replace as
    // well; a drive without links answers so, and the caller copies.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return fallo_so(error);
    if (::linkat(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), 0) != 0) return fallo_so(errno);
    if (::unlink(origen.c_str()) != 0) {
      const int quitar = errno;
      // The new name goes only while the old one still holds the file. An unlink NFS sent again after its
      // answer was lost fails with ENOENT though the old name is gone: the new one is then the file's last.
      // Only ENOENT says the old name is gone; a look that fails otherwise (EIO, ESTALE) says nothing.
      struct stat st {};
      const int visto = ::lstat(origen.c_str(), &st) == 0 ? 0 : errno;
      if (visto == 0 || (visto != ENOENT && quitar != ENOENT)) {
        ::unlink(destino.c_str());
        return fallo_so(quitar);
      }
      // The unlink may have done its work, and the look cannot tell: the new name, perhaps the file's last, stays.
      if (visto != ENOENT) return fallo_so(visto);
    }
  }
  if (sincronizar == Sincronizar::si) sincronizar_carpeta(destino.has_parent_path() ? destino.parent_path() : ".");
  return {};
}

namespace {

Resultado<Descriptor> crear_nuevo(const std::filesystem::path& destino) {
  Descriptor fd(::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valido()) return fallo_so(errno);
  return fd;
}

// What `llenar` wrote stays only when it and the close went well; otherwise the new file goes.
template <class Llenar> Hecho llenar_nuevo(const std::filesystem::path& destino, Llenar llenar) {
  auto fd = VQ_TRY(crear_nuevo(destino));
  Hecho hecho = llenar(fd.get());
  if (auto cerrado = fd.cerrar(); hecho && !cerrado) hecho = std::move(cerrado);
  if (!hecho) ::unlink(destino.c_str());
  return hecho;
}

} // namespace

Hecho escribir_nuevo(const std::filesystem::path& destino, std::string_view contenido) {
  return llenar_nuevo(destino, [&](int fd) { return escribir_todo(fd, contenido); });
}

Hecho copiar_nuevo(const std::filesystem::path& origen, const std::filesystem::path& destino) {
  Descriptor entrada(::open(origen.c_str(), O_RDONLY | O_CLOEXEC));
  if (!entrada.valido()) return fallo_so(errno);
  return llenar_nuevo(destino, [&](int fd) -> Hecho {
    std::string bloque(1 << 20, '\0');
    for (;;) {
      auto leidos = VQ_TRY(leer_hasta(entrada.get(), bloque));
      VQ_TRY(escribir_todo(fd, std::string_view(bloque).substr(0, leidos)));
      if (leidos < bloque.size()) break;
    }
    if (::fsync(fd) != 0) return fallo_so(errno);
    return {};
  });
}

Resultado<std::string> leer_archivo(const std::filesystem::path& ruta) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valido()) return fallo_so(errno);
  return leer_todo(fd.get());
}

Hecho crear_carpeta_privada(const std::filesystem::path& carpeta, mode_t modo) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return fallo(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  if (::chmod(carpeta.c_str(), modo) != 0) return fallo(texto_errno());
  return {};
}

bool es_regular_sin_enlace(const std::filesystem::path& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace vq
