/*
 * Turns a staged file, raw or zstd-compressed, into the installed one, checked against the size
 * and SHA-256 of its entry. A raw file is hashed where it lies and renamed into place. A
 * compressed one, or a raw one from another file system, is pulled block by block through a
 * `Fuente` into a temporary beside the target and hashed on the way. `colocar` then closes, checks
 * and renames that temporary; a mismatch removes it and the staged file.
 */
#include "juegos/desempaque.h"

#include "core/archivos.h"
#include "core/es.h"
#include "core/hilos.h"
#include "core/sha256.h"
#include "juegos/nombres.h"

#include <zstd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBloque = 1 << 20;

std::string texto_danado(const RemoteFile& e) {
  return "El archivo " + e.path + " llegó dañado (SHA-256 no coincide). Reintentá la instalación.";
}

} // namespace

struct DecodificadorZstd::Estado {
  explicit Estado(Entrada entrada)
      : leer_entrada_(std::move(entrada)), ctx_(ZSTD_createDCtx()), entrada_(ZSTD_DStreamInSize()) {}
  ~Estado() { ZSTD_freeDCtx(ctx_); }
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;

  Resultado<std::size_t> leer(char* bloque, std::size_t capacidad) {
    ZSTD_outBuffer salida{bloque, capacidad, 0};
    while (salida.pos < salida.size) {
      // Asks for more input once zstd has used up the last read; after a read of 0 the loop goes
      // on, since decoded bytes may still wait inside the context.
      if (in_.pos == in_.size && !fin_entrada_) {
        auto n = leer_entrada_(entrada_);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) fin_entrada_ = true;
        in_ = {entrada_.data(), *n, 0};
      }
      auto antes_in = in_.pos, antes_out = salida.pos;
      std::size_t r = ZSTD_decompressStream(ctx_, &salida, &in_);
      if (ZSTD_isError(r)) return fallo(ZSTD_getErrorName(r));
      bool avanzo = in_.pos != antes_in || salida.pos != antes_out;
      // A call that moves nothing after a finished frame returns a hint for the next header, not
      // 0; keeping it would make a complete stream look cut.
      if (avanzo) pendiente_ = r;
      // Input gone and nothing left to flush: the stream is over.
      if (!avanzo && fin_entrada_ && in_.pos == in_.size) break;
    }
    // A stream must end on a frame boundary; an empty one has no frame at all.
    if (salida.pos == 0 && pendiente_ != 0) return fallo("incomplete frame");
    // Bytes decoded before a cut are still handed over; the error comes on the next call, so
    // callers must read on to the end.
    return salida.pos;
  }

  Entrada leer_entrada_;
  ZSTD_DCtx* ctx_;
  std::vector<char> entrada_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool fin_entrada_ = false;
  // Starts non-zero so that input without a single byte fails as incomplete instead of passing for
  // an empty file.
  std::size_t pendiente_ = 1;
};

DecodificadorZstd::DecodificadorZstd(Entrada entrada) : estado_(std::make_unique<Estado>(std::move(entrada))) {}
DecodificadorZstd::~DecodificadorZstd() = default;
bool DecodificadorZstd::valido() const { return estado_->ctx_ != nullptr; }
Resultado<std::size_t> DecodificadorZstd::leer(char* bloque, std::size_t capacidad) {
  return estado_->leer(bloque, capacidad);
}

// Copies `fuente` to `salida`, or just hashes it when `salida` is negative. A wrong size or hash
// is not an error here: the caller judges the `Copiado`. In parallel, this thread reads and writes
// while the other hashes the blocks already written.
Resultado<Copiado> copiar_y_resumir(const Fuente& fuente, int salida, const RemoteFile& e, bool en_paralelo) {
  constexpr std::size_t kRanuras = 4;
  // Most files of a game are small: a block one byte larger than the entry still shows an overlong
  // source, and a megabyte cleared for each of tens of thousands of them cost more than their bytes.
  const std::size_t tam_bloque = static_cast<std::size_t>(std::min<std::uint64_t>(kBloque, e.size + 1));
  std::array<std::unique_ptr<char[]>, kRanuras> bloques;
  for (std::size_t i = 0; i < (en_paralelo ? kRanuras : 1); ++i)
    bloques[i] = std::make_unique_for_overwrite<char[]>(tam_bloque);
  std::array<std::size_t, kRanuras> llenos{};
  std::mutex m;
  std::condition_variable cambio;
  // Totals of blocks, guarded by `m`; the remainder by 4 picks the slot. With 5 produced and 2
  // consumed, three wait, slot 2 is hashed next and slot 1 is filled next.
  std::size_t producidos = 0, consumidos = 0;
  bool terminado = false;
  Sha256 sha;
  std::thread resumidor;
  if (en_paralelo) {
    // Without a second thread the same work is done on this one.
    auto h = hilo_nuevo([&] {
      std::unique_lock b(m);
      for (;;) {
        cambio.wait(b, [&] { return consumidos < producidos || terminado; });
        if (consumidos == producidos) return;
        std::size_t i = consumidos % kRanuras;
        // Hashing runs unlocked: slot `i` cannot be refilled until `consumidos` moves past it.
        b.unlock();
        sha.agregar(bloques[i].get(), llenos[i]);
        b.lock();
        ++consumidos;
        cambio.notify_all();
      }
    });
    if (h) resumidor = std::move(*h);
    else en_paralelo = false;
  }
  Copiado c;
  std::optional<Error> error;
  for (;;) {
    std::size_t i = 0;
    if (en_paralelo) {
      std::unique_lock b(m);
      cambio.wait(b, [&] { return producidos - consumidos < kRanuras; });
      i = producidos % kRanuras;
    }
    auto n = fuente(bloques[i].get(), tam_bloque);
    if (!n) {
      error = Error{Clase::General, "Error al descomprimir " + e.path + ": " + n.error().texto};
      break;
    }
    if (*n == 0) break;
    std::size_t util = *n;
    // For an entry of 10 bytes the block holds 11, so an 11th byte shows up here; the block that
    // overshoots is neither written nor hashed.
    if (c.bytes + util > e.size) {
      c.excedido = true;
      break;
    }
    if (salida >= 0) {
      if (auto w = escribir_todo(salida, {bloques[i].get(), util}); !w) {
        error = std::move(w.error());
        break;
      }
    }
    c.bytes += util;
    if (!en_paralelo) {
      sha.agregar(bloques[i].get(), util);
      continue;
    }
    std::lock_guard b(m);
    llenos[i] = util;
    ++producidos;
    cambio.notify_all();
  }
  if (en_paralelo) {
    {
      std::lock_guard b(m);
      terminado = true;
      cambio.notify_all();
    }
    // Each break out of the loop leads here: the thread uses locals of this function, and the hash
    // is complete once it has drained the remaining blocks.
    resumidor.join();
  }
  if (error) return std::unexpected(*error);
  c.sha = sha.terminar_hex();
  return c;
}

namespace {

bool es_bueno(const Copiado& c, const RemoteFile& e) {
  return !c.excedido && c.bytes == e.size && mismo_sha256(c.sha, e.sha256);
}

// A raw file is already the content: hashing it where it lies and renaming it into place spares a
// second copy on disk. False when it has to be copied after all (another file system).
Resultado<bool> instalar_crudo(int fd, const fs::path& staged, const fs::path& target, const RemoteFile& e,
                               std::uint64_t largo) {
  if (largo != e.size) return fallo(Clase::Integridad, texto_danado(e));
  Fuente fuente = [fd](char* b, std::size_t n) { return leer_hasta(fd, {b, n}); };
  auto c = VQ_TRY(copiar_y_resumir(fuente, -1, e, false));
  if (!es_bueno(c, e)) return fallo(Clase::Integridad, texto_danado(e));
  auto m = reemplazar(staged, target, Sincronizar::no);
  // A rename cannot cross file systems; `false` sends the caller to the copy, other failures stay
  // errors.
  if (!m && m.error().clase == Clase::Sistema && m.error().codigo == EXDEV) return false;
  VQ_TRY(std::move(m));
  return true;
}

// A damaged copy goes away together with the staged file it came from.
void descartar(const fs::path& staged, const fs::path& target) {
  std::error_code ec;
  fs::remove(temporal_de(target), ec);
  fs::remove(staged, ec);
}

} // namespace

fs::path temporal_de(const fs::path& target) {
  auto temporal = target;
  temporal += kSufijoTemporal;
  return temporal;
}

Hecho crear_carpeta_de(const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return fallo_so(ec.value());
  return {};
}

Resultado<Descriptor> crear_temporal(const fs::path& temporal) {
  std::error_code ec;
  // A leftover of an earlier run has to go first, as O_EXCL refuses a name that exists, links
  // included.
  fs::remove(temporal, ec);
  Descriptor salida(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!salida.valido()) return fallo("No se pudo escribir " + temporal.string() + ": " + texto_errno());
  return salida;
}

Hecho colocar(Resultado<Copiado> copia, Descriptor& salida, const fs::path& staged, const fs::path& target,
              const RemoteFile& e) {
  // Closing can report a write that failed late, so it comes before the check; an error from the
  // copy itself takes precedence.
  if (auto cerrado = salida.cerrar(); !cerrado && copia) copia = std::unexpected(cerrado.error());
  // A failed read or write returns here and keeps the staged file, so another try can use it.
  auto copiado = VQ_TRY(std::move(copia));
  if (!es_bueno(copiado, e)) {
    descartar(staged, target);
    return fallo(Clase::Integridad, texto_danado(e));
  }
  // Not synced one by one: the resume file's writer syncs the whole file system before it vouches for them.
  VQ_TRY(reemplazar(temporal_de(target), target, Sincronizar::no));
  std::error_code ec;
  fs::remove(staged, ec);
  return {};
}

Hecho install_staged_file(const fs::path& staged, const fs::path& target, const RemoteFile& e) {
  VQ_TRY(crear_carpeta_de(target));
  Descriptor entrada(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
  if (!entrada.valido()) return fallo_so(errno);
  int fd = entrada.get();
  struct stat st {};
  ::fstat(fd, &st);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto largo = static_cast<std::uint64_t>(st.st_size);
  bool zstd = e.compression == "zstd";

  if (!zstd) {
    auto r = instalar_crudo(fd, staged, target, e, largo);
    // Finished on an error or on `true`; `false` goes on to the copy, with the offset set back to
    // 0 because hashing read to the end.
    if (!r || *r) {
      if (!r && r.error().clase == Clase::Integridad) descartar(staged, target);
      VQ_TRY(std::move(r));
      return {};
    }
    ::lseek(fd, 0, SEEK_SET);
  }

  std::optional<DecodificadorZstd> zstd_fuente;
  Fuente fuente = [fd](char* b, std::size_t n) { return leer_hasta(fd, {b, n}); };
  if (zstd) {
    zstd_fuente.emplace([fd](std::span<char> b) { return leer_hasta(fd, b); });
    if (!zstd_fuente->valido()) return fallo("zstd: Allocation error");
    fuente = [&zstd_fuente](char* b, std::size_t n) { return zstd_fuente->leer(b, n); };
  }
  auto salida = VQ_TRY(crear_temporal(temporal_de(target)));
  // `largo` is the staged size, so a compressed file is judged by its packed bytes, not by
  // `e.size`.
  auto copia = copiar_y_resumir(fuente, salida.get(), e, largo >= kParalelo);
  return colocar(std::move(copia), salida, staged, target, e);
}

} // namespace vq
