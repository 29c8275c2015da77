#pragma once
// What a path from outside may name. Manifests, archives, link targets and saves folders all come from
// the page or the platform; every one of them is split into names here, by one set of rules, before
// any of those names reaches the file system.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Ends the name of the file a game file is written to before it takes the file's place.
inline constexpr std::string_view kSufijoTemporal = ".velquora-tmp";
// Begins the suffix of a link made beside its place before it is renamed over it.
inline constexpr std::string_view kInfijoEnlace = ".velquora-enlace-";

// "/" or "\\": either separates names in a path from outside.
constexpr bool es_separador(char c) { return c == '/' || c == '\\'; }

// What a ".." does in a relative path.
enum class SubidasEnRuta {
  no,           // refused anywhere
  dentro,       // takes back the name before it; refused when there is none
  al_principio, // only before the first name (a link's way out of its own folder), counted
};

struct NombresRelativos {
  std::vector<std::string> nombres; // empty and "." names left out
  std::size_t subidas = 0;          // leading ".." (SubidasEnRuta::al_principio)
  bool punto_inicial = false;       // the first name was "."
};

// A relative path split at "/" and "\". Refused (none): a NUL byte, a leading separator or drive letter
// and colon (absolute, share and device forms), and a ".." the rule does not allow.
std::optional<NombresRelativos> nombres_relativos(std::string_view ruta, SubidasEnRuta subidas);

enum class Rechazo { relativa, nulo, subida };

// One of the system's absolute paths, split at "/", empty and "." names left out.
std::expected<std::vector<std::string>, Rechazo> nombres_absolutos(std::string_view ruta);

// A name the launcher gives its own temporaries beside a game file: a game file so named would be
// taken for one (and removed), or written through by another entry's temporary.
bool es_nombre_temporal(std::string_view nombre);

} // namespace vq
