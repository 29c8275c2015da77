#pragma once
// What the launcher asks of the desktop: showing a folder in the user's file manager, opening a file
// with its usual program, revealing a file in its folder.
#include "core/resultado.h"

#include <filesystem>
#include <string>

namespace vq::plataforma {

// Opening goes through the desktop's opener (xdg-open), started apart: nothing of the launcher's reaches it.
// Folders and files wait a moment for its answer: a desktop with no program for the type (kind `SinPrograma`)
// says so at once, and one whose opener is still busy by then has started the program.
class Escritorio {
public:
  virtual ~Escritorio() = default;
  // Opens the folder in the file manager; the error is the system's text, or of kind `SinPrograma`.
  virtual Hecho abrir_carpeta(const std::filesystem::path& carpeta) = 0;
  // Opens the file with the program the desktop associates with its type; the same errors.
  virtual Hecho abrir_archivo(const std::filesystem::path& archivo) = 0;
  // Shows the file selected in its folder; the file must exist.
  virtual Hecho mostrar_archivo(const std::filesystem::path& archivo) = 0;
};

Escritorio& escritorio_del_sistema();

// Opens a web or mail address in the user's program for it, the same way, waiting for nothing.
Hecho abrir_direccion(const std::string& direccion);

} // namespace vq::plataforma
