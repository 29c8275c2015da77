#pragma once
// An application handle for tests: events and UI work are recorded instead of reaching windows.
#include "core/aplicacion.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vq::prueba {

struct EventoVisto {
  std::string nombre;
  Json carga;
};

class AnfitrionPrueba : public Anfitrion {
public:
  void emitir(std::string_view evento, const Json& carga) override {
    std::lock_guard b(mutex);
    eventos.push_back({std::string(evento), carga});
    cambio.notify_all();
  }
  void en_ui(std::function<void()> trabajo) override { trabajo(); }
  void mostrar_ventana_principal() override { ++mostrada; }
  void salir(int codigo, std::string_view motivo) override {
    codigo_salida = codigo;
    motivo_salida = motivo;
  }

  // Waits (bounded) until an event with that name was emitted.
  bool esperar_evento(const std::string& nombre, std::chrono::milliseconds limite = std::chrono::seconds(5)) {
    std::unique_lock b(mutex);
    return cambio.wait_for(b, limite, [&] {
      for (auto& e : eventos)
        if (e.nombre == nombre) return true;
      return false;
    });
  }

  std::mutex mutex;
  std::condition_variable cambio;
  std::vector<EventoVisto> eventos;
  int mostrada = 0;
  int codigo_salida = -1;
  std::string motivo_salida;
};

// A fresh temporary folder removed when the test ends; in the temporary folder unless `dentro` is given.
class CarpetaTemporal {
public:
  CarpetaTemporal();
  explicit CarpetaTemporal(const std::filesystem::path& dentro);
  ~CarpetaTemporal();
  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& s) const { return ruta_ / s; }

private:
  std::filesystem::path ruta_;
};

Configuracion configuracion_prueba();

// An application whose data folders live under `carpeta`.
struct AppPrueba {
  explicit AppPrueba(const std::filesystem::path& carpeta);
  AnfitrionPrueba anfitrion;
  Aplicacion app;
};

} // namespace vq::prueba
