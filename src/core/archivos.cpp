#include "core/archivos.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

std::atomic<unsigned long> contador_temporales{0};

Hecho escribir_todo(int fd, std::string_view contenido) {
  const char* p = contenido.data();
  std::size_t resta = contenido.size();
  while (resta > 0) {
    ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(texto_errno());
    }
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  return {};
}

void sincronizar_carpeta(const std::filesystem::path& carpeta) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

Hecho escribir_atomico(const std::filesystem::path& destino, std::string_view contenido, mode_t modo) {
  auto temporal = destino;
  temporal += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(contador_temporales.fetch_add(1));
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
  if (fd < 0) return fallo(texto_errno());
  ::fchmod(fd, modo); // the umask must not widen or narrow what was asked for
  auto escrito = escribir_todo(fd, contenido);
  if (escrito && ::fsync(fd) != 0) escrito = fallo(texto_errno());
  ::close(fd);
  if (escrito && ::rename(temporal.c_str(), destino.c_str()) != 0) escrito = fallo(texto_errno());
  if (!escrito) {
    ::unlink(temporal.c_str());
    return escrito;
  }
  sincronizar_carpeta(destino.has_parent_path() ? destino.parent_path() : ".");
  return {};
}

Resultado<std::string> leer_archivo(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallo(texto_errno());
  std::string contenido;
  char bloque[65536];
  for (;;) {
    ssize_t n = ::read(fd, bloque, sizeof bloque);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fallo(texto_error_so(e));
    }
    if (n == 0) break;
    contenido.append(bloque, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contenido;
}

Hecho crear_carpeta_privada(const std::filesystem::path& carpeta, mode_t modo) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return fallo(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  if (::chmod(carpeta.c_str(), modo) != 0) return fallo(texto_errno());
  return {};
}

} // namespace vq
