#pragma once
// What the launcher asks of the desktop: showing a folder in the user's file manager.
#include "core/resultado.h"

#include <filesystem>

namespace vq::plataforma {

class Escritorio {
public:
  virtual ~Escritorio() = default;
  // Opens the folder without waiting for the file manager; the error is the system's text.
  virtual Hecho abrir_carpeta(const std::filesystem::path& carpeta) = 0;
};

Escritorio& escritorio_del_sistema();

} // namespace vq::plataforma
