#pragma once
// Downloads: the shared HTTP client, the registry of running downloads and installs by id (through
// which they are paused or cancelled), and the resumable download of one file.
#include "core/aplicacion.h"
#include "core/cliente_http.h"
#include "core/comandos.h"
#include "core/resultado.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vq {

// 0 running, 1 pause requested, 2 cancel requested. Never reset: the last request stored wins.
struct DownloadControl {
  std::atomic<std::uint8_t> valor{0};
  std::uint8_t leer() const { return valor.load(std::memory_order_relaxed); }
};
inline constexpr std::uint8_t kPausa = 1;
inline constexpr std::uint8_t kCancelar = 2;

enum class DownloadOutcome { Completed, Paused, Cancelled };
std::string texto_resultado(DownloadOutcome r);

class Downloads {
public:
  ClienteHttp cliente;

  // Registers fresh work under `id`, replacing an earlier registration (which keeps its own control).
  std::shared_ptr<DownloadControl> registrar(const std::string& id);
  void quitar(const std::string& id);
  std::shared_ptr<DownloadControl> buscar(const std::string& id);

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<DownloadControl>> registro_;
};

// Keeps work registered under its id for as long as it runs, however it ends.
class RegistroDescarga {
public:
  RegistroDescarga(Downloads& descargas, std::string id)
      : descargas_(descargas), id_(std::move(id)), control_(descargas.registrar(id_)) {}
  ~RegistroDescarga() { terminar(); }
  RegistroDescarga(const RegistroDescarga&) = delete;
  RegistroDescarga& operator=(const RegistroDescarga&) = delete;
  DownloadControl& control() { return *control_; }
  const std::string& id() const { return id_; }
  // Removes the id now, before the call answers; once only.
  void terminar() {
    if (!terminado_.exchange(true)) descargas_.quitar(id_);
  }

private:
  Downloads& descargas_;
  std::string id_;
  std::shared_ptr<DownloadControl> control_;
  std::atomic<bool> terminado_{false};
};

// For `download_file` and `install_files`: the work is registered as its call arrives, before it waits
// for a thread, so that a pause or cancel sent right after it is never lost.
AlLlegar registrar_al_llegar();
// The registration the call made on arrival; a call that came another way registers now.
std::shared_ptr<RegistroDescarga> registro_de(const Llamada& llamada, Downloads& descargas, const std::string& id);

struct DownloadProgress {
  std::string id;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double speed = 0;
  const char* state = "downloading";
  // What this call took from the network: `downloaded` also counts what a partial file already held.
  std::uint64_t recibidos = 0;
};

class ProgressSink {
public:
  virtual ~ProgressSink() = default;
  virtual void report(const DownloadProgress& p) = 0;
};

// Sends each report to the page as `download-progress`.
class EventProgressSink : public ProgressSink {
public:
  explicit EventProgressSink(const Aplicacion& app) : app_(app) {}
  void report(const DownloadProgress& p) override;

private:
  const Aplicacion& app_;
};

// Keeps a speed limit shared by every transfer that uses it: the bytes of all of them together never
// run ahead of the limit, and an idle moment earns no burst later.
class Limitador {
public:
  explicit Limitador(std::uint64_t bytes_por_segundo) : bps_(static_cast<double>(bytes_por_segundo)) {}
  // Accounts for `bytes` just received and sleeps until the limit allows them. False when the control
  // asked to stop meanwhile.
  bool pasar(std::uint64_t bytes, const DownloadControl& control);
  std::uint64_t bytes_por_segundo() const { return static_cast<std::uint64_t>(bps_); }

private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point siguiente_{};
  double bps_;
};

// Told where the partial file stands while a download writes it, so that work on its bytes can go
// along with the transfer. Called on the download's thread.
class SeguidorParcial {
public:
  virtual ~SeguidorParcial() = default;
  // The partial file is open for an answer's body and holds `desde` bytes that stay (0: it starts over).
  virtual void abierto(const std::filesystem::path& parte, std::uint64_t desde) = 0;
  // The partial file now holds `hasta` bytes.
  virtual void escrito(std::uint64_t hasta) = 0;
};

struct OpcionesDescarga {
  std::string sha256;                  // empty: no check
  Limitador* limite = nullptr;         // none: no limit
  std::optional<std::uint64_t> tamano; // the exact size of the file, when known beforehand
  SeguidorParcial* seguidor = nullptr; // none: nobody follows the partial file
};

// Back-off waits, replaceable in tests.
using Esperar = std::function<void(std::chrono::milliseconds)>;

std::filesystem::path part_path(const std::filesystem::path& dest);

// When a status ended the download the error is of kind `Http` with that status.
Resultado<DownloadOutcome> download_resumable(ClienteHttp& cliente, const std::string& id, const std::string& url,
                                              const std::filesystem::path& dest, const OpcionesDescarga& opciones,
                                              DownloadControl& control, ProgressSink& sink,
                                              const Esperar& esperar = {});

void iniciar_descargas(Aplicacion& app);
void registrar_descargas(TablaComandos& tabla);

} // namespace vq
