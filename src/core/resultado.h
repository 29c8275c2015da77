#pragma once
// Failures travel as values: an error text the page shows unchanged.
#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <utility>

namespace vq {

template <class T> using Resultado = std::expected<T, std::string>;
using Hecho = Resultado<void>;

inline std::unexpected<std::string> fallo(std::string texto) { return std::unexpected(std::move(texto)); }

// An operating-system failure as the page sees it: "{message} (os error {code})".
inline std::string texto_error_so(int codigo) {
  return std::string(std::strerror(codigo)) + " (os error " + std::to_string(codigo) + ")";
}
inline std::string texto_errno() { return texto_error_so(errno); }

} // namespace vq
