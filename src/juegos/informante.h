#pragma once
// An install's progress: the counters every file adds to, and the ticker that sends them to the page.
#include "core/aplicacion.h"
#include "core/resultado.h"
#include "juegos/descargas.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vq {

struct InstallCounters {
  std::atomic<std::uint64_t> downloaded{0};
  // Bytes this call took from the network, the only ones its speed counts: `downloaded` also holds what
  // installed and partial files brought from earlier runs.
  std::atomic<std::uint64_t> recibidos{0};
  std::atomic<std::uint64_t> filesDone{0};
  std::atomic<std::uint8_t> phase{0}; // 0 downloading, 1 retrying, 2 verifying
};

// One file's download reports, turned into what they add to the install's counters. `reportado` is what
// this file has added so far: a download that starts over takes back what it had added.
class CounterProgressSink : public ProgressSink {
public:
  CounterProgressSink(std::uint64_t& reportado, InstallCounters& c) : reportado_(reportado), c_(c) {}
  void report(const DownloadProgress& p) override;

private:
  std::uint64_t& reportado_;
  std::uint64_t recibidos_ = 0;
  InstallCounters& c_;
};

// Bytes per second over windows of at least a second; 0 until the first window closes.
class Velocimetro {
public:
  using Instante = std::chrono::steady_clock::time_point;
  Velocimetro(std::uint64_t bytes, Instante ahora) : bytes_(bytes), muestra_(ahora) {}
  double medir(std::uint64_t bytes, Instante ahora);

private:
  std::uint64_t bytes_;
  Instante muestra_;
  double velocidad_ = 0;
};

// Sends `download-progress` every 150 ms until stopped, then once more with the final counters.
class Informante {
public:
  Informante(const Aplicacion& app, std::string id, const InstallCounters& contadores, std::uint64_t total,
             std::uint64_t archivos)
      : app_(app), id_(std::move(id)), contadores_(contadores), total_(total), archivos_(archivos) {}
  ~Informante() { detener(); }
  Informante(const Informante&) = delete;
  Informante& operator=(const Informante&) = delete;

  Hecho iniciar();
  void detener();

private:
  void bucle();

  const Aplicacion& app_;
  const std::string id_;
  const InstallCounters& contadores_;
  std::uint64_t total_, archivos_;
  std::mutex mutex_;
  std::condition_variable cambio_;
  bool parar_ = false;
  std::thread hilo_;
};

} // namespace vq
