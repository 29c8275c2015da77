#pragma once
#include <optional>
#include <string>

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

} // namespace vq
