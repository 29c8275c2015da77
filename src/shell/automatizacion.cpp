/*
 * Builds what the web engine is started with: debugging switches are dropped from both the
 * program's arguments and the earlier engine switches, and the switches against background
 * throttling are added last.
 */
#include "shell/automatizacion.h"

#include <charconv>
#include <sstream>

namespace vq::shell {

bool abre_depuracion(std::string_view argumento) {
  if (!argumento.starts_with('-')) return false;
  argumento.remove_prefix(argumento.starts_with("--") ? 2 : 1);
  return argumento.starts_with("remote-debugging") || argumento.starts_with("remote-allow-origins");
}

Resultado<Motor> motor_de(const std::vector<std::string>& args, std::string_view banderas_previas,
                          bool con_automatizacion) {
  Motor m;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Index 0 is the program's own name, kept whatever it looks like.
    if (i > 0 && abre_depuracion(args[i])) continue;
    m.argumentos.push_back(args[i]);
    if (!con_automatizacion || args[i] != "--automation" || i + 1 >= args.size()) continue;
    const std::string_view valor = args[i + 1];
    int n = 0;
    const auto [fin, ec] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
    // The whole word must be a port: "9222x" leaves `fin` short of the end, and "70000" is out of
    // range.
    if (ec != std::errc() || fin != valor.data() + valor.size() || n < 1 || n > 65535)
      return fallo("puerto de automatización no válido: " + std::string(valor));
    m.puerto = n;
  }
  std::istringstream previas{std::string(banderas_previas)};
  for (std::string bandera; previas >> bandera;)
    if (!abre_depuracion(bandera)) m.banderas += bandera + " ";
  m.banderas += "--disable-background-timer-throttling --disable-renderer-backgrounding "
                "--disable-backgrounding-occluded-windows";
  // `puerto` stays empty unless the flag was accepted.
  return m;
}

} // namespace vq::shell
