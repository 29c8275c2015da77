#pragma once
// Work the launcher must not be restarted under (its own update waits for it): downloads, installs,
// verification, extraction, uploads and running games each hold a turn for as long as they last.
#include <atomic>
#include <cstddef>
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
    Ocupacion* ocupacion_ = nullptr;
  };

  Turno tomar() { return Turno(*this); }
  bool ocupada() const { return cuenta_.load() > 0; }

private:
  std::atomic<std::size_t> cuenta_{0};
};

} // namespace vq
