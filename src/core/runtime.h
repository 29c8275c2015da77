#pragma once
// The asynchronous runtime: a pool for command tasks, an elastic pool for blocking work, and timers.
#include "core/resultado.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace asio {
class io_context;
}

namespace vq {

// Threads are started on demand up to a cap and leave after a spell of idleness, so an idle
// launcher keeps no parked threads around.
class Pool {
public:
  Pool(std::size_t maximo, std::chrono::milliseconds ocio);
  ~Pool(); // runs what is queued, then joins
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Fails only when the system refuses a thread and none is left to take the work, which is then dropped.
  Hecho lanzar(std::function<void()> trabajo);
  std::size_t hilos() const;

private:
  void bucle();

  const std::size_t maximo_;
  const std::chrono::milliseconds ocio_;
  mutable std::mutex mutex_;
  std::condition_variable hay_trabajo_;
  std::condition_variable vacio_;
  std::deque<std::function<void()>> cola_;
  std::size_t vivos_ = 0;
  std::size_t libres_ = 0;
  bool cerrando_ = false;
};

class Temporizadores; // one thread running timers, started with the first timer

class Runtime {
public:
  Runtime();
  ~Runtime();

  // How many threads each pool holds at most.
  static std::size_t hilos_de_tareas();
  static constexpr std::size_t kHilosBloqueantes = 64;

  Hecho tarea(std::function<void()> trabajo);      // a command's task
  Hecho bloqueante(std::function<void()> trabajo); // file, disk and process work
  // Runs `trabajo` once after `espera` on the timer thread (keep it short; hand long work to a pool).
  void despues(std::chrono::milliseconds espera, std::function<void()> trabajo);

private:
  Pool tareas_;
  Pool bloqueantes_;
  std::unique_ptr<Temporizadores> temporizadores_;
  std::mutex mutex_temporizadores_;
};

} // namespace vq
