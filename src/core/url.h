#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vq {

struct Url {
  std::string esquema;   // lower case
  std::string anfitrion; // lower case, IPv6 without brackets
  std::optional<unsigned> puerto;
  std::string resto; // path, query and fragment as given
};

// Absolute hierarchical addresses only ("scheme://host[:port][/...]"); no user info.
std::optional<Url> analizar_url(const std::string& texto);
bool es_loopback(const std::string& anfitrion);

// "file://" and the path, every byte but the ASCII letters and digits, "-._~" and "/" written as %XX: a
// path in UTF-8 becomes its percent-encoded UTF-8, as file managers read it.
std::string url_de_archivo(std::string_view ruta);

} // namespace vq
