#pragma once
// Frames held to a rate on average, the one pacing rule of the captures and the screen share.
#include <algorithm>
#include <cstdint>

namespace vq {

// When the next frame may come after one let through at `t`, `proximo` being when this one could have come
// (any unit, the same for the three). One interval after that time keeps the rate on average, so a source
// drawing at the rate with some jitter loses no frame; never sooner than half an interval after `t`, so after a
// pause frames do not bunch up. In any span of one second no more than rate + 1 frames pass.
constexpr std::int64_t proximo_cuadro(std::int64_t proximo, std::int64_t t, std::int64_t intervalo) {
  return std::max(proximo + intervalo, t + intervalo / 2);
}

} // namespace vq
