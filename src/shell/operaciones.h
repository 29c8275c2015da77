#pragma once
// The framework operations the page may call ("plugin:..."), limited by the configured permissions.
#include "core/comandos.h"

#include <string>

namespace vq::shell {

class Shell;
class Ventana;

void operar(Shell& shell, Ventana& ventana, const std::string& nombre, const Json& args, Respondedor responder);

// True when the open-URL permission lets the page open this address.
bool direccion_abrible(const std::string& url, const std::string& correo_soporte);

} // namespace vq::shell
