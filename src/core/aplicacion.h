#pragma once
// The application handle every command, task and thread receives.
#include "core/configuracion.h"
#include "core/estados.h"
#include "core/json.h"
#include "core/ocupacion.h"
#include "core/rutas.h"
#include "core/runtime.h"

#include <concepts>
#include <cstdio>
#include <cstdlib>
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
  // Whether the caller is on the UI thread; a host that runs UI work inline on the caller's thread has none.
  virtual bool en_hilo_ui() const { return false; }
  // Shows, unminimises and focuses the main window; failures are ignored.
  virtual void mostrar_ventana_principal() = 0;
  // Ends the event loop; the process exits with `codigo`. `motivo` says on the console who asked and why: a
  // quit nobody can explain afterwards is a fault of its own.
  virtual void salir(int codigo, std::string_view motivo) = 0;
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

namespace detalle {

// What a waited-for work hands over: nothing, or one value.
template <class R> struct Aviso { using Tipo = std::function<void(R)>; };
template <> struct Aviso<void> { using Tipo = std::function<void()>; };

[[noreturn]] inline void espera_en_el_hilo_ui() {
  std::fputs("esperar_ui called on the UI thread, which would wait for itself\n", stderr);
  std::abort();
}

} // namespace detalle

// For work off the UI thread: runs `pedido` on the UI thread, hands it `listo`, and waits until `listo`
// gets the outcome (at once or later, from the UI thread); only the first outcome counts. Never call it
// on the UI thread (it would wait for itself: that stops the process instead) nor while holding a lock
// the UI thread may take.
template <class R, class F>
requires std::invocable<F&, typename detalle::Aviso<R>::Tipo> R esperar_ui(Aplicacion& app, F pedido) {
  if (app.anfitrion().en_hilo_ui()) detalle::espera_en_el_hilo_ui();
  struct Espera {
    std::promise<R> promesa;
    std::once_flag dada;
  };
  auto espera = std::make_shared<Espera>();
  auto futuro = espera->promesa.get_future();
  typename detalle::Aviso<R>::Tipo listo;
  if constexpr (std::is_void_v<R>)
    listo = [espera] { std::call_once(espera->dada, [&] { espera->promesa.set_value(); }); };
  else
    listo = [espera](R valor) { std::call_once(espera->dada, [&] { espera->promesa.set_value(std::move(valor)); }); };
  app.anfitrion().en_ui([pedido = std::move(pedido), listo = std::move(listo)]() mutable { pedido(listo); });
  return futuro.get();
}

// The same for a work that gives its outcome as it returns.
template <class F>
requires std::invocable<F&> std::invoke_result_t<F&> esperar_ui(Aplicacion& app, F trabajo) {
  using R = std::invoke_result_t<F&>;
  return esperar_ui<R>(app, [trabajo = std::move(trabajo)](const auto& listo) mutable {
    if constexpr (std::is_void_v<R>) {
      trabajo();
      listo();
    } else {
      listo(trabajo());
    }
  });
}

} // namespace vq
