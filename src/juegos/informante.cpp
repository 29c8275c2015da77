/*
 * Turns each file's running totals into changes of the shared counters, and sends snapshots of
 * those counters to the page from a thread of its own. The counters are atomic, so the mutex
 * guards only the stop flag. iniciar starts the loop; detener raises the flag, wakes the loop and
 * waits for its last event.
 */
#include "juegos/informante.h"

#include "core/hilos.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace vq {

using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

void CounterProgressSink::report(const DownloadProgress& p) {
  // The counters are unsigned, so growth and shrinkage are handled apart: after 300 reported
  // bytes, a restart at 0 subtracts 300.
  if (p.downloaded >= reportado_) c_.downloaded.fetch_add(p.downloaded - reportado_, std::memory_order_relaxed);
  else c_.downloaded.fetch_sub(reportado_ - p.downloaded, std::memory_order_relaxed);
  reportado_ = p.downloaded;
  // Received bytes only add up: a lower figure changes nothing, and counting resumes once the
  // highest one is passed.
  if (p.recibidos > recibidos_) c_.recibidos.fetch_add(p.recibidos - recibidos_, std::memory_order_relaxed);
  recibidos_ = std::max(recibidos_, p.recibidos);
  c_.phase.store(std::string_view(p.state) == "retrying" ? 1 : 0, std::memory_order_relaxed);
}

double Velocimetro::medir(std::uint64_t bytes, Instante ahora) {
  double segundos = std::chrono::duration<double>(ahora - muestra_).count();
  // An early call leaves the sample untouched, so the window keeps growing until it spans a
  // second. Then 3,000,000 new bytes in 1.5 s give 2,000,000 per second.
  if (segundos < 1.0) return velocidad_;
  velocidad_ = bytes > bytes_ ? static_cast<double>(bytes - bytes_) / segundos : 0.0;
  muestra_ = ahora;
  bytes_ = bytes;
  return velocidad_;
}

Hecho Informante::iniciar() {
  hilo_ = VQ_TRY(hilo_nuevo([this] { bucle(); }));
  return {};
}

void Informante::detener() {
  {
    std::lock_guard b(mutex_);
    parar_ = true;
  }
  cambio_.notify_all();
  // Joining only when possible lets the destructor call this again after an explicit stop, or when
  // no thread was started.
  if (hilo_.joinable()) hilo_.join();
}

void Informante::bucle() {
  Velocimetro velocimetro(contadores_.recibidos.load(), Reloj::now());
  std::unique_lock b(mutex_);
  for (;;) {
    // The flag is read before the counters, so the event sent after a stop carries values at least
    // as recent as that stop. The lock is released while sending, so detener need not wait to set
    // the flag.
    bool ultimo = parar_;
    b.unlock();
    auto d = contadores_.downloaded.load();
    double velocidad = velocimetro.medir(contadores_.recibidos.load(), Reloj::now());
    auto fase = contadores_.phase.load();
    app_.emitir("download-progress", Json{{"id", id_},
                                          {"downloaded", d},
                                          {"total", total_},
                                          {"speed", velocidad},
                                          {"filesDone", contadores_.filesDone.load()},
                                          {"filesTotal", archivos_},
                                          {"state", fase == 2   ? "verifying"
                                                    : fase == 1 ? "retrying"
                                                                : "downloading"}});
    b.lock();
    if (ultimo) return;
    cambio_.wait_for(b, 150ms, [&] { return parar_; });
  }
}

} // namespace vq
