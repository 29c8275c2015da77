#pragma once
// The install's writer of the resume file: records which files are in place, and rewrites the file in
// batches on a thread of its own, each rewrite after the file system has what the records vouch for.
#include "core/resultado.h"
#include "juegos/carpetas.h"
#include "juegos/manifiesto.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vq {

// The resume map and its file. Rewriting the whole file after every installed file costs the square
// of the file count; it is rewritten once the new records reach an eighth of the map, or a second after
// the oldest unwritten one, and always before the call answers. A crash loses at most those records,
// which only makes their files download again. The rewrites, with the sync that must come before each,
// are done by a thread of their own, so no file waits for the disk to flush what others wrote.
class Progreso {
public:
  Progreso(std::filesystem::path dest, MapaProgreso mapa) : dest_(std::move(dest)), mapa_(std::move(mapa)) {}
  ~Progreso() { (void)cerrar(); }
  Progreso(const Progreso&) = delete;
  Progreso& operator=(const Progreso&) = delete;

  // Recorded with the entry's digest, and on disk with the entry's size.
  bool instalado(const RemoteFile& e, const std::filesystem::path& destino);
  void anotar(const RemoteFile& e);
  // Writes what is left and waits for it; the file then holds every record, or the answer says why not.
  Hecho cerrar();

private:
  using Reloj = std::chrono::steady_clock;

  bool toca_escribir() const;
  void escribir_en_orden();
  void escribir(std::unique_lock<std::mutex>& b);

  std::filesystem::path dest_;
  std::mutex mutex_, escritura_;
  std::condition_variable cambio_;
  MapaProgreso mapa_;
  std::size_t nuevos_ = 0;
  Reloj::time_point primero_nuevo_{};
  bool cerrado_ = false, sin_escritor_ = false;
  Error error_;                   // of the last rewrite that failed
  Reloj::time_point reintento_{}; // no rewrite before it, after a failed one
  std::thread escritor_;
};

} // namespace vq
