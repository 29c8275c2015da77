#pragma once
// The application handle every command, task and thread receives.
#include "core/configuracion.h"
#include "core/estados.h"
#include "core/json.h"
#include "core/ocupacion.h"
#include "core/rutas.h"
#include "core/runtime.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>
#include <string_view>

namespace vq {

// What the core needs from the windowing shell. Every operation may be called from any thread.
class Anfitrion {
public:
  virtual ~Anfitrion() = default;
  // Delivers an event to the page of every embedded window; failures are ignored.
  virtual void emitir(std::string_view evento, const Json& carga) = 0;
  // Runs `trabajo` on the UI thread.
  virtual void en_ui(std::function<void()> trabajo) = 0;
  // Shows, unminimises and focuses the main window; failures are ignored.
  virtual void mostrar_ventana_principal() = 0;
  // Ends the event loop; the process exits with `codigo`.
  virtual void salir(int codigo) = 0;
};

class Aplicacion {
public:
  Aplicacion(Configuracion configuracion, Rutas rutas, Anfitrion& anfitrion)
      : configuracion_(std::move(configuracion)), rutas_(std::move(rutas)), anfitrion_(&anfitrion) {}

  const Configuracion& configuracion() const { return configuracion_; }
  const Rutas& rutas() const { return rutas_; }
  Estados& estados() { return estados_; }
  template <class T> T* estado() const { return estados_.buscar<T>(); }
  Runtime& runtime() { return runtime_; }
  Ocupacion& ocupacion() { return ocupacion_; }
  Anfitrion& anfitrion() const { return *anfitrion_; }

  void emitir(std::string_view evento, const Json& carga) const { anfitrion_->emitir(evento, carga); }

  // Work to do when the application ends (e.g. ending launched games); run once, in reverse order.
  void al_terminar(std::function<void()> trabajo) {
    std::lock_guard b(mutex_terminar_);
    al_terminar_.push_back(std::move(trabajo));
  }
  void terminar() {
    std::vector<std::function<void()>> pendientes;
    {
      std::lock_guard b(mutex_terminar_);
      pendientes.swap(al_terminar_);
    }
    for (auto it = pendientes.rbegin(); it != pendientes.rend(); ++it) (*it)();
  }

private:
  Configuracion configuracion_;
  Rutas rutas_;
  Anfitrion* anfitrion_;
  Estados estados_;
  Ocupacion ocupacion_;
  Runtime runtime_;
  std::mutex mutex_terminar_;
  std::vector<std::function<void()>> al_terminar_;
};

// For work off the UI thread: runs `trabajo` on the UI thread and waits for what it gives. Never call it on
// the UI thread (it would wait for itself) nor while holding a lock the UI thread may take.
template <class F> std::invoke_result_t<F&> esperar_ui(Aplicacion& app, F trabajo) {
  using R = std::invoke_result_t<F&>;
  auto promesa = std::make_shared<std::promise<R>>();
  auto futuro = promesa->get_future();
  app.anfitrion().en_ui([promesa, trabajo = std::move(trabajo)]() mutable {
    if constexpr (std::is_void_v<R>) {
      trabajo();
      promesa->set_value();
    } else {
      promesa->set_value(trabajo());
    }
  });
  return futuro.get();
}

} // namespace vq
