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
  // The entry's password; nothing when the store has no such entry; an error when the store cannot
  // be reached, refuses, or does not answer in time.
  virtual Resultado<std::optional<std::string>> leer(std::string_view servicio, std::string_view cuenta) = 0;
  // Creates or replaces the entry.
  virtual Hecho guardar(std::string_view servicio, std::string_view cuenta, std::string_view secreto) = 0;
};

// The desktop's Secret Service. Calls block their own thread (never call them on the UI thread) for at
// most `limite` each, unlock prompts included.
std::unique_ptr<Credenciales> credenciales_del_sistema(std::chrono::milliseconds limite);

} // namespace vq::plataforma
