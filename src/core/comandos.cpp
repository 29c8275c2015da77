/*
 * Looks commands up by name, runs them and delivers their results through a reply slot that
 * accepts one answer. despachar_comando applies its checks in a fixed order: window, occupancy
 * turn, arrival hook, and then the body, inline or as a runtime task. A refusal or a task that
 * can't be queued is answered as an Error, while an unknown name returns false and leaves the
 * responder untouched.
 */
#include "core/comandos.h"

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <memory>

namespace vq {

Respondedor::Respondedor(std::function<void(Respuesta)> enviar) : estado_(std::make_shared<Estado>()) {
  estado_->enviar = std::move(enviar);
}

void Respondedor::operator()(Respuesta r) const {
  // The exchange claims the slot atomically, so of two threads answering at once just one reads
  // false and goes on to send.
  if (estado_->hecho.exchange(true)) return;
  estado_->enviar(std::move(r));
}

Error no_encontrado(std::string_view nombre) {
  return {Clase::NoEncontrado, "Command " + std::string(nombre) + " not found"};
}

Json error_a_json(const Error& e) {
  Json j{{"texto", e.texto}, {"clase", nombre_clase(e.clase)}};
  if (e.codigo != 0) j["codigo"] = e.codigo;
  return j;
}

std::string texto_sin_cuerpo_crudo(std::string_view nombre) {
  return "command " + std::string(nombre) + " takes JSON arguments, not a raw body";
}

std::string texto_args_invalidos(std::string_view clave, std::string_view comando, std::string_view detalle) {
  return "invalid args `" + std::string(clave) + "` for command `" + std::string(comando) +
         "`: " + std::string(detalle);
}

namespace detalle {

std::string nombre_de_tipo(const std::type_info& tipo) {
  int estado = 0;
  // __cxa_demangle allocates its result with malloc, so the holder releases it with free. If
  // demangling fails, the mangled name is used instead.
  std::unique_ptr<char, decltype(&std::free)> legible(abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &estado),
                                                      &std::free);
  std::string nombre = estado == 0 && legible ? legible.get() : tipo.name();
  auto fin = nombre.rfind("::");
  return fin == std::string::npos ? nombre : nombre.substr(fin + 2);
}

} // namespace detalle

void TablaComandos::agregar(Comando c) {
  // The key is copied out first because the command it belongs to is moved in the same call. A
  // repeated name replaces the earlier command.
  auto nombre = c.nombre;
  comandos_.insert_or_assign(std::move(nombre), std::move(c));
}

const Comando* TablaComandos::buscar(std::string_view nombre) const {
  // The pointer returned leads into a map node, which stays put while other commands are added.
  auto it = comandos_.find(nombre);
  return it == comandos_.end() ? nullptr : &it->second;
}

std::vector<std::string> TablaComandos::nombres() const {
  std::vector<std::string> lista;
  lista.reserve(comandos_.size());
  for (const auto& [nombre, c] : comandos_) lista.push_back(nombre);
  return lista;
}

namespace {

// Nothing a body throws may cross the boundary: it becomes the call's error text.
Respuesta ejecutar(const Comando& c, const Llamada& l, Aplicacion& app) {
  try {
    return c.cuerpo(l, app);
  } catch (const std::exception& e) {
    return Error{Clase::Interno, e.what()};
  } catch (...) {
    return Error{Clase::Interno, "error desconocido en " + c.nombre};
  }
}

} // namespace

bool despachar_comando(const TablaComandos& tabla, Llamada llamada, const Respondedor& responder, Aplicacion& app) {
  const Comando* c = tabla.buscar(llamada.nombre);
  if (!c) return false;
  if (c->solo_principal && llamada.ventana != kVentanaPrincipal) {
    responder(Error{Clase::NoPermitido, "Command " + c->nombre + " not allowed in this window"});
    return true;
  }
  // Taken as the call arrives, so nothing can find the launcher idle while it waits for a thread; a call
  // never started lets go of it with its task. Once a restart closed the launcher, such work never begins.
  std::shared_ptr<Ocupacion::Turno> turno;
  if (c->ocupa) {
    auto tomado = app.ocupacion().tomar_si_abierta();
    if (!tomado) {
      responder(Error{Clase::Cerrando, "El launcher se está reiniciando: " + c->nombre + " no empieza"});
      return true;
    }
    turno = std::make_shared<Ocupacion::Turno>(std::move(*tomado));
  }
  if (c->al_llegar) c->al_llegar(llamada, app);
  switch (c->modo) {
  case Modo::Ui: responder(ejecutar(*c, llamada, app)); break;
  case Modo::Tarea:
  case Modo::TareaBloqueante: {
    // The task keeps a pointer into the table and a reference to app, so both must outlive it. The
    // call is moved in, which is why later messages take the name from c.
    auto trabajo = [c, llamada = std::move(llamada), responder, &app, turno]() {
      auto respuesta = ejecutar(*c, llamada, app);
      // The turn is let go before answering, so whoever reacts to the answer no longer finds this
      // call occupying the launcher.
      if (turno) turno->soltar();
      responder(std::move(respuesta));
    };
    auto puesto =
        c->modo == Modo::Tarea ? app.runtime().tarea(std::move(trabajo)) : app.runtime().bloqueante(std::move(trabajo));
    if (!puesto)
      responder(Error{puesto.error().clase, "No se pudo atender " + c->nombre + ": " + puesto.error().texto,
                      puesto.error().codigo});
    break;
  }
  }
  return true;
}

} // namespace vq
