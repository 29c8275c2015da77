#pragma once
// Picture sizes as the encoders take them.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vq {

// A side of a scaled picture: `medida` rounded (halves away from zero) within 0…4294967295, then made even by
// clearing its lowest bit; below 3 it is 2. Chroma subsampled 2 × 2 needs even sides, and no side may be 0.
inline std::uint32_t lado_par(double medida) {
  const double r = std::round(medida);
  const auto n = static_cast<std::uint32_t>(r >= 0 ? std::min(r, 4294967295.0) : 0.0);
  return n < 3 ? 2 : n & ~1u;
}

} // namespace vq
