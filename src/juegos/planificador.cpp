/*
 * Workers share one list under one mutex: each picks the first unstarted file whose staged name
 * and target are free, installs it unlocked, then wakes the others. A gate holds them back until
 * the thread-starting loop has ended, so a refused thread ends the call before any install. The
 * calling thread installs nothing itself; it opens the gate, joins the workers and returns what
 * they gathered.
 */
#include "juegos/planificador.h"

#include "core/hilos.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace vq {

Resultado<std::vector<Resultado<DownloadOutcome>>> correr_archivos(const std::vector<Pendiente>& pendientes,
                                                                   const InstalarUno& instalar_uno) {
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
      // If B shares A's target in the list A, B, C, the second worker skips B and takes C;
      // `primero` stays at B until it starts.
      for (std::size_t i = primero; i < pendientes.size() && !elegido; ++i)
        if (!empezado[i] && !preparados.contains(nombre_preparado(*pendientes[i].entrada)) &&
            !destinos.contains(pendientes[i].destino.string()))
          elegido = i;
      if (!elegido) {
        if (sin_empezar == 0) return;
        // Each file left clashes with one being installed, whose worker notifies when done. The
        // lock is held from the scan to this wait, so that wakeup cannot be missed.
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
      auto r = instalar_uno(p);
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
    // Even after a refusal the threads already started must be released and joined: destroying a
    // joinable `std::thread` terminates the program.
    std::lock_guard b(m);
    salida = rechazo ? Salida::Abandonar : Salida::Empezar;
  }
  cambio.notify_all();
  for (auto& h : hilos) h.join();
  if (rechazo) return std::unexpected(std::move(*rechazo));
  return resultados;
}

} // namespace vq
