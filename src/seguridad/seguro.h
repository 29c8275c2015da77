#pragma once
// The encrypted store of the page's small secrets: one file per value name, sealed with AES-256-GCM
// under one master key kept in the desktop's secret store alone, or in the key file `.clave` where the
// desktop has no secret store.
#include "core/comandos.h"
#include "platform/credenciales.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vq {

using ClaveAes = std::array<std::uint8_t, 32>;

struct ClaveMaestra {
  ClaveAes clave;
  bool protegido = false; // the key came from the secret store
  // A different key still in `.clave` (left by a run without a secret store, while the store already held
  // its own key): values it sealed stay readable.
  std::optional<ClaveAes> anterior;
};

class OrdenNombres;

// A call's place among the calls on one value name, taken as the call arrives; let go when dropped.
class Turno {
public:
  Turno(OrdenNombres& orden, std::string nombre, std::uint64_t numero, bool escribe)
      : orden_(orden), nombre_(std::move(nombre)), numero_(numero), escribe_(escribe) {}
  ~Turno();
  Turno(const Turno&) = delete;
  Turno& operator=(const Turno&) = delete;

  const std::string& nombre() const { return nombre_; }
  std::uint64_t numero() const { return numero_; }
  bool escribe() const { return escribe_; }

private:
  OrdenNombres& orden_;
  std::string nombre_;
  std::uint64_t numero_;
  bool escribe_;
};

// Calls on one value name take effect in the order the page made them, although the blocking pool may
// start them in any order and deletes run at once on the UI thread: a write never undoes a write made
// after it (a late save does not bring back a deleted session), and a read sees every earlier write.
class OrdenNombres {
public:
  std::shared_ptr<Turno> llegar(const std::string& nombre, bool escribe);
  // Blocks until every write on the name that arrived before `turno` is over.
  void esperar_escrituras_previas(const Turno& turno);
  // Runs `escribir` alone among the writes on the name, unless a write that arrived later has already
  // taken effect: this one is then overwritten already and counts as done.
  Hecho escribir(const Turno& turno, const std::function<Hecho()>& escribir);

private:
  friend class Turno;
  void soltar(const Turno& turno);

  struct PorNombre {
    std::set<std::uint64_t> pendientes; // writes that arrived and are not over
    std::uint64_t vigente = 0;          // the last write that took effect
    bool ocupado = false;
  };
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::uint64_t llegadas_ = 0;
  std::map<std::string, PorNombre, std::less<>> nombres_;
};

class Seguro {
public:
  explicit Seguro(std::shared_ptr<plataforma::Credenciales> credenciales) : credenciales_(std::move(credenciales)) {}

  plataforma::Credenciales& credenciales() { return *credenciales_; }

  std::mutex mutex; // over clave_cargada and sin_respuesta, held for the whole key lookup
  std::optional<ClaveMaestra> clave_cargada;
  // The secret store left a lookup unanswered (locked, the unlock prompt dismissed or never seen): every
  // call answers it at once, with no new prompt, until the user asks to try again.
  std::optional<Error> sin_respuesta;
  std::atomic<std::uint64_t> consultas_hechas{0}; // lookups that asked the store and are over
  OrdenNombres orden;

private:
  std::shared_ptr<plataforma::Credenciales> credenciales_;
};

inline constexpr std::string_view servicio_credencial = "Velquora Games";
inline constexpr std::string_view cuenta_credencial = "clave-maestra";
// The failure, of kind `Clase::Espera`, of every call that needs the key while the secret store is
// locked or silent; the page waits for the store when its session read ends with it.
inline constexpr std::string_view texto_llavero_en_espera = "El llavero del sistema todavía no entregó la clave";

Hecho nombre_valido(std::string_view nombre);
Resultado<std::filesystem::path> carpeta_seguro(const Aplicacion& app);
std::optional<ClaveAes> clave_desde_hex(std::string_view texto);
Resultado<ClaveMaestra> obtener_clave_maestra(const Aplicacion& app, Seguro& seguro);
// The user's "try again": asks the store afresh unless a lookup that ended after this call arrived has
// just asked it (a double click gives one prompt).
Resultado<ClaveMaestra> reintentar_clave_maestra(const Aplicacion& app, Seguro& seguro);
// The value's text; nothing when there is no readable value.
Resultado<std::optional<std::string>> leer_dato(const Aplicacion& app, Seguro& seguro, const Turno& turno);
Hecho guardar_dato(const Aplicacion& app, Seguro& seguro, const Turno& turno, std::string_view valor);
Hecho borrar_dato(const Aplicacion& app, Seguro& seguro, const Turno& turno);

void registrar_seguro(TablaComandos& tabla);
void iniciar_seguro(Aplicacion& app);

} // namespace vq
