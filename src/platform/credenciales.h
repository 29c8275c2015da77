#pragma once
// The operating system's store of secrets: one password per service and account.
#include "core/resultado.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vq::plataforma {

class Credenciales {
public:
  virtual ~Credenciales() = default;
  // The entry's password; nothing only when the store surely has no such entry. Errors are of kind
  // `Clase::Ausente` when the system has no such store at all, and otherwise (locked, the unlock
  // refused, no answer in time) of any other kind: the entry may well exist.
  virtual Resultado<std::optional<std::string>> leer(std::string_view servicio, std::string_view cuenta) = 0;
  // Creates or replaces the entry; errors as for `leer`.
  virtual Hecho guardar(std::string_view servicio, std::string_view cuenta, std::string_view secreto) = 0;
};

// The desktop's Secret Service. Calls block their own thread (never call them on the UI thread) for at
// most `limite` each, unlock prompts included.
std::unique_ptr<Credenciales> credenciales_del_sistema(std::chrono::milliseconds limite);

} // namespace vq::plataforma
