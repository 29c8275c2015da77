#pragma once
// Reaching a folder below another one name by name, never following a link on the way, so nothing a
// game folder or an archive holds can lead a write outside it.
#include "core/descriptor.h"
#include "core/resultado.h"

#include <span>
#include <string>

namespace vq {

enum class Crear : bool { no, si };

// Opens the folder reached from the open folder `raiz` through `carpetas`, one name at a time; with
// Crear::si the missing ones are made. A link or a file on the way is an error of kind Sistema.
Resultado<Descriptor> abrir_debajo(int raiz, std::span<const std::string> carpetas, Crear crear);

} // namespace vq
