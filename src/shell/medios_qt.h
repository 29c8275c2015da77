#pragma once
// What the media area needs of the shell: the desktop's clipboard. Used on the UI thread only.
#include "medios/servicios.h"

namespace vq::shell {

class MediosQt : public ServiciosMedios {
public:
  Hecho poner_en_portapapeles(const std::vector<FormaPortapapeles>& formas) override;
};

} // namespace vq::shell
