#include "tabla.h"

#include "sistema.h"

namespace vq {

TablaComandos tabla_de_comandos() {
  TablaComandos t;
  registrar_sistema(t);
  return t;
}

} // namespace vq
