#pragma once
// Wall-clock time as records, passes and the overlay's game starts carry it.
#include <chrono>
#include <cstdint>

namespace vq {

// Unix time in whole milliseconds; 0 for a clock set before the epoch.
inline std::uint64_t ahora_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

} // namespace vq
