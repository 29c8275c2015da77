#pragma once
// Starting another program: the one way the launcher does it (file openers, the file manager's bus call,
// the new version after an update, each game's supervisor).
#include "core/resultado.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vq::plataforma {

struct Programa {
  // The first one names the program: a path, or with `buscar_en_path` a bare name looked up in PATH as a
  // shell would. Each one reaches the program whole.
  std::vector<std::string> argumentos = {};
  bool buscar_en_path = false;
  // A session of its own: the launcher's terminal and process group no longer reach it.
  bool sesion_propia = false;
  // The whole environment, "NAME=value"; none keeps the launcher's. Either way, never the address of the
  // launcher's web engine's debugging endpoint.
  std::optional<std::vector<std::string>> entorno = {};
  // Descriptors it keeps, under the same numbers. No other descriptor of the launcher reaches the program.
  std::vector<int> heredados = {};
  // Our child, which the caller must reap with `esperar_hijo`. Otherwise it is nobody's child of ours
  // (the system reaps it), so a program nobody waits for never lingers as a zombie.
  bool esperado = false;
  // The program as a file already open, run from that descriptor instead of the first argument's path,
  // so the file checked is the file run; the first argument is then only its name. The descriptor stays
  // open in the program, since a script's interpreter reads it through /dev/fd.
  int abierto = -1;
  // Its working folder; empty keeps the launcher's.
  std::filesystem::path carpeta = {};
  // With them, it reads nothing (its input is /dev/null) and its output and error output go onto these
  // descriptors, -1 sending one to /dev/null. Without them it shares the launcher's three.
  struct Flujos {
    int salida = -1;
    int errores = -1;
  };
  std::optional<Flujos> flujos = {};
  // Killed when the launcher's thread that started it ends (with the launcher, too). Only with `esperado`,
  // since otherwise its parent is gone at once.
  bool muere_con_nosotros = false;
};

// Returns once the program runs (its exec succeeded): its process id, or the system's error
// (`Clase::Sistema` with the errno), ENOENT for a program that is not there.
Resultado<pid_t> iniciar_aparte(const Programa& programa);

// Blocks until a child started with `esperado` ends: its exit status, or minus the signal that ended it;
// none when waiting failed.
std::optional<int> esperar_hijo(pid_t pid);

} // namespace vq::plataforma
