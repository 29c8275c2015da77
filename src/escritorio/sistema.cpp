#include "escritorio/sistema.h"

#include "core/archivos.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace vq {

namespace {

// One UTF-8 scalar at `i`: its code point and length; invalid bytes count as one U+FFFD.
std::pair<char32_t, std::size_t> siguiente_caracter(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t largo = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (largo == 0 || i + largo > s.size()) return {0xFFFD, 1};
  char32_t c = largo == 1 ? b : b & (0x7F >> largo);
  for (std::size_t k = 1; k < largo; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 2) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, largo};
}

bool es_espacio_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string recortar_espacios(std::string_view s) {
  std::size_t inicio = 0, fin = 0, i = 0;
  bool visto = false;
  while (i < s.size()) {
    auto [c, largo] = siguiente_caracter(s, i);
    if (!es_espacio_unicode(c)) {
      if (!visto) inicio = i;
      visto = true;
      fin = i + largo;
    }
    i += largo;
  }
  return visto ? std::string(s.substr(inicio, fin - inicio)) : std::string();
}

bool es_utf8_valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto [c, largo] = siguiente_caracter(s, i);
    if (c == 0xFFFD && largo == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += largo;
  }
  return true;
}

} // namespace

std::string limpiar_nombre_equipo(std::string_view texto, std::size_t limite) {
  std::string limpio;
  std::size_t guardados = 0;
  for (std::size_t i = 0; i < texto.size() && guardados < limite;) {
    auto [c, largo] = siguiente_caracter(texto, i);
    if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) {
      limpio.append(texto.substr(i, largo));
      ++guardados;
    }
    i += largo;
  }
  return limpio;
}

std::string nombre_equipo(const LeerEntorno& entorno, const std::filesystem::path& archivo_hostname) {
  std::optional<std::string> nombre;
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    auto v = entorno(variable);
    if (v && es_utf8_valido(*v)) {
      nombre = v;
      break;
    }
  }
  if (!nombre) {
    auto archivo = leer_archivo(archivo_hostname);
    if (archivo && es_utf8_valido(*archivo)) nombre = *archivo;
  }
  if (!nombre) {
    // Most desktops export neither variable; the kernel always knows the name.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0) nombre = std::string(buf);
  }
  return limpiar_nombre_equipo(recortar_espacios(nombre.value_or("")), 60);
}

std::optional<std::uint64_t> espacio_libre(const std::filesystem::path& ruta) {
  std::filesystem::path actual = ruta;
  while (!actual.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(actual, ec)) {
      struct statvfs datos {};
      if (::statvfs(actual.c_str(), &datos) != 0) return std::nullopt;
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
    i = fin == std::string::npos ? contenido->size() : fin + 1;
    auto igual = linea.find('=');
    if (igual == std::string::npos) continue;
    std::string clave = linea.substr(0, igual), valor = linea.substr(igual + 1);
    if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') && valor.back() == valor.front())
      valor = valor.substr(1, valor.size() - 2);
    if (clave == "PRETTY_NAME") nombre = valor;
  }
  nombre = limpiar_nombre_equipo(recortar_espacios(nombre), 120);
  return nombre.empty() ? "Linux" : nombre;
}

bool variable_es_uno(const LeerEntorno& entorno, const char* nombre) { return entorno(nombre) == "1"; }

void registrar_sistema(TablaComandos& t) {
  t.agregar(comando("nombre_equipo", Modo::Ui, [] { return nombre_equipo(entorno_del_proceso, "/etc/hostname"); }));
  t.agregar(comando("espacio_libre", Modo::Ui, claves("ruta"),
                    [](const std::string& ruta) -> Json {
                      auto libre = espacio_libre(ruta);
                      return libre ? Json(*libre) : Json(nullptr);
                    }));
  t.agregar(comando("version_windows", Modo::Ui, [] { return version_sistema("/etc/os-release"); }));
  t.agregar(comando("sistema_actual", Modo::Ui, [] { return std::string("linux-x64"); }));
  t.agregar(comando("linux_es_appimage", Modo::Ui, [] {
    auto v = entorno_del_proceso("APPIMAGE");
    return v.has_value() && !v->empty();
  }));
  t.agregar(comando("actualizar_solo", Modo::Ui,
                    [] { return variable_es_uno(entorno_del_proceso, "VELQUORA_ACTUALIZAR_SOLO"); }));
}

} // namespace vq
