#pragma once
// What the launcher asks of the desktop: showing a folder in the user's file manager, opening a file
// with its usual program, revealing a file in its folder.
#include "core/resultado.h"

#include <filesystem>

namespace vq::plataforma {

class Escritorio {
public:
  virtual ~Escritorio() = default;
  // Opens the folder without waiting for the file manager; the error is the system's text.
  virtual Hecho abrir_carpeta(const std::filesystem::path& carpeta) = 0;
  // Opens the file with the program the desktop associates with its type.
  virtual Hecho abrir_archivo(const std::filesystem::path& archivo) = 0;
  // Shows the file selected in its folder; the file must exist.
  virtual Hecho mostrar_archivo(const std::filesystem::path& archivo) = 0;
};

Escritorio& escritorio_del_sistema();

} // namespace vq::plataforma
