/*
 * Splits an absolute address into its parts, recognises loopback hosts and builds file addresses.
 * analizar_url cuts the text at "://" and then at the first "/", "?" or "#"; what lies between is
 * split into host and port, and the rest is kept untouched. es_loopback compares with lower-case
 * names without brackets, the form in which analizar_url leaves the host.
 */
#include "core/url.h"

#include "core/texto.h"

#include <algorithm>
#include <cctype>

namespace vq {

std::optional<Url> analizar_url(const std::string& texto) {
  auto dos_puntos = texto.find("://");
  if (dos_puntos == std::string::npos || dos_puntos == 0) return std::nullopt;
  Url u;
  u.esquema = minusculas(texto.substr(0, dos_puntos));
  if (!std::all_of(u.esquema.begin(), u.esquema.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return std::nullopt;
  auto inicio = dos_puntos + 3;
  auto fin = texto.find_first_of("/?#", inicio);
  std::string autoridad = texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
  u.resto = fin == std::string::npos ? "" : texto.substr(fin);
  // An "@" here would mean user info, which is refused; one in the path or query is already in
  // `resto` and does no harm to the parse.
  if (autoridad.empty() || autoridad.find('@') != std::string::npos) return std::nullopt;

  std::string puerto;
  // A bracketed IPv6 host has colons of its own, so the port is looked for only after the "]":
  // "[::1]:80" gives host "::1" and port 80.
  if (autoridad[0] == '[') {
    auto cierre = autoridad.find(']');
    if (cierre == std::string::npos) return std::nullopt;
    u.anfitrion = autoridad.substr(1, cierre - 1);
    auto tras = autoridad.substr(cierre + 1);
    if (!tras.empty()) {
      if (tras[0] != ':') return std::nullopt;
      puerto = tras.substr(1);
    }
  } else {
    auto dp = autoridad.rfind(':');
    u.anfitrion = autoridad.substr(0, dp);
    if (dp != std::string::npos) puerto = autoridad.substr(dp + 1);
  }
  if (u.anfitrion.empty()) return std::nullopt;
  u.anfitrion = minusculas(u.anfitrion);
  // "host:" with nothing after the colon is accepted as having no port. No default is filled in
  // for the scheme.
  if (!puerto.empty()) {
    // At most five digits, so stoul cannot overflow; 70000 gets through here and is refused by the
    // range test below.
    if (puerto.size() > 5 || !std::all_of(puerto.begin(), puerto.end(), ::isdigit)) return std::nullopt;
    unsigned n = std::stoul(puerto);
    if (n > 65535) return std::nullopt;
    u.puerto = n;
  }
  return u;
}

bool es_loopback(const std::string& anfitrion) {
  if (anfitrion == "localhost" || anfitrion == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad
  if (anfitrion.rfind("127.", 0) != 0) return false;
  int puntos = 0;
  for (char c : anfitrion) {
    if (c == '.') ++puntos;
    else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // Three dots are required, so the short form "127.1" is not taken as loopback.
  return puntos == 3;
}

// Decided byte by byte in ASCII: the locale's idea of a letter would let an accented byte through.
std::string url_de_archivo(std::string_view ruta) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : ruta) {
    bool sin_cambio = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (sin_cambio) {
      url.push_back(static_cast<char>(c));
    } else {
      // Works on bytes, not characters: "ñ" in UTF-8 is C3 B1 and becomes "%C3%B1".
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

} // namespace vq
