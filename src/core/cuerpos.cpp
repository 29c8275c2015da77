/*
 * Parks a call under a random one-time token until its raw body comes, is refused or runs out of
 * time. Delivery, refusal and the timer all start by removing the entry from the shared map under
 * the mutex, so just one of them gets it and the call is dispatched once. Dispatch runs after the
 * mutex is released.
 */
#include "core/cuerpos.h"

#include "core/cripto.h"
#include "core/texto.h"

namespace vq {

Resultado<std::string> EntradaCuerpos::reservar(std::string nombre, std::map<std::string, std::string> cabeceras,
                                                Respondedor responder, const TablaComandos& tabla, Aplicacion& app) {
  const Comando* c = tabla.buscar(nombre);
  if (!c) return std::unexpected(no_encontrado(nombre));
  if (!c->cuerpo_crudo) return fallo(Clase::SinCuerpo, texto_sin_cuerpo_crudo(nombre));
  auto azar = VQ_TRY(bytes_aleatorios(24));
  std::string token = hex_minusculas(azar);
  {
    std::lock_guard b(mutex_);
    // Stored before the timer starts and before the token is returned, so neither can look for an
    // entry that is not there yet. The table and the application are kept as pointers and must
    // outlive the wait.
    pendientes_.emplace(token, Pendiente{std::move(nombre), std::move(cabeceras), std::move(responder), &tabla, &app});
  }
  // Nothing cancels this timer: after a delivery or a refusal it still fires, finds no entry and
  // returns. It holds `this`, so the object must still exist then.
  app.runtime().despues(espera_, [this, token] {
    auto vencida = tomar(token);
    if (!vencida) return;
    auto carga = sin_cuerpo(*vencida);
    despachar(std::move(*vencida), std::move(carga));
  });
  return token;
}

std::optional<EntradaCuerpos::Pendiente> EntradaCuerpos::tomar(const std::string& token) {
  std::lock_guard b(mutex_);
  auto it = pendientes_.find(token);
  if (it == pendientes_.end()) return std::nullopt;
  auto p = std::move(it->second);
  pendientes_.erase(it);
  return p;
}

Json EntradaCuerpos::sin_cuerpo(const Pendiente& p) {
  Json carga = Json::object();
  for (const auto& [k, v] : p.cabeceras) carga[k] = v;
  return carga;
}

bool EntradaCuerpos::entregar(const std::string& token, std::string cuerpo) {
  auto p = tomar(token);
  if (!p) return false;
  // Copied first because the order in which the arguments below are evaluated is unspecified: `p`
  // could already be moved from when its headers are read.
  auto cabeceras = p->cabeceras;
  despachar(std::move(*p), PeticionCruda{std::move(cuerpo), std::move(cabeceras)});
  return true;
}

bool EntradaCuerpos::rechazar(const std::string& token, Rechazo motivo) {
  auto p = tomar(token);
  if (!p) return false;
  if (motivo == Rechazo::Ilegible) {
    auto carga = sin_cuerpo(*p);
    despachar(std::move(*p), std::move(carga));
  } else {
    auto cabeceras = p->cabeceras;
    despachar(std::move(*p), PeticionCruda{{}, std::move(cabeceras), true});
  }
  return true;
}

bool EntradaCuerpos::esperando(const std::string& token) const {
  std::lock_guard b(mutex_);
  return pendientes_.contains(token);
}

std::size_t EntradaCuerpos::pendientes() const {
  std::lock_guard b(mutex_);
  return pendientes_.size();
}

void EntradaCuerpos::despachar(Pendiente p, std::variant<Json, PeticionCruda> carga) {
  // The name is copied, not moved, since the not-found answer on the next line still needs it.
  Llamada llamada{p.nombre, std::move(carga)};
  if (!despachar_comando(*p.tabla, std::move(llamada), p.responder, *p.app)) p.responder(no_encontrado(p.nombre));
}

} // namespace vq
