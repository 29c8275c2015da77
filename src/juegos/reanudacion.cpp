#include "juegos/reanudacion.h"

#include "core/descriptor.h"
#include "core/es.h"
#include "core/hilos.h"
#include "core/sha256.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

using namespace std::chrono_literals;

bool Progreso::instalado(const RemoteFile& e, const std::filesystem::path& destino) {
  std::lock_guard b(mutex_);
  auto it = mapa_.find(e.path);
  if (it == mapa_.end() || !mismo_sha256(it->second, e.sha256)) return false;
  struct stat st {};
  return ::stat(destino.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == e.size;
}

void Progreso::anotar(const RemoteFile& e) {
  std::unique_lock b(mutex_);
  mapa_[e.path] = e.sha256;
  if (nuevos_++ == 0) primero_nuevo_ = Reloj::now();
  // Started with the first record, so its one-second clock runs even when no eighth of the map is reached.
  if (!escritor_.joinable() && !sin_escritor_) {
    if (auto h = hilo_nuevo([this] { escribir_en_orden(); })) escritor_ = std::move(*h);
    else sin_escritor_ = true;
  }
  if (!toca_escribir()) {
    if (nuevos_ == 1) cambio_.notify_all(); // the writer's clock starts with the first new record
    return;
  }
  // Without a thread of its own the file that asked for the rewrite does it.
  if (sin_escritor_) escribir(b);
  else cambio_.notify_all();
}

Hecho Progreso::cerrar() {
  std::unique_lock b(mutex_);
  cerrado_ = true;
  cambio_.notify_all();
  if (escritor_.joinable()) {
    b.unlock();
    escritor_.join();
    b.lock();
  }
  if (nuevos_ > 0) escribir(b);
  if (nuevos_ > 0)
    return fallo(Clase::Sistema, "No se pudo guardar el progreso de la instalación: " + error_.texto, error_.codigo);
  return {};
}

bool Progreso::toca_escribir() const {
  auto ahora = Reloj::now();
  return nuevos_ > 0 &&
         (cerrado_ || (ahora >= reintento_ && (nuevos_ * 8 >= mapa_.size() || ahora - primero_nuevo_ >= 1s)));
}

// What is left when the call ends, `cerrar` writes.
void Progreso::escribir_en_orden() {
  std::unique_lock b(mutex_);
  while (!cerrado_) {
    if (toca_escribir()) {
      escribir(b);
      continue;
    }
    if (nuevos_ > 0) cambio_.wait_until(b, std::max(primero_nuevo_ + 1s, reintento_));
    else cambio_.wait(b);
  }
}

// Called with the lock held; releases it while the disk works. Copies are written in the order they
// are taken, so an older one never lands over a newer.
void Progreso::escribir(std::unique_lock<std::mutex>& b) {
  b.unlock();
  std::lock_guard turno(escritura_);
  b.lock();
  if (nuevos_ == 0) return;
  MapaProgreso copia = mapa_;
  const std::size_t escritos = nuevos_;
  nuevos_ = 0;
  b.unlock();
  // The files a record vouches for were renamed into place before they were recorded: syncing the
  // whole file system after taking the copy makes them durable before the record is.
  // Unsynced, the records wait for a later rewrite that syncs; a kill meanwhile only downloads their
  // files again.
  Hecho hecho;
  Descriptor fd(::open(dest_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valido() || ::syncfs(fd.get()) != 0) hecho = fallo_so(errno);
  else hecho = save_progress(dest_, copia);
  b.lock();
  // Still to write: the next rewrite takes them again, and the last one tells the call.
  if (!hecho) {
    nuevos_ += escritos;
    error_ = std::move(hecho.error());
    reintento_ = Reloj::now() + 1s;
  }
}

} // namespace vq
