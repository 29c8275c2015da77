#pragma once
// Unpacking or copying one file's stored form into place: the bytes go into a temporary beside the
// target while they are hashed, and only a copy of the manifest's length and digest is renamed over it.
#include "core/descriptor.h"
#include "core/resultado.h"
#include "juegos/manifiesto.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vq {

// Fills a block with the next bytes of the installed content; 0 at the end.
using Fuente = std::function<Resultado<std::size_t>(char* bloque, std::size_t capacidad)>;

// Gives the next compressed bytes into the start of the block; 0 at the end.
using Entrada = std::function<Resultado<std::size_t>(std::span<char> bloque)>;

// A zstd stream of any number of frames, read as the content it holds.
class DecodificadorZstd {
public:
  explicit DecodificadorZstd(Entrada entrada);
  ~DecodificadorZstd();
  DecodificadorZstd(const DecodificadorZstd&) = delete;
  DecodificadorZstd& operator=(const DecodificadorZstd&) = delete;
  bool valido() const;
  Resultado<std::size_t> leer(char* bloque, std::size_t capacidad);

private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

struct Copiado {
  std::uint64_t bytes = 0;
  std::string sha;
  bool excedido = false; // more bytes than the manifest allows; the copy stopped there
};

// Inputs of this size or more hash on a thread of their own.
inline constexpr std::uint64_t kParalelo = 8ull << 20;

// Reads the source to its end (or just past the entry's size), writing every block to `salida` (when
// given) and hashing it. Large inputs hash on a second thread while the first reads and writes.
Resultado<Copiado> copiar_y_resumir(const Fuente& fuente, int salida, const RemoteFile& e, bool en_paralelo);

// Where a target's content is written before it is checked.
std::filesystem::path temporal_de(const std::filesystem::path& target);
Hecho crear_carpeta_de(const std::filesystem::path& target);
// A leftover temporary is removed, never reused: whatever it is (even a link) is not written through.
Resultado<Descriptor> crear_temporal(const std::filesystem::path& temporal);

// The content has been copied into the temporary: a good copy goes into place and takes the staged
// file's place; a damaged one goes away together with the staged file.
Hecho colocar(Resultado<Copiado> copia, Descriptor& salida, const std::filesystem::path& staged,
              const std::filesystem::path& target, const RemoteFile& e);

// Unpacks or copies a complete staged download to `target` while hashing it, checks length and digest,
// and moves it into place; the staged file is gone afterwards unless a disk error stopped the work.
Hecho install_staged_file(const std::filesystem::path& staged, const std::filesystem::path& target,
                          const RemoteFile& entrada);

} // namespace vq
