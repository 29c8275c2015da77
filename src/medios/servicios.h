#pragma once
// What the media area needs from the windowing shell. The shell hands one implementation over at start;
// every call is made on the UI thread.
#include "core/resultado.h"

#include <string>
#include <vector>

namespace vq {

// One form of the clipboard's content: its MIME type and its bytes.
struct FormaPortapapeles {
  std::string tipo;
  std::string datos;
};

class ServiciosMedios {
public:
  virtual ~ServiciosMedios() = default;
  // Replaces the clipboard's content with these forms, all at once. Fails with "El portapapeles está
  // ocupado: probá de nuevo" when the launcher could not take the clipboard.
  virtual Hecho poner_en_portapapeles(const std::vector<FormaPortapapeles>& formas) = 0;
};

} // namespace vq
