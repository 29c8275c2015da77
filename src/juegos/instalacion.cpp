#include "juegos/instalacion.h"

#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "core/hilos.h"
#include "core/registro_lista.h"
#include "core/sha256.h"
#include "juegos/carpetas.h"
#include "juegos/instalados.h"

#include <zstd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- unpacking a staged file ---------------------------------------------------------------------

namespace {

constexpr std::size_t kBloque = 1 << 20;

std::string texto_danado(const RemoteFile& e) {
  return "El archivo " + e.path + " llegó dañado (SHA-256 no coincide). Reintentá la instalación.";
}

// Fills a block with the next bytes of the installed content; 0 at the end.
using Fuente = std::function<Resultado<std::size_t>(char* bloque, std::size_t capacidad)>;

// Gives the next compressed bytes into the start of the block; 0 at the end.
using Entrada = std::function<Resultado<std::size_t>(std::span<char> bloque)>;

class DecodificadorZstd {
public:
  explicit DecodificadorZstd(Entrada entrada)
      : leer_entrada_(std::move(entrada)), ctx_(ZSTD_createDCtx()), entrada_(ZSTD_DStreamInSize()) {}
  ~DecodificadorZstd() { ZSTD_freeDCtx(ctx_); }
  bool valido() const { return ctx_ != nullptr; }

  Resultado<std::size_t> leer(char* bloque, std::size_t capacidad) {
    ZSTD_outBuffer salida{bloque, capacidad, 0};
    while (salida.pos < salida.size) {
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
      if (avanzo) pendiente_ = r;
      // Input gone and nothing left to flush: the stream is over.
      if (!avanzo && fin_entrada_ && in_.pos == in_.size) break;
    }
    // A stream must end on a frame boundary; an empty one has no frame at all.
    if (salida.pos == 0 && pendiente_ != 0) return fallo("incomplete frame");
    return salida.pos;
  }

private:
  Entrada leer_entrada_;
  ZSTD_DCtx* ctx_;
  std::vector<char> entrada_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool fin_entrada_ = false;
  std::size_t pendiente_ = 1;
};

struct Copiado {
  std::uint64_t bytes = 0;
  std::string sha;
  bool excedido = false; // more bytes than the manifest allows; the copy stopped there
};

// Reads the source to its end (or just past the entry's size), writing every block to `salida` (when
// given) and hashing it. Large inputs hash on a second thread while the first reads and writes.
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
    resumidor.join();
  }
  if (error) return std::unexpected(*error);
  c.sha = sha.terminar_hex();
  return c;
}

bool es_bueno(const Copiado& c, const RemoteFile& e) {
  return !c.excedido && c.bytes == e.size && mismo_sha256(c.sha, e.sha256);
}

// Inputs of this size or more hash on a thread of their own.
constexpr std::uint64_t kParalelo = 8ull << 20;

// A raw file is already the content: hashing it where it lies and renaming it into place spares a
// second copy on disk. False when it has to be copied after all (another file system).
Resultado<bool> instalar_crudo(int fd, const fs::path& staged, const fs::path& target, const RemoteFile& e,
                               std::uint64_t largo) {
  if (largo != e.size) return fallo(Clase::Integridad, texto_danado(e));
  Fuente fuente = [fd](char* b, std::size_t n) { return leer_hasta(fd, {b, n}); };
  auto c = VQ_TRY(copiar_y_resumir(fuente, -1, e, false));
  if (!es_bueno(c, e)) return fallo(Clase::Integridad, texto_danado(e));
  auto m = reemplazar(staged, target, Sincronizar::no);
  if (!m && m.error().clase == Clase::Sistema && m.error().codigo == EXDEV) return false;
  VQ_TRY(std::move(m));
  return true;
}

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

// A leftover temporary is removed, never reused: whatever it is (even a link) is not written through.
Resultado<Descriptor> crear_temporal(const fs::path& temporal) {
  std::error_code ec;
  fs::remove(temporal, ec);
  Descriptor salida(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!salida.valido()) return fallo("No se pudo escribir " + temporal.string() + ": " + texto_errno());
  return salida;
}

// A damaged copy goes away together with the staged file it came from.
void descartar(const fs::path& staged, const fs::path& target) {
  std::error_code ec;
  fs::remove(temporal_de(target), ec);
  fs::remove(staged, ec);
}

// The content has been copied into the temporary: a good copy goes into place and takes the staged
// file's place; a damaged one goes away together with the staged file.
Hecho colocar(Resultado<Copiado> copia, Descriptor& salida, const fs::path& staged, const fs::path& target,
              const RemoteFile& e) {
  if (auto cerrado = salida.cerrar(); !cerrado && copia) copia = std::unexpected(cerrado.error());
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

} // namespace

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
  auto copia = copiar_y_resumir(fuente, salida.get(), e, largo >= kParalelo);
  return colocar(std::move(copia), salida, staged, target, e);
}

// ---- the install ---------------------------------------------------------------------------------

namespace {

struct InstallCounters {
  std::atomic<std::uint64_t> downloaded{0};
  std::atomic<std::uint64_t> filesDone{0};
  std::atomic<std::uint8_t> phase{0}; // 0 downloading, 1 retrying, 2 verifying
};

class CounterProgressSink : public ProgressSink {
public:
  CounterProgressSink(std::uint64_t& reportado, InstallCounters& c) : reportado_(reportado), c_(c) {}
  void report(const DownloadProgress& p) override {
    if (p.downloaded >= reportado_) c_.downloaded.fetch_add(p.downloaded - reportado_, std::memory_order_relaxed);
    else c_.downloaded.fetch_sub(reportado_ - p.downloaded, std::memory_order_relaxed);
    reportado_ = p.downloaded;
    c_.phase.store(std::string_view(p.state) == "retrying" ? 1 : 0, std::memory_order_relaxed);
  }

private:
  std::uint64_t& reportado_;
  InstallCounters& c_;
};

// The resume map and its file. Rewriting the whole file after every installed file costs the square
// of the file count; it is rewritten once the new records reach an eighth of the map, or a second after
// the oldest unwritten one, and always before the call answers. A crash loses at most those records,
// which only makes their files download again. The rewrites, with the sync that must come before each,
// are done by a thread of their own, so no file waits for the disk to flush what others wrote.
class Progreso {
public:
  Progreso(fs::path dest, MapaProgreso mapa) : dest_(std::move(dest)), mapa_(std::move(mapa)) {}
  ~Progreso() { (void)cerrar(); }

  bool instalado(const RemoteFile& e, const fs::path& destino) {
    std::lock_guard b(mutex_);
    auto it = mapa_.find(e.path);
    if (it == mapa_.end() || !mismo_sha256(it->second, e.sha256)) return false;
    struct stat st {};
    return ::stat(destino.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == e.size;
  }

  void anotar(const RemoteFile& e) {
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

  // Writes what is left and waits for it; the file then holds every record, or the answer says why not.
  Hecho cerrar() {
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

private:
  bool toca_escribir() const {
    auto ahora = Reloj::now();
    return nuevos_ > 0 &&
           (cerrado_ || (ahora >= reintento_ && (nuevos_ * 8 >= mapa_.size() || ahora - primero_nuevo_ >= 1s)));
  }

  // What is left when the call ends, `cerrar` writes.
  void escribir_en_orden() {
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
  void escribir(std::unique_lock<std::mutex>& b) {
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

  fs::path dest_;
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

std::string nombre_preparado(const RemoteFile& e) { return e.sha256 + (e.compression == "zstd" ? ".zst" : ".raw"); }

// Compressed files of this stored size or more are unpacked while they download.
constexpr std::uint64_t kAlVuelo = 1 << 20;

// Unpacks a compressed download while it arrives: a thread of its own reads the partial file behind
// the transfer and unpacks and hashes it into the temporary, so that a large file's work is mostly done
// when its last byte lands. The bytes come from the partial file itself, so a download that resumes an
// earlier one feeds the bytes already on disk first. Whatever does not fit a file that only grows (the
// download started over, the partial file replaced) gives up, and the staged file is then unpacked
// afterwards from the start.
class DesempaqueAlVuelo : public SeguidorParcial {
public:
  DesempaqueAlVuelo(const fs::path& target, const RemoteFile& e) : target_(target), e_(e) {}
  ~DesempaqueAlVuelo() { abandonar(); }
  DesempaqueAlVuelo(const DesempaqueAlVuelo&) = delete;
  DesempaqueAlVuelo& operator=(const DesempaqueAlVuelo&) = delete;

  void abierto(const fs::path& parte, std::uint64_t desde) override {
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

  void escrito(std::uint64_t hasta) override {
    std::lock_guard b(mutex_);
    disponible_ = hasta;
    cambio_.notify_all();
  }

  // After the download completed into `staged`: the unpack's end (the file checked and in place, or
  // why not), or nothing when the file was not followed to its end and must be unpacked from the start.
  std::optional<Hecho> terminar(const fs::path& staged) {
    {
      std::lock_guard b(mutex_);
      final_ = true;
      cambio_.notify_all();
    }
    if (hilo_.joinable()) hilo_.join();
    struct stat st {};
    bool mismo = ::stat(staged.c_str(), &st) == 0 && st.st_dev == dispositivo_ && st.st_ino == nodo_;
    if (abandonado_ || !resultado_ || !mismo) {
      abandonar();
      return std::nullopt;
    }
    return colocar(std::move(*resultado_), salida_, staged, target_, e_);
  }

private:
  // Called with the lock held, before the first byte is made available.
  bool empezar() {
    if (!crear_carpeta_de(target_)) return false;
    auto salida = crear_temporal(temporal_de(target_));
    if (!salida) return false;
    salida_ = std::move(*salida);
    auto h = hilo_nuevo([this] { trabajar(); });
    if (!h) return false;
    hilo_ = std::move(*h);
    return true;
  }

  void trabajar() {
    DecodificadorZstd zstd([this](std::span<char> b) { return leer(b); });
    if (!zstd.valido()) return;
    Fuente fuente = [&zstd](char* b, std::size_t n) { return zstd.leer(b, n); };
    auto r = copiar_y_resumir(fuente, salida_.get(), e_, e_.size >= kParalelo);
    std::lock_guard b(mutex_);
    resultado_ = std::move(r);
  }

  // The next bytes of the partial file, once written; after the download's end, up to the file's end.
  Resultado<std::size_t> leer(std::span<char> bloque) {
    std::unique_lock b(mutex_);
    cambio_.wait(b, [&] { return abandonado_ || final_ || leido_ < disponible_; });
    if (abandonado_) return fallo("abandonado");
    auto pedir = final_ ? bloque.size() : std::min<std::uint64_t>(bloque.size(), disponible_ - leido_);
    int fd = fuente_.get();
    auto desde = leido_;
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

  void abandonar_con(std::unique_lock<std::mutex>& b) {
    b.unlock();
    abandonar();
  }

  void abandonar() {
    {
      std::lock_guard b(mutex_);
      abandonado_ = true;
      cambio_.notify_all();
    }
    if (hilo_.joinable()) hilo_.join();
    if (salida_.valido()) {
      (void)salida_.cerrar();
      std::error_code ec;
      fs::remove(temporal_de(target_), ec);
    }
  }

  const fs::path target_;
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

struct Instalacion {
  const Aplicacion& app;
  ClienteHttp& cliente;
  const PedidoInstalacion& pedido;
  DownloadControl& control;
  fs::path staging;
  InstallCounters contadores;
  Progreso progreso;
  std::optional<Limitador> limite;

  // One file: download the stored form, unpack it into place, record it.
  Resultado<DownloadOutcome> fetch_and_install_file(const RemoteFile& e, const fs::path& destino) {
    if (auto c = control.leer(); c != 0) return c == kCancelar ? DownloadOutcome::Cancelled : DownloadOutcome::Paused;
    auto preparado = staging / nombre_preparado(e);
    std::uint64_t reportado = 0;
    CounterProgressSink sink(reportado, contadores);
    std::optional<DesempaqueAlVuelo> al_vuelo;
    if (e.compression == "zstd" && e.storedSize >= kAlVuelo) al_vuelo.emplace(destino, e);
    OpcionesDescarga op{"", limite ? &*limite : nullptr, e.storedSize, al_vuelo ? &*al_vuelo : nullptr};
    auto d = download_resumable(cliente, pedido.id, e.url, preparado, op, control, sink);
    if (!d) {
      // An expired presigned address is refused with 403; the page asks for fresh ones.
      if (d.error().clase == Clase::Http && d.error().codigo == 403) {
        d.error().clase = Clase::UrlVencida;
        d.error().texto.insert(0, "URL_VENCIDA: ");
      }
      return std::unexpected(std::move(d.error()));
    }
    if (*d != DownloadOutcome::Completed) return *d;
    struct stat st {};
    std::uint64_t tam = ::stat(preparado.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : e.storedSize;
    if (tam >= reportado) contadores.downloaded.fetch_add(tam - reportado, std::memory_order_relaxed);
    contadores.phase.store(2);
    auto hecho = al_vuelo ? al_vuelo->terminar(preparado) : std::nullopt;
    VQ_TRY(hecho ? std::move(*hecho) : install_staged_file(preparado, destino, e));
    contadores.phase.store(0);
    progreso.anotar(e);
    contadores.filesDone.fetch_add(1);
    return DownloadOutcome::Completed;
  }
};

struct Pendiente {
  const RemoteFile* entrada;
  fs::path destino;
};

// Runs the files at most four at a time, in list order. Two files that would share a staged file or a
// target never run together: the later one waits for the earlier. Every worker is started before any
// file is: when the system refuses one, nothing has been touched and the call ends with that error.
Resultado<std::vector<Resultado<DownloadOutcome>>> correr_archivos(Instalacion& ins,
                                                                   const std::vector<Pendiente>& pendientes) {
  std::mutex m;
  std::condition_variable cambio;
  std::vector<bool> empezado(pendientes.size(), false);
  std::size_t sin_empezar = pendientes.size();
  // Every entry before this one has started: picking the next file never rescans the whole list, which
  // for tens of thousands of small files would cost more than fetching them.
  std::size_t primero = 0;
  std::multiset<std::string> preparados, destinos;
  std::vector<Resultado<DownloadOutcome>> resultados;
  enum class Salida { Esperar, Empezar, Abandonar } salida = Salida::Esperar;

  auto trabajador = [&] {
    std::unique_lock b(m);
    cambio.wait(b, [&] { return salida != Salida::Esperar; });
    if (salida == Salida::Abandonar) return;
    for (;;) {
      std::optional<std::size_t> elegido;
      while (primero < pendientes.size() && empezado[primero]) ++primero;
      for (std::size_t i = primero; i < pendientes.size() && !elegido; ++i)
        if (!empezado[i] && !preparados.contains(nombre_preparado(*pendientes[i].entrada)) &&
            !destinos.contains(pendientes[i].destino.string()))
          elegido = i;
      if (!elegido) {
        if (sin_empezar == 0) return;
        cambio.wait(b);
        continue;
      }
      const auto& p = pendientes[*elegido];
      empezado[*elegido] = true;
      --sin_empezar;
      auto nombre = nombre_preparado(*p.entrada);
      preparados.insert(nombre);
      destinos.insert(p.destino.string());
      b.unlock();
      auto r = ins.fetch_and_install_file(*p.entrada, p.destino);
      b.lock();
      preparados.erase(preparados.find(nombre));
      destinos.erase(destinos.find(p.destino.string()));
      resultados.push_back(std::move(r));
      cambio.notify_all();
    }
  };
  const std::size_t cuantos = std::min<std::size_t>(4, pendientes.size());
  std::vector<std::thread> hilos;
  hilos.reserve(cuantos);
  std::optional<Error> rechazo;
  for (std::size_t i = 0; i < cuantos && !rechazo; ++i) {
    auto h = hilo_nuevo(trabajador);
    if (h) hilos.push_back(std::move(*h));
    else rechazo = std::move(h.error());
  }
  {
    std::lock_guard b(m);
    salida = rechazo ? Salida::Abandonar : Salida::Empezar;
  }
  cambio.notify_all();
  for (auto& h : hilos) h.join();
  if (rechazo) return std::unexpected(std::move(*rechazo));
  return resultados;
}

// Sends `download-progress` every 150 ms until stopped, then once more with the final counters.
class Informante {
public:
  Informante(Instalacion& ins, std::uint64_t total, std::uint64_t archivos)
      : ins_(ins), total_(total), archivos_(archivos) {}
  ~Informante() { detener(); }

  Hecho iniciar() {
    hilo_ = VQ_TRY(hilo_nuevo([this] { bucle(); }));
    return {};
  }

  void detener() {
    {
      std::lock_guard b(mutex_);
      parar_ = true;
    }
    cambio_.notify_all();
    if (hilo_.joinable()) hilo_.join();
  }

private:
  void bucle() {
    auto muestra = Reloj::now();
    auto bytes_muestra = ins_.contadores.downloaded.load();
    double velocidad = 0;
    std::unique_lock b(mutex_);
    for (;;) {
      bool ultimo = parar_;
      b.unlock();
      auto d = ins_.contadores.downloaded.load();
      auto ahora = Reloj::now();
      double segundos = std::chrono::duration<double>(ahora - muestra).count();
      if (segundos >= 1.0) {
        velocidad = d > bytes_muestra ? static_cast<double>(d - bytes_muestra) / segundos : 0.0;
        muestra = ahora;
        bytes_muestra = d;
      }
      auto fase = ins_.contadores.phase.load();
      ins_.app.emitir("download-progress", Json{{"id", ins_.pedido.id},
                                                {"downloaded", d},
                                                {"total", total_},
                                                {"speed", velocidad},
                                                {"filesDone", ins_.contadores.filesDone.load()},
                                                {"filesTotal", archivos_},
                                                {"state", fase == 2   ? "verifying"
                                                          : fase == 1 ? "retrying"
                                                                      : "downloading"}});
      b.lock();
      if (ultimo) return;
      cambio_.wait_for(b, 150ms, [&] { return parar_; });
    }
  }

  Instalacion& ins_;
  std::uint64_t total_, archivos_;
  std::mutex mutex_;
  std::condition_variable cambio_;
  bool parar_ = false;
  std::thread hilo_;
};

// A cancelled update or repair keeps the game: a registered game's folder holds its marker, or is one
// of the registry's folders. Those are compared by identity, since one folder has many spellings (a
// link, a trailing separator, "." or "..").
bool es_de_un_juego_registrado(const Aplicacion& app, const fs::path& dest, bool con_marcador) {
  if (con_marcador) return true;
  auto juegos = leer_instalados(app);
  auto propia = identidad_de(dest);
  if (!juegos || !propia) return true;
  return std::ranges::any_of(*juegos, [&](const InstalledGame& j) { return identidad_de(j.installDir) == propia; });
}

// What an earlier run left that this one cannot use: temporaries beside the game files, and in the
// staging folder everything but the partial downloads of the files still to fetch, which resume.
void limpiar_restos(const fs::path& dest, const fs::path& staging, const std::vector<Pendiente>& pendientes) {
  borrar_temporales(dest);
  std::set<std::string> utiles;
  for (const auto& p : pendientes) utiles.insert(part_path(nombre_preparado(*p.entrada)).string());
  std::error_code ec;
  std::vector<fs::path> sobrantes;
  for (fs::directory_iterator it(staging, ec), fin; !ec && it != fin; it.increment(ec))
    if (!utiles.contains(it->path().filename().string())) sobrantes.push_back(it->path());
  for (const auto& s : sobrantes) {
    if (fs::is_directory(fs::symlink_status(s, ec))) (void)borrar_arbol(s);
    else fs::remove(s, ec);
  }
}

} // namespace

Resultado<DownloadOutcome> instalar(const Aplicacion& app, ClienteHttp& cliente, CarpetasEnUso& en_uso,
                                    const PedidoInstalacion& pedido, DownloadControl& control) {
  const fs::path& dest = pedido.dest;
  if (dest.native().find('\0') != std::string::npos)
    return fallo("No se pudo crear la carpeta del juego: " + texto_error_so(EINVAL));
  std::error_code ec;
  const bool registrado_antes = fs::exists(dest / kCarpetaMarcador / kArchivoInstalado, ec);
  const fs::path staging = dest / kCarpetaMarcador / "tmp";
  VQ_TRY(preparar_carpeta_de_juego(dest));
  auto reserva = VQ_TRY(en_uso.reservar(dest));
  fs::create_directories(staging, ec);
  if (ec) return fallo("No se pudo crear la carpeta del juego: " + texto_error_so(ec.value()));

  std::vector<Pendiente> todos;
  for (const auto& e : pedido.files) {
    auto destino = VQ_TRY(join_manifest_path(dest, e.path));
    // The digest names the staged file: anything but 64 hexadecimal characters could name another place.
    if (!es_sha256_hex(e.sha256)) return fallo("SHA-256 inválido en el manifiesto: " + e.path);
    todos.push_back({&e, std::move(destino)});
  }

  Instalacion ins{app,
                  cliente,
                  pedido,
                  control,
                  staging,
                  {},
                  Progreso(dest, load_progress(dest).value_or(MapaProgreso{})),
                  std::nullopt};
  if (pedido.limit_bps > 0) ins.limite.emplace(pedido.limit_bps);
  std::uint64_t total = 0;
  std::vector<Pendiente> pendientes;
  for (auto& p : todos) {
    total = std::max(total, total + p.entrada->storedSize); // saturates instead of wrapping
    if (ins.progreso.instalado(*p.entrada, p.destino)) {
      ins.contadores.downloaded += p.entrada->storedSize;
      ins.contadores.filesDone += 1;
    } else {
      pendientes.push_back(std::move(p));
    }
  }
  limpiar_restos(dest, staging, pendientes);

  auto sin_hilo = [](const Error& e) {
    return std::unexpected(Error{e.clase, "No se pudo iniciar la instalación: " + e.texto, e.codigo});
  };
  Resultado<std::vector<Resultado<DownloadOutcome>>> corrida;
  Hecho guardado;
  {
    Informante informante(ins, total, pedido.files.size());
    if (auto iniciado = informante.iniciar(); !iniciado) return sin_hilo(iniciado.error());
    corrida = correr_archivos(ins, pendientes);
    guardado = ins.progreso.cerrar();
  }
  if (!corrida) return sin_hilo(corrida.error());
  for (auto& r : *corrida) VQ_TRY(r);
  auto c = control.leer();
  if (c == kPausa) return DownloadOutcome::Paused;
  if (c == kCancelar) {
    // A fresh install goes whole; one into a folder that was there takes only what it wrote.
    if (es_de_un_juego_registrado(app, dest, registrado_antes)) (void)borrar_arbol(staging);
    else (void)quitar_juego(dest);
    return DownloadOutcome::Cancelled;
  }
  // "completed" vouches for every file; unrecorded ones would be fetched again by every update. A pause
  // or cancel claims nothing, and the next run fetches what was not recorded.
  VQ_TRY(std::move(guardado));
  (void)borrar_arbol(staging);
  return DownloadOutcome::Completed;
}

void registrar_instalacion(TablaComandos& t) {
  // An install holds its thread for its whole length: on the blocking pool, like every transfer.
  auto instalacion =
      ocupando(comando("install_files", Modo::TareaBloqueante, claves("id", "files", "dest", "limitBps"),
                       [](const Llamada& llamada, const std::string& id, std::vector<RemoteFile> files,
                          const std::string& dest, std::optional<std::uint64_t> limit_bps, Aplicacion& app,
                          Downloads& descargas, CarpetasEnUso& en_uso) -> Resultado<std::string> {
                         auto registro = registro_de(llamada, descargas, id);
                         PedidoInstalacion pedido{id, std::move(files), dest, limit_bps.value_or(0)};
                         auto r = instalar(app, descargas.cliente, en_uso, pedido, registro->control());
                         registro->terminar();
                         return texto_resultado(VQ_TRY(std::move(r)));
                       }));
  instalacion.al_llegar = registrar_al_llegar();
  t.agregar(std::move(instalacion));
}

} // namespace vq

vq::Resultado<vq::RemoteFile> vq::Decodificar<vq::RemoteFile>::de(const Json& valor) {
  static constexpr const char* campos[] = {"path", "url", "size", "sha256", "compression", "storedSize"};
  auto objeto = VQ_TRY(registro_como_objeto(valor, campos, 6, "RemoteFile"));
  RemoteFile r;
  return LectorRegistro(objeto, "RemoteFile")
      .campo("path", r.path)
      .campo("url", r.url)
      .campo("size", r.size)
      .campo("sha256", r.sha256)
      .campo("compression", r.compression)
      .campo("storedSize", r.storedSize)
      .terminar(std::move(r));
}
