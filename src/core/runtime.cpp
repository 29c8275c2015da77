/*
 * Runs queued work on threads started on demand, and delayed work on one timer thread. A
 * submission joins the queue, then wakes an idle thread or starts a new one, which loops taking
 * work from the front until it has idled too long or the pool closes. One mutex guards the queue
 * and both thread counts. The threads are detached, so the destructor waits for the live count to
 * reach zero instead of joining them.
 */
#include "core/runtime.h"

#include "core/hilos.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>

namespace vq {

Pool::Pool(std::size_t maximo, std::chrono::milliseconds ocio)
    : maximo_(std::max<std::size_t>(1, maximo)), ocio_(ocio) {}

Pool::~Pool() {
  std::unique_lock bloqueo(mutex_);
  cerrando_ = true;
  hay_trabajo_.notify_all();
  vacio_.wait(bloqueo, [&] { return vivos_ == 0; });
}

Hecho Pool::lanzar(std::function<void()> trabajo) {
  std::lock_guard bloqueo(mutex_);
  cola_.push_back(std::move(trabajo));
  // A woken thread still counts as free until it retakes the lock, so free threads are compared
  // with all the queued work: with 2 free and 2 already waiting, a third item makes 2 >= 3 false
  // and a thread is started.
  if (libres_ >= cola_.size() || vivos_ >= maximo_) {
    hay_trabajo_.notify_one();
    return {};
  }
  auto hilo = hilo_nuevo([this] { bucle(); });
  if (!hilo) {
    // A thread already running will get to the work; with none, nobody ever would.
    if (vivos_ > 0) return {};
    cola_.pop_back();
    return std::unexpected(std::move(hilo.error()));
  }
  ++vivos_;
  hilo->detach();
  return {};
}

std::size_t Pool::hilos() const {
  std::lock_guard bloqueo(mutex_);
  return vivos_;
}

void Pool::bucle() {
  std::unique_lock bloqueo(mutex_);
  for (;;) {
    if (cola_.empty()) {
      ++libres_;
      bool hay = hay_trabajo_.wait_for(bloqueo, ocio_, [&] { return !cola_.empty() || cerrando_; });
      --libres_;
      // Closing alone does not end the loop: while work is queued the thread goes on taking it.
      if (!hay || (cola_.empty() && cerrando_)) break;
    }
    auto trabajo = std::move(cola_.front());
    cola_.pop_front();
    bloqueo.unlock();
    trabajo();
    bloqueo.lock();
  }
  if (--vivos_ == 0) vacio_.notify_all();
}

class Temporizadores {
public:
  // The guard keeps run() from returning while no timer is pending. hilo_ is declared last, so the
  // context and the guard exist before the thread uses them.
  Temporizadores() : guardia_(asio::make_work_guard(contexto_)), hilo_([this] { contexto_.run(); }) {}
  ~Temporizadores() {
    guardia_.reset();
    contexto_.stop();
    hilo_.join();
  }
  void despues(std::chrono::milliseconds espera, std::function<void()> trabajo) {
    auto t = std::make_shared<asio::steady_timer>(contexto_, espera);
    // The handler holds the timer's own pointer, because destroying the timer would cancel the
    // wait.
    t->async_wait([t, trabajo = std::move(trabajo)](const std::error_code& e) {
      if (!e) trabajo();
    });
  }

private:
  asio::io_context contexto_;
  asio::executor_work_guard<asio::io_context::executor_type> guardia_;
  std::thread hilo_;
};

std::size_t Runtime::hilos_de_tareas() { return std::max(2u, std::thread::hardware_concurrency()) * 4; }

Runtime::Runtime()
    : tareas_(hilos_de_tareas(), std::chrono::seconds(10)), bloqueantes_(kHilosBloqueantes, std::chrono::seconds(10)) {}

Runtime::~Runtime() = default;

Hecho Runtime::tarea(std::function<void()> trabajo) { return tareas_.lanzar(std::move(trabajo)); }
Hecho Runtime::bloqueante(std::function<void()> trabajo) { return bloqueantes_.lanzar(std::move(trabajo)); }

void Runtime::despues(std::chrono::milliseconds espera, std::function<void()> trabajo) {
  {
    std::lock_guard bloqueo(mutex_temporizadores_);
    if (!temporizadores_) temporizadores_ = std::make_unique<Temporizadores>();
  }
  temporizadores_->despues(espera, std::move(trabajo));
}

} // namespace vq
