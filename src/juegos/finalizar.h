#pragma once
// The last step of an install: the plan's links are made and its executables get their executable
// bits, every path kept inside the game folder. Without it no installed game could start here.
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/resultado.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vq {

struct Enlace {
  std::string path;   // where the link goes, relative to the game folder
  std::string target; // what it points to, relative to the link's own folder
};

Hecho finalizar_instalacion(const std::filesystem::path& dest, const std::vector<Enlace>& enlaces,
                            const std::vector<std::string>& ejecutables);

void registrar_finalizar(TablaComandos& tabla);

} // namespace vq

template <> struct vq::Decodificar<vq::Enlace> { static vq::Resultado<vq::Enlace> de(const vq::Json& valor); };
