#pragma once
// Waits on a condition that the code under test meets on a thread of its own.
#include <chrono>
#include <thread>

namespace vq::prueba {

// Whether `cumplido` holds within `limite`, checked every 2 ms.
inline bool esperar(const auto& cumplido, std::chrono::milliseconds limite = std::chrono::seconds(5)) {
  for (auto fin = std::chrono::steady_clock::now() + limite; std::chrono::steady_clock::now() < fin;) {
    if (cumplido()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cumplido();
}

} // namespace vq::prueba
