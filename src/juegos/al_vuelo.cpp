/*
 * Follows a growing partial file with a second thread that decompresses and hashes it into a
 * temporary. The download side reports progress through abierto and escrito, which raise
 * `disponible_` and wake the worker waiting in leer; terminar then lets it run to the file's end,
 * joins it and puts the result in place. The mutex guards the progress and the flags. Giving up is
 * final: the worker is joined and the temporary removed.
 */
#include "juegos/al_vuelo.h"

#include "core/es.h"
#include "core/hilos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

// The first call finds no open source, so it opens the file and starts the worker. A later call
// goes on only if the file has the same device and inode and `desde` equals what was already
// announced.
void DesempaqueAlVuelo::abierto(const fs::path& parte, std::uint64_t desde) {
  std::unique_lock b(mutex_);
  if (abandonado_) return;
  struct stat st {};
  bool mismo = ::stat(parte.c_str(), &st) == 0 && fuente_.valido() && st.st_dev == dispositivo_ && st.st_ino == nodo_;
  if (!mismo || desde != disponible_) {
    // Bytes already read could differ from what the file holds now.
    if (disponible_ > 0) return abandonar_con(b);
    fuente_ = Descriptor(::open(parte.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fuente_.valido() || ::fstat(fuente_.get(), &st) != 0) return abandonar_con(b);
    dispositivo_ = st.st_dev;
    nodo_ = st.st_ino;
  }
  if (!hilo_.joinable() && !empezar()) return abandonar_con(b);
  disponible_ = desde;
  cambio_.notify_all();
}

void DesempaqueAlVuelo::escrito(std::uint64_t hasta) {
  std::lock_guard b(mutex_);
  disponible_ = hasta;
  cambio_.notify_all();
}

std::optional<Hecho> DesempaqueAlVuelo::terminar(const fs::path& staged) {
  {
    std::lock_guard b(mutex_);
    final_ = true;
    cambio_.notify_all();
  }
  if (hilo_.joinable()) hilo_.join();
  struct stat st {};
  // A rename keeps device and inode, so this tells whether the staged file is the one the worker
  // read.
  bool mismo = ::stat(staged.c_str(), &st) == 0 && st.st_dev == dispositivo_ && st.st_ino == nodo_;
  if (abandonado_ || !resultado_ || !mismo) {
    abandonar();
    return std::nullopt;
  }
  return colocar(std::move(*resultado_), salida_, staged, target_, e_);
}

// Called with the lock held, before the first byte is made available.
bool DesempaqueAlVuelo::empezar() {
  if (!crear_carpeta_de(target_)) return false;
  auto salida = crear_temporal(temporal_de(target_));
  if (!salida) return false;
  salida_ = std::move(*salida);
  auto h = hilo_nuevo([this] { trabajar(); });
  if (!h) return false;
  hilo_ = std::move(*h);
  return true;
}

void DesempaqueAlVuelo::trabajar() {
  DecodificadorZstd zstd([this](std::span<char> b) { return leer(b); });
  if (!zstd.valido()) return;
  Fuente fuente = [&zstd](char* b, std::size_t n) { return zstd.leer(b, n); };
  // If the decoder is not valid this is never reached, `resultado_` stays empty and terminar
  // answers nullopt.
  auto r = copiar_y_resumir(fuente, salida_.get(), e_, e_.size >= kParalelo);
  std::lock_guard b(mutex_);
  resultado_ = std::move(r);
}

// The next bytes of the partial file, once written; after the download's end, up to the file's end.
Resultado<std::size_t> DesempaqueAlVuelo::leer(std::span<char> bloque) {
  std::unique_lock b(mutex_);
  cambio_.wait(b, [&] { return abandonado_ || final_ || leido_ < disponible_; });
  if (abandonado_) return fallo("abandonado");
  // With a 4096-byte block, 5000 bytes available and 2000 read, this asks for 3000. After the end
  // it asks for the full block, and a short read then means end of file.
  auto pedir = final_ ? bloque.size() : std::min<std::uint64_t>(bloque.size(), disponible_ - leido_);
  int fd = fuente_.get();
  auto desde = leido_;
  // Reading without the lock keeps escrito from waiting on the disk. Only the worker changes
  // `leido_`.
  b.unlock();
  auto n = leer_hasta_en(fd, bloque.first(pedir), desde);
  b.lock();
  // Bytes said to be written and missing: the file is not the one that grew.
  if (n && *n < pedir && !final_) {
    abandonado_ = true;
    return fallo("abandonado");
  }
  if (n) leido_ += *n;
  return n;
}

void DesempaqueAlVuelo::abandonar_con(std::unique_lock<std::mutex>& b) {
  // abandonar locks the same mutex and joins a worker that may need it, so holding it here would
  // deadlock.
  b.unlock();
  abandonar();
}

void DesempaqueAlVuelo::abandonar() {
  {
    std::lock_guard b(mutex_);
    abandonado_ = true;
    cambio_.notify_all();
  }
  // The worker writes to `salida_`, so it must have ended before that is closed and the temporary
  // removed.
  if (hilo_.joinable()) hilo_.join();
  if (salida_.valido()) {
    (void)salida_.cerrar();
    std::error_code ec;
    fs::remove(temporal_de(target_), ec);
  }
}

} // namespace vq
