#include "escritorio/relevo.h"

#include <cstdio>
#include <unistd.h>

namespace vq {

Hecho Relevo::pedir(Aplicacion& app, std::vector<std::string> argumentos, std::string_view si_ocupada) {
  if (app.ocupacion().ocupada()) return fallo(std::string(si_ocupada));
  // A program that cannot run is found now, while this launcher can still stay.
  if (argumentos.empty() || ::access(argumentos.front().c_str(), X_OK) != 0)
    return fallo("no se pudo iniciar el launcher de nuevo: " +
                 (argumentos.empty() ? std::string() : argumentos.front()));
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
  app.terminar();
  instancia.liberar();
  soltar();
  std::optional<std::vector<std::string>> sucesor;
  {
    std::lock_guard b(mutex_);
    sucesor = sucesor_;
  }
  if (!sucesor) return codigo;
  auto iniciado = iniciar_(*sucesor);
  if (iniciado) return codigo;
  // This launcher is still the one running until its process ends: a start meanwhile hands over to nobody.
  auto retomado = instancia.retomar();
  std::fprintf(stderr, "Velquora Games: no se pudo iniciar el launcher de nuevo (%s): %s%s\n", sucesor->front().c_str(),
               iniciado.error().texto.c_str(), retomado ? "" : "; el bloqueo de instancia no se pudo retomar");
  return 1;
}

} // namespace vq
