/*
 * Answers questions about the computer and the way the launcher runs. The helpers take the
 * environment reader or the file paths as arguments, and the commands at the end supply real ones.
 * A source that cannot be read leads to the next one, a fixed text or an empty result, not to an
 * error.
 */
#include "escritorio/sistema.h"

#include "core/archivos.h"
#include "core/texto.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace vq {

// The limit counts characters kept, not bytes, so a multi-byte character is never cut. Control
// characters are dropped without using it up: "a", a tab and "b" with a limit of 2 give "ab".
std::string limpiar_nombre_equipo(std::string_view texto, std::size_t limite) {
  std::string limpio;
  std::size_t guardados = 0;
  for (std::size_t i = 0; i < texto.size() && guardados < limite;) {
    auto c = caracter_en(texto, i);
    if (!(c.punto <= 0x1F || (c.punto >= 0x7F && c.punto <= 0x9F))) {
      limpio.append(texto.substr(i, c.largo));
      ++guardados;
    }
    i += c.largo;
  }
  return limpio;
}

std::string nombre_equipo(const LeerEntorno& entorno, const std::filesystem::path& archivo_hostname) {
  std::optional<std::string> nombre;
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    auto v = entorno(variable);
    if (v && es_utf8(*v)) {
      nombre = v;
      break;
    }
  }
  if (!nombre) {
    auto archivo = leer_archivo(archivo_hostname);
    if (archivo && es_utf8(*archivo)) nombre = *archivo;
  }
  if (!nombre) {
    // Most desktops export neither variable; the kernel always knows the name.
    char buf[256] = {};
    // One byte less than the buffer is offered, so the last zero stays and ends the string even if
    // the name is cut.
    if (::gethostname(buf, sizeof buf - 1) == 0) nombre = std::string(buf);
  }
  // Trimming comes before the limit, so surrounding spaces do not count towards the 60.
  return limpiar_nombre_equipo(recortar_espacios(nombre.value_or("")), 60);
}

std::optional<std::uint64_t> espacio_libre(const std::filesystem::path& ruta) {
  std::filesystem::path actual = ruta;
  // A folder not made yet is measured by its nearest existing ancestor: for "/a/b/c" with only
  // "/a" present, the answer is that of "/a". A relative path with no existing part runs out of
  // parents and gives no value.
  while (!actual.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(actual, ec)) {
      struct statvfs datos {};
      if (::statvfs(actual.c_str(), &datos) != 0) return std::nullopt;
      // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize; widening
      // first keeps the product in 64 bits.
      return static_cast<std::uint64_t>(datos.f_bavail) * datos.f_frsize;
    }
    auto padre = actual.parent_path();
    if (padre == actual) break;
    actual = padre;
  }
  return std::nullopt;
}

std::string version_sistema(const std::filesystem::path& os_release) {
  auto contenido = leer_archivo(os_release);
  if (!contenido) return "Linux";
  std::string nombre, version;
  std::size_t i = 0;
  while (i < contenido->size()) {
    auto fin = contenido->find('\n', i);
    std::string linea = contenido->substr(i, fin == std::string::npos ? std::string::npos : fin - i);
    // Moved on before the line is examined, so skipping one without "=" cannot repeat it.
    i = fin == std::string::npos ? contenido->size() : fin + 1;
    auto igual = linea.find('=');
    if (igual == std::string::npos) continue;
    std::string clave = linea.substr(0, igual), valor = linea.substr(igual + 1);
    // Quotes are removed only as a matching pair; the length test keeps a lone quote from counting
    // as both ends.
    if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') && valor.back() == valor.front())
      valor = valor.substr(1, valor.size() - 2);
    if (clave == "PRETTY_NAME") nombre = valor;
  }
  nombre = limpiar_nombre_equipo(recortar_espacios(nombre), 120);
  return nombre.empty() ? "Linux" : nombre;
}

// An unset variable compares unequal, and so does any text other than exactly "1", such as "true".
bool variable_es_uno(const LeerEntorno& entorno, const char* nombre) { return entorno(nombre) == "1"; }

void registrar_sistema(TablaComandos& t, LeerEntorno entorno, std::filesystem::path programa) {
  t.agregar(comando("nombre_equipo", Modo::Ui, [] { return nombre_equipo(entorno_del_proceso, "/etc/hostname"); }));
  t.agregar(comando("espacio_libre", Modo::Ui, claves("ruta"), [](const std::string& ruta) -> Json {
    auto libre = espacio_libre(ruta);
    // Null tells the page the space is unknown, which differs from a full disk's 0.
    return libre ? Json(*libre) : Json(nullptr);
  }));
  t.agregar(comando("version_windows", Modo::Ui, [] { return version_sistema("/etc/os-release"); }));
  t.agregar(comando("sistema_actual", Modo::Ui, [] { return std::string("linux-x64"); }));
  t.agregar(comando("linux_es_appimage", Modo::Ui, [entorno = std::move(entorno), programa = std::move(programa)] {
    return !imagen_propia(entorno, programa).empty();
  }));
  t.agregar(comando("actualizar_solo", Modo::Ui,
                    [] { return variable_es_uno(entorno_del_proceso, "VELQUORA_ACTUALIZAR_SOLO"); }));
}

} // namespace vq
