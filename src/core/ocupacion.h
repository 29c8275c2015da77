#pragma once
// Work the launcher must not be restarted under (its own update waits for it): downloads, installs,
// verification, extraction, uploads and running games each hold a turn for as long as they last. A restart
// closes it in the same step as its check, and no new work takes a turn from then on.
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace vq {

class Ocupacion {
public:
  class Turno {
  public:
    Turno() = default;
    Turno(Turno&& otro) noexcept : ocupacion_(std::exchange(otro.ocupacion_, nullptr)) {}
    Turno& operator=(Turno&& otro) noexcept {
      if (this != &otro) {
        soltar();
        ocupacion_ = std::exchange(otro.ocupacion_, nullptr);
      }
      return *this;
    }
    Turno(const Turno&) = delete;
    Turno& operator=(const Turno&) = delete;
    ~Turno() { soltar(); }

    void soltar() {
      if (auto* o = std::exchange(ocupacion_, nullptr)) o->cuenta_.fetch_sub(1);
    }

  private:
    friend class Ocupacion;
    explicit Turno(Ocupacion& o) : ocupacion_(&o) { o.cuenta_.fetch_add(1); }
    // One already counted.
    Turno(Ocupacion& o, int) : ocupacion_(&o) {}
    Ocupacion* ocupacion_ = nullptr;
  };

  // For work already under way (a game that started): counted whether closed or not.
  Turno tomar() { return Turno(*this); }
  // For work about to begin: none once closed.
  std::optional<Turno> tomar_si_abierta() {
    for (auto v = cuenta_.load(); !(v & kCerrada);)
      if (cuenta_.compare_exchange_weak(v, v + 1)) return Turno(*this, 0);
    return std::nullopt;
  }
  // Closes it when no turn is held; whether it is closed now.
  bool cerrar_si_libre() {
    std::size_t libre = 0;
    return cuenta_.compare_exchange_strong(libre, kCerrada) || libre == kCerrada;
  }
  bool ocupada() const { return (cuenta_.load() & ~kCerrada) > 0; }
  bool cerrada() const { return (cuenta_.load() & kCerrada) != 0; }

private:
  static constexpr std::size_t kCerrada = ~(~std::size_t{0} >> 1);
  std::atomic<std::size_t> cuenta_{0};
};

} // namespace vq
