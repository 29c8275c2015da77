#pragma once
// Single instance: the first process holds a lock and listens on a per-user socket; a later start
// hands its arguments and working folder over and ends.
#include "core/decodificar.h"
#include "core/descriptor.h"
#include "core/json.h"
#include "core/resultado.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vq {

struct SegundoInicio {
  std::vector<std::string> argumentos; // program path first
  std::string carpeta;                 // the second process's working folder
};

std::string mensaje_segundo_inicio(const SegundoInicio& s);
Resultado<SegundoInicio> leer_segundo_inicio(std::string_view mensaje);

class Instancia {
public:
  using AlSegundoInicio = std::function<void(SegundoInicio)>;

  // Takes the lock in `carpeta` (created 0700). Errors only when the folder or lock cannot be made.
  static Resultado<std::unique_ptr<Instancia>> tomar(const std::filesystem::path& carpeta);

  ~Instancia();
  bool es_primera() const { return lock_.valido(); }

  // Second process: hands the start over to the first one. Ok once the first one has it.
  Hecho entregar(const SegundoInicio& s);
  // First process: accepts hand-overs from processes of the same user only.
  Hecho escuchar(AlSegundoInicio al_segundo);
  // Lets a new process become the first one (restart).
  void liberar();
  // Takes the lock again after `liberar` (a successor that could not start); fails when another process
  // holds it by now. Hand-overs are not heard again.
  Hecho retomar();

private:
  explicit Instancia(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {}
  // Takes the lock when nobody holds it; errors only when its file cannot be opened.
  Hecho bloquear();
  void aceptar();

  std::filesystem::path carpeta_;
  Descriptor lock_;
  Descriptor servidor_;
  Tubo despertador_;
  std::thread hilo_;
  AlSegundoInicio al_segundo_;
};

} // namespace vq
