#pragma once
// Small cryptographic helpers shared by components.
#include "core/resultado.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq {

// Bytes from the system's cryptographic random source (getrandom); the error is the system's text.
Resultado<std::vector<std::uint8_t>> bytes_aleatorios(std::size_t cantidad);

} // namespace vq
