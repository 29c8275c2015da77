#pragma once
// The command surface: a call (name + JSON arguments, or raw bytes for uploads) is looked up in the
// table, its arguments are decoded in declared order, and the body runs on the UI thread or on the
// runtime. Every call gets exactly one answer.
#include "core/aplicacion.h"
#include "core/canales.h"
#include "core/decodificar.h"
#include "core/json.h"
#include "core/resultado.h"

#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace vq {

using Bytes = std::vector<std::uint8_t>;

// The raw body of an upload, its bytes as they came, with its request headers (lower-case names).
struct PeticionCruda {
  std::string cuerpo;
  std::map<std::string, std::string> cabeceras;
  // The body was longer than the bulk entry takes: none of it was kept.
  bool excedido = false;
};

// A streaming channel the page created ("__CHANNEL__:<id>"); the shell sends raw messages through it.
struct CanalPagina {
  std::string id;
};

struct Llamada {
  std::string nombre;
  std::variant<Json, PeticionCruda> carga = Json::object();
  // What the command's arrival hook set aside for this call; let go once the call is done with.
  std::shared_ptr<void> reserva = {};
  // The channels of the page that made the call; none for a call from no page.
  std::shared_ptr<CanalesPagina> canales = {};
  // The label of the window whose page made the call ("main", "overlay"); empty for a call from no page.
  std::string ventana = {};
};

// The label of the launcher's main window.
inline constexpr std::string_view kVentanaPrincipal = "main";

using Respuesta = std::variant<Json, Bytes, Error>;

// A failed call as the page receives it: {"texto", "clase"} and "codigo" where there is one.
Json error_a_json(const Error& e);

// The reply side of one call. Copies share one slot: the first answer wins, later ones are dropped.
class Respondedor {
public:
  explicit Respondedor(std::function<void(Respuesta)> enviar);
  void operator()(Respuesta r) const;
  bool respondido() const { return estado_->hecho.load(); }

private:
  struct Estado {
    std::function<void(Respuesta)> enviar;
    std::atomic<bool> hecho{false};
  };
  std::shared_ptr<Estado> estado_;
};

enum class Modo { Ui, Tarea, TareaBloqueante };

using Cuerpo = std::function<Respuesta(const Llamada&, Aplicacion&)>;

// Runs on the dispatching thread as the call arrives, before an asynchronous body is queued: the one
// point where calls still stand in the order the page made them (the pools may start them in any order).
using AlLlegar = std::function<void(Llamada&, Aplicacion&)>;

struct Comando {
  std::string nombre;
  Modo modo;
  Cuerpo cuerpo;
  AlLlegar al_llegar = {};
  bool ocupa = false; // holds a turn of `Aplicacion::ocupacion` from its arrival until it answers
  // Takes its call's body as raw bytes through the bulk entry (core/cuerpos.h); no other command may.
  bool cuerpo_crudo = false;
  // Answers only the main window's page; a call from any other is refused before it runs.
  bool solo_principal = false;
};

// Marks work the launcher must not restart under (see core/ocupacion.h).
inline Comando ocupando(Comando c) {
  c.ocupa = true;
  return c;
}

// Marks a command that reaches what only the main window ever needs (the screen, for a share).
inline Comando solo_ventana_principal(Comando c) {
  c.solo_principal = true;
  return c;
}

Error no_encontrado(std::string_view nombre);
// A raw body offered to a command that reads JSON arguments.
std::string texto_sin_cuerpo_crudo(std::string_view nombre);
std::string texto_args_invalidos(std::string_view clave, std::string_view comando, std::string_view detalle);

class TablaComandos {
public:
  void agregar(Comando c);
  const Comando* buscar(std::string_view nombre) const;
  std::vector<std::string> nombres() const; // sorted

private:
  std::map<std::string, Comando, std::less<>> comandos_;
};

// False when no command has that name (the caller answers "Command {} not found").
bool despachar_comando(const TablaComandos& tabla, Llamada llamada, const Respondedor& responder, Aplicacion& app);

// ---- binding typed bodies -------------------------------------------------------------------------

namespace detalle {

template <class T> struct Rasgos : Rasgos<decltype(&T::operator())> {};
template <class C, class R, class... A> struct Rasgos<R (C::*)(A...) const> { using Args = std::tuple<A...>; };
template <class R, class... A> struct Rasgos<R (*)(A...)> { using Args = std::tuple<A...>; };

// Non-const references are shared state objects looked up by type; they take no key.
template <class P>
inline constexpr bool es_inyectado = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
// The page's arguments are read by key; the call itself and its raw body are not.
template <class P>
inline constexpr bool lleva_clave = !es_inyectado<P> && !std::is_same_v<std::remove_cvref_t<P>, Llamada> &&
                                    !std::is_same_v<std::remove_cvref_t<P>, PeticionCruda>;

template <class Tupla, std::size_t... I> constexpr std::size_t contar_claves(std::index_sequence<I...>) {
  return (std::size_t{0} + ... + (lleva_clave<std::tuple_element_t<I, Tupla>> ? 1 : 0));
}
// The key of parameter I: the keys are given for the page's arguments only, in order.
template <class Tupla, std::size_t I> constexpr std::size_t indice_clave() {
  return contar_claves<Tupla>(std::make_index_sequence<I>{});
}

// The unqualified name of a state type, for the message of a missing one.
std::string nombre_de_tipo(const std::type_info& tipo);

template <class P>
Resultado<std::reference_wrapper<std::remove_reference_t<P>>> inyectar(const Llamada& l, Aplicacion& app) {
  using T = std::remove_reference_t<P>;
  if constexpr (std::is_same_v<T, Aplicacion>) {
    return std::ref(app);
  } else {
    T* estado = app.estado<T>();
    if (!estado)
      return fallo("state not managed for field `" + nombre_de_tipo(typeid(T)) + "` on command `" + l.nombre +
                   "`. You must call `.manage()` before using this command");
    return std::ref(*estado);
  }
}

template <class T> struct EsOpcional : std::false_type {};
template <class T> struct EsOpcional<std::optional<T>> : std::true_type {};

template <class T> Resultado<T> leer_arg(const Llamada& l, std::string_view clave) {
  if constexpr (std::is_same_v<T, PeticionCruda>) {
    if (auto* cruda = std::get_if<PeticionCruda>(&l.carga)) return *cruda;
    return PeticionCruda{};
  } else if constexpr (std::is_same_v<T, Llamada>) {
    return l;
  } else {
    auto* objeto = std::get_if<Json>(&l.carga);
    if (!objeto)
      return fallo(texto_args_invalidos(clave, l.nombre,
                                        "command " + l.nombre + " expected a value for key " + std::string(clave) +
                                            " but the IPC call used a bytes payload"));
    auto it = objeto->is_object() ? objeto->find(clave) : objeto->end();
    if (it == objeto->end()) {
      if constexpr (EsOpcional<T>::value) return T{};
      return fallo(
          texto_args_invalidos(clave, l.nombre, "command " + l.nombre + " missing required key " + std::string(clave)));
    }
    if constexpr (std::is_same_v<T, CanalPagina>) {
      static constexpr std::string_view prefijo = "__CHANNEL__:";
      if (!it->is_string() || it->template get<std::string>().rfind(prefijo, 0) != 0 ||
          it->template get<std::string>().size() == prefijo.size())
        return fallo(texto_args_invalidos(clave, l.nombre,
                                          "invalid channel value `" +
                                              (it->is_string() ? it->template get<std::string>() : volcar(*it)) +
                                              "`, expected a string in the `__CHANNEL__:ID` format"));
      return CanalPagina{it->template get<std::string>().substr(prefijo.size())};
    } else {
      auto r = decodificar<T>(*it);
      if (!r) return fallo(texto_args_invalidos(clave, l.nombre, r.error().texto));
      return std::move(*r);
    }
  }
}

// The call itself is lent, not copied: its raw body may be tens of megabytes.
template <class P> auto leer_parametro(const Llamada& l, std::string_view clave, Aplicacion& app) {
  if constexpr (es_inyectado<P>) return inyectar<P>(l, app);
  else if constexpr (std::is_same_v<P, const Llamada&>) return Resultado<std::reference_wrapper<const Llamada>>(l);
  else return leer_arg<std::remove_cvref_t<P>>(l, clave);
}

template <class T> Respuesta a_respuesta(T&& valor) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Respuesta>) return std::forward<T>(valor);
  else if constexpr (std::is_same_v<V, Bytes> || std::is_same_v<V, Error>) return Respuesta(std::forward<T>(valor));
  else return Respuesta(Json(std::forward<T>(valor)));
}

template <class T> Respuesta a_respuesta(Resultado<T>&& r) {
  if (!r) return std::move(r.error());
  if constexpr (std::is_void_v<T>) return Json(nullptr);
  else return a_respuesta(std::move(*r));
}

template <class P, class O> decltype(auto) extraer(O& o) {
  if constexpr (es_inyectado<P> || std::is_same_v<P, const Llamada&>) return (**o).get();
  else return std::move(**o);
}

template <class F, class Tupla, std::size_t N, std::size_t... I>
Respuesta llamar(F& f, [[maybe_unused]] const Llamada& l, [[maybe_unused]] Aplicacion& app,
                 [[maybe_unused]] const std::array<std::string_view, N>& claves, std::index_sequence<I...>) {
  // Decoded strictly in declared order; the first failure answers and the body never runs.
  std::tuple<std::optional<decltype(leer_parametro<std::tuple_element_t<I, Tupla>>(l, "", app))>...> valores;
  std::optional<Error> error;
  [[maybe_unused]] auto decodificar_uno = [&](auto indice) {
    constexpr std::size_t i = decltype(indice)::value;
    using P = std::tuple_element_t<i, Tupla>;
    if (error) return;
    std::string_view clave;
    if constexpr (lleva_clave<P>) clave = claves[indice_clave<Tupla, i>()];
    auto r = leer_parametro<P>(l, clave, app);
    if (!r) error = r.error();
    std::get<i>(valores).emplace(std::move(r));
  };
  (decodificar_uno(std::integral_constant<std::size_t, I>{}), ...);
  if (error) return std::move(*error);
  using R = std::invoke_result_t<F&, std::tuple_element_t<I, Tupla>...>;
  if constexpr (std::is_void_v<R>) {
    f(extraer<std::tuple_element_t<I, Tupla>>(std::get<I>(valores))...);
    return Json(nullptr);
  } else {
    return a_respuesta(f(extraer<std::tuple_element_t<I, Tupla>>(std::get<I>(valores))...));
  }
}

} // namespace detalle

// Builds a command from a typed body. `claves` names the page's arguments in order. Parameters:
// `Aplicacion&` and other non-const references are state objects found by type (no key);
// `std::optional<T>` is an optional page argument; `CanalPagina` a channel; `PeticionCruda` the raw
// request and `const Llamada&` the call itself (with its reserva), neither with a key; anything else
// a required page argument.
template <class F, std::size_t N>
Comando comando(std::string nombre, Modo modo, const std::array<std::string_view, N>& claves, F cuerpo) {
  using Args = typename detalle::Rasgos<F>::Args;
  constexpr std::size_t parametros = std::tuple_size_v<Args>;
  static_assert(detalle::contar_claves<Args>(std::make_index_sequence<parametros>{}) == N, "one key per page argument");
  return Comando{std::move(nombre), modo, [cuerpo, claves](const Llamada& l, Aplicacion& app) mutable -> Respuesta {
                   return detalle::llamar<F, Args>(cuerpo, l, app, claves, std::make_index_sequence<parametros>{});
                 }};
}

// The page's argument keys, as many as the body reads: `comando("x", Modo::Ui, claves("id"), ...)`.
template <class... K> constexpr std::array<std::string_view, sizeof...(K)> claves(K... k) { return {k...}; }

template <class F> Comando comando(std::string nombre, Modo modo, F cuerpo) {
  return comando(std::move(nombre), modo, std::array<std::string_view, 0>{}, std::move(cuerpo));
}

} // namespace vq
