#pragma once
// Unpacking a compressed download while its bytes still arrive.
#include "core/descriptor.h"
#include "core/resultado.h"
#include "juegos/descargas.h"
#include "juegos/desempaque.h"
#include "juegos/manifiesto.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <sys/types.h>
#include <thread>

namespace vq {

// Compressed files of this stored size or more are unpacked while they download.
inline constexpr std::uint64_t kAlVuelo = 1 << 20;

// Unpacks a compressed download while it arrives: a thread of its own reads the partial file behind
// the transfer and unpacks and hashes it into the temporary, so that a large file's work is mostly done
// when its last byte lands. The bytes come from the partial file itself, so a download that resumes an
// earlier one feeds the bytes already on disk first. Whatever does not fit a file that only grows (the
// download started over, the partial file replaced) gives up, and the staged file is then unpacked
// afterwards from the start.
class DesempaqueAlVuelo : public SeguidorParcial {
public:
  DesempaqueAlVuelo(const std::filesystem::path& target, const RemoteFile& e) : target_(target), e_(e) {}
  ~DesempaqueAlVuelo() { abandonar(); }
  DesempaqueAlVuelo(const DesempaqueAlVuelo&) = delete;
  DesempaqueAlVuelo& operator=(const DesempaqueAlVuelo&) = delete;

  void abierto(const std::filesystem::path& parte, std::uint64_t desde) override;
  void escrito(std::uint64_t hasta) override;

  // After the download completed into `staged`: the unpack's end (the file checked and in place, or
  // why not), or nothing when the file was not followed to its end and must be unpacked from the start.
  std::optional<Hecho> terminar(const std::filesystem::path& staged);

private:
  bool empezar();
  void trabajar();
  Resultado<std::size_t> leer(std::span<char> bloque);
  void abandonar_con(std::unique_lock<std::mutex>& b);
  void abandonar();

  const std::filesystem::path target_;
  const RemoteFile& e_;
  std::mutex mutex_;
  std::condition_variable cambio_;
  Descriptor fuente_, salida_;
  dev_t dispositivo_ = 0;
  ino_t nodo_ = 0;
  std::uint64_t disponible_ = 0, leido_ = 0;
  bool final_ = false, abandonado_ = false;
  std::optional<Resultado<Copiado>> resultado_;
  std::thread hilo_;
};

} // namespace vq
