#include "escritorio/relevo.h"

#include <cstdio>
#include <unistd.h>

namespace vq {

Hecho Relevo::pedir(Aplicacion& app, std::vector<std::string> argumentos, std::string_view si_ocupada) {
  if (pedido()) return {};
  // A program that cannot run is found now, while this launcher can still stay.
  if (argumentos.empty() || ::access(argumentos.front().c_str(), X_OK) != 0)
    return fallo("no se pudo iniciar el launcher de nuevo: " +
                 (argumentos.empty() ? std::string() : argumentos.front()));
  // One step, so no work begins between the check and the quit: a call already queued behind this one is
  // refused rather than cut by the exit.
  if (!app.ocupacion().cerrar_si_libre()) return fallo(std::string(si_ocupada));
  const auto programa = argumentos.front();
  {
    std::lock_guard b(mutex_);
    sucesor_ = std::move(argumentos);
  }
  app.anfitrion().salir(0, "se reinicia en " + programa);
  return {};
}

bool Relevo::pedido() const {
  std::lock_guard b(mutex_);
  return sucesor_.has_value();
}

int Relevo::acabar(Aplicacion& app, Instancia& instancia, const std::function<void()>& soltar, int codigo) {
  // The loop that would take a start is over: a start handed over from now waits for the lock's next holder.
  instancia.dejar_de_escuchar();
  app.terminar();
  soltar();
  std::optional<std::vector<std::string>> sucesor;
  {
    std::lock_guard b(mutex_);
    sucesor = sucesor_;
  }
  if (!sucesor) {
    instancia.liberar();
    return codigo;
  }
  auto herencia = instancia.herencia();
  auto iniciado = herencia ? iniciar_(*sucesor, *herencia) : Hecho(std::unexpected(herencia.error()));
  if (iniciado) return codigo;
  // This launcher still holds the lock until its process ends: a start meanwhile waits, then is the first one.
  std::fprintf(stderr, "Velquora Games: no se pudo iniciar el launcher de nuevo (%s): %s\n", sucesor->front().c_str(),
               iniciado.error().texto.c_str());
  return 1;
}

} // namespace vq
