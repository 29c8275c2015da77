#pragma once
// Single instance: the first process holds a lock and listens on a per-user socket; a later start
// hands its arguments and working folder over and ends. A launcher that takes this one's place (relevo)
// inherits the lock itself, so no start in between can become the first one.
#include "core/decodificar.h"
#include "core/descriptor.h"
#include "core/json.h"
#include "core/resultado.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// The variable through which a successor learns the descriptors it inherited: "<lock>,<this process>".
inline constexpr const char* kVariableRelevo = "VELQUORA_RELEVO";

class Instancia {
public:
  // Called once, on the thread that handles the start: whether it is still wanted. A start is answered
  // "ok" only once taken; one never taken (the loop that would take it has ended) is left unanswered, so
  // its process waits for whoever comes next.
  using Tomar = std::function<bool()>;
  using AlSegundoInicio = std::function<void(SegundoInicio, Tomar)>;

  // What a successor keeps of this process: the locked descriptor and one that tells when this process
  // ended, both under the same numbers, named in `variable` ("NAME=value").
  struct Herencia {
    std::vector<int> descriptores;
    std::string variable;
  };

  // Takes the lock in `carpeta` (created 0700), or the one inherited through `kVariableRelevo` when it is
  // this folder's. Errors only when the folder or lock cannot be made.
  static Resultado<std::unique_ptr<Instancia>> tomar(const std::filesystem::path& carpeta);

  ~Instancia();
  bool es_primera() const { return lock_.valido(); }

  // Second process: hands the start over to the first one; ok once the first one took it. One that is
  // starting or ending answers nobody for a while: the hand-over is tried again until `espera` runs out,
  // and the lock found free is taken (this process is then the first one).
  Hecho entregar(const SegundoInicio& s, std::chrono::milliseconds espera = std::chrono::seconds(30));
  // First process: accepts hand-overs from processes of the same user only.
  Hecho escuchar(AlSegundoInicio al_segundo);
  // No more hand-overs are taken (the loop that takes them ends); the lock stays.
  void dejar_de_escuchar();
  // For the successor, made just before it starts.
  Resultado<Herencia> herencia();
  // A process that inherited its lock: waits, up to `limite`, for the one it took the place of to end.
  void esperar_al_anterior(std::chrono::milliseconds limite);
  // Lets a new process become the first one.
  void liberar();

private:
  explicit Instancia(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {}
  // Takes the lock when nobody holds it; errors only when its file cannot be opened.
  Hecho bloquear();
  // The lock and the predecessor named by `kVariableRelevo`, when the lock is this folder's.
  void heredar();
  void aceptar();

  struct Entrega;

  std::filesystem::path carpeta_;
  Descriptor lock_;
  Descriptor anterior_;
  Descriptor propio_;
  Descriptor servidor_;
  Tubo despertador_;
  std::thread hilo_;
  AlSegundoInicio al_segundo_;
  std::mutex mutex_;
  bool cerrando_ = false;
  std::shared_ptr<Entrega> en_curso_;
};

} // namespace vq
