#pragma once
// Starting games and watching processes: what the launcher needs of the operating system.
#include "core/resultado.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq::plataforma {

struct Arranque {
  std::filesystem::path programa;
  std::vector<std::string> argumentos; // each one reaches the program whole, without the program itself
  std::filesystem::path carpeta;       // working folder; empty keeps the launcher's
  std::vector<std::string> entorno;    // the whole environment, "NAME=value"
};

// A game the launcher started. Waiting reaps it, so only its watcher may wait.
class ProcesoJuego {
public:
  virtual ~ProcesoJuego() = default;
  virtual std::uint32_t pid() const = 0;
  // Blocks until the process ends: its exit status, or minus the signal that ended it; none when
  // waiting failed.
  virtual std::optional<std::int32_t> esperar() = 0;
  // Ends the process and everything it started.
  virtual void terminar() = 0;
};

// A process found by id, held so that its id cannot be handed to another process while we look at it.
class ProcesoAjeno {
public:
  virtual ~ProcesoAjeno() = default;
  // The path of its executable; none when it has gone or cannot be read.
  virtual std::optional<std::filesystem::path> ejecutable() const = 0;
  // Waits at most `limite` for the process to end; true once it has ended.
  virtual bool termino(std::chrono::milliseconds limite) = 0;
};

class Procesos {
public:
  virtual ~Procesos() = default;
  // Starts the program in a group of its own; it and everything it starts end with the launcher, however
  // the launcher ends.
  // The error is the system's text.
  virtual Resultado<std::unique_ptr<ProcesoJuego>> iniciar(const Arranque& arranque) = 0;
  // Ends everything of every game started here.
  virtual void terminar_todos() = 0;
  // Null when no process has that id.
  virtual std::unique_ptr<ProcesoAjeno> abrir(std::uint32_t pid) = 0;
};

Procesos& procesos_del_sistema();

std::uint32_t id_propio();
// The process that started `pid`, as the system reports it now; none when it has none or cannot be read.
std::optional<std::uint32_t> padre_de(std::uint32_t pid);
// Whether `pid` is `raiz` or was started by it or by one of its descendants (as the system reports parents now).
bool en_arbol_de(std::uint32_t pid, std::uint32_t raiz);
// The launcher's own executable; empty when the system cannot tell.
std::filesystem::path ejecutable_propio();

} // namespace vq::plataforma
