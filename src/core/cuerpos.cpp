#include "core/cuerpos.h"

#include "core/cripto.h"
#include "core/texto.h"

namespace vq {

Resultado<std::string> EntradaCuerpos::reservar(std::string nombre, std::map<std::string, std::string> cabeceras,
                                                Respondedor responder, const TablaComandos& tabla, Aplicacion& app) {
  auto azar = VQ_TRY(bytes_aleatorios(24));
  std::string token = hex_minusculas(azar);
  {
    std::lock_guard b(mutex_);
    pendientes_.emplace(token, Pendiente{std::move(nombre), std::move(cabeceras), std::move(responder), &tabla, &app});
  }
  app.runtime().despues(espera_, [this, token] {
    std::optional<Pendiente> vencida;
    {
      std::lock_guard b(mutex_);
      if (auto it = pendientes_.find(token); it != pendientes_.end()) {
        vencida = std::move(it->second);
        pendientes_.erase(it);
      }
    }
    if (!vencida) return;
    Json sin_cuerpo = Json::object();
    for (const auto& [k, v] : vencida->cabeceras) sin_cuerpo[k] = v;
    despachar(std::move(*vencida), std::move(sin_cuerpo));
  });
  return token;
}

bool EntradaCuerpos::entregar(const std::string& token, std::string cuerpo) {
  std::optional<Pendiente> p;
  {
    std::lock_guard b(mutex_);
    auto it = pendientes_.find(token);
    if (it == pendientes_.end()) return false;
    p = std::move(it->second);
    pendientes_.erase(it);
  }
  auto cabeceras = p->cabeceras;
  despachar(std::move(*p), PeticionCruda{std::move(cuerpo), std::move(cabeceras)});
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
  Llamada llamada{p.nombre, std::move(carga)};
  if (!despachar_comando(*p.tabla, std::move(llamada), p.responder, *p.app))
    p.responder(ErrorTexto{texto_no_encontrado(p.nombre)});
}

} // namespace vq
