#include "escritorio/autoarranque.h"

#include "core/archivos.h"

namespace vq {

std::string citar_exec(const std::string& a) {
  std::string s = "\"";
  for (char c : a) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') s += '\\';
    s += c;
  }
  s += '"';
  // The key-file layer unescapes backslashes once more, and a literal % must be doubled.
  std::string salida;
  for (char c : s) {
    if (c == '\\') salida += "\\\\";
    else if (c == '%') salida += "%%";
    else salida += c;
  }
  return salida;
}

std::filesystem::path programa_en_path(const std::filesystem::path& ejecutable) {
  const auto carpeta = ejecutable.parent_path();
  if (carpeta.parent_path().filename() != "lib") return ejecutable;
  const auto enlace = carpeta.parent_path().parent_path() / "bin" / carpeta.filename();
  std::error_code ec;
  if (!std::filesystem::is_symlink(enlace, ec)) return ejecutable;
  // The link must lead to this very program: a namesake on the PATH would start something else at log-on.
  if (!std::filesystem::equivalent(enlace, ejecutable, ec) || ec) return ejecutable;
  return enlace;
}

Autoarranque autoarranque_propio(std::filesystem::path archivo, std::string nombre, std::string ejecutable,
                                 const LeerEntorno& entorno, const std::filesystem::path& programa) {
  auto imagen = imagen_propia(entorno, programa);
  auto arranca = imagen.empty() ? programa_en_path(ejecutable).string() : imagen.string();
  return Autoarranque{std::move(archivo), std::move(arranca), std::move(nombre)};
}

std::string Autoarranque::entrada() const {
  return "[Desktop Entry]\nType=Application\nName=" + nombre + "\nExec=" + citar_exec(programa) +
         " --minimizado\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool Autoarranque::activo() const {
  std::error_code ec;
  return archivo.is_absolute() && std::filesystem::exists(archivo, ec);
}

// A relative entry means the autostart folder could not be resolved; it must not land in the
// working folder.
Hecho Autoarranque::activar() const {
  if (!archivo.is_absolute()) return fallo("unknown path");
  std::error_code ec;
  std::filesystem::create_directories(archivo.parent_path(), ec);
  if (ec) return fallo(ec.message());
  return escribir_atomico(archivo, entrada(), 0644);
}

Hecho Autoarranque::desactivar() const {
  if (!archivo.is_absolute()) return fallo("unknown path");
  std::error_code ec;
  std::filesystem::remove(archivo, ec);
  if (ec) return fallo(ec.message());
  return {};
}

} // namespace vq
