#pragma once
// The page's end of a share's channel for tests: every message as it came, and what each send answers.
#include "core/canales.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace vq::prueba {

// Waits end on a condition; the limit only keeps a broken build from hanging, and is generous because CI runs
// the tests beside other jobs.
inline constexpr std::chrono::seconds kLimite{20};

// A frame message's number: its first four bytes, little-endian.
inline std::uint32_t numero_de(const std::vector<std::uint8_t>& m) {
  return m[0] | m[1] << 8 | m[2] << 16 | std::uint32_t{m[3]} << 24;
}

// The page's end of a channel: every message as it came, and what `enviar` answers.
class EmisorFalso : public EmisorBytes {
public:
  Hecho enviar(std::vector<std::uint8_t> mensaje) override {
    std::lock_guard b(m_);
    ++llamadas_;
    if (mensaje.empty()) ++fines_;
    else if (fines_ > 0) ++tras_fin_;
    Hecho r = respuestas_.empty() ? Hecho{} : respuestas_.front();
    if (!respuestas_.empty()) respuestas_.pop_front();
    if (r || mensaje.empty()) mensajes_.push_back(std::move(mensaje));
    cambio_.notify_all();
    return r;
  }
  // The next answers to give, in order; then every send succeeds.
  void responder(std::vector<Hecho> r) {
    std::lock_guard b(m_);
    respuestas_.assign(r.begin(), r.end());
  }
  bool esperar_llamadas(int n) {
    std::unique_lock b(m_);
    return cambio_.wait_for(b, kLimite, [&] { return llamadas_ >= n; });
  }
  bool esperar_fin() {
    std::unique_lock b(m_);
    return cambio_.wait_for(b, kLimite, [&] { return fines_ > 0; });
  }
  bool esperar_cuadros(std::size_t n) {
    std::unique_lock b(m_);
    return cambio_.wait_for(b, kLimite, [&] { return cuadros_sin_bloqueo() >= n; });
  }
  std::vector<std::uint32_t> numeros() {
    std::lock_guard b(m_);
    std::vector<std::uint32_t> n;
    for (auto& m : mensajes_)
      if (m.size() >= 4) n.push_back(numero_de(m));
    return n;
  }
  std::vector<std::vector<std::uint8_t>> mensajes() {
    std::lock_guard b(m_);
    return mensajes_;
  }
  int fines() {
    std::lock_guard b(m_);
    return fines_;
  }
  int tras_fin() {
    std::lock_guard b(m_);
    return tras_fin_;
  }

private:
  std::size_t cuadros_sin_bloqueo() {
    return std::ranges::count_if(mensajes_, [](auto& m) { return !m.empty(); });
  }
  std::mutex m_;
  std::condition_variable cambio_;
  std::deque<Hecho> respuestas_;
  std::vector<std::vector<std::uint8_t>> mensajes_;
  int llamadas_ = 0;
  int fines_ = 0;
  int tras_fin_ = 0;
};

} // namespace vq::prueba
