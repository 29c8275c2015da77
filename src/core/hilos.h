#pragma once
// Starting a thread where the system may refuse one (out of memory, a limit on threads): the refusal is
// an error, never an exception that could end the process.
#include "core/resultado.h"

#include <system_error>
#include <thread>
#include <utility>

namespace vq {

template <class F> Resultado<std::thread> hilo_nuevo(F&& trabajo) {
  try {
    return std::thread(std::forward<F>(trabajo));
  } catch (const std::system_error& e) {
    return fallo_so(e.code().value());
  }
}

} // namespace vq
