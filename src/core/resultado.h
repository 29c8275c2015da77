#pragma once
// Failures travel as values: an error text the page shows unchanged, with the kind of failure that
// code decides on.
#include <cerrno>
#include <cstring>
#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vq {

enum class Clase {
  General,
  Sistema,    // an operating-system call failed; `codigo` holds its errno
  Http,       // a server's answer status ended the work; `codigo` holds it
  Integridad, // content arrived, but its length or digest is not the expected one
  Ilegible,   // a file is there but cannot be read as text
  Ausente,    // the system service the work needs is not there at all
  Espera,     // the system service is there but gave no answer: locked, refused by the user, or out of time
  // The page's own choices hang on these.
  NoEsInstalacion, // the folder named is not one the launcher installed
  UrlVencida,      // the storage refused a signed download address: it has expired
  SinBuild,        // the update service has no build of the launcher for this platform
  Cancelado,       // the user stopped the work; the page ends it quietly
  SinPrograma,     // nothing on this computer opens the file: the page offers its folder instead
  CarpetaAjena,    // a folder or program someone else could change: nothing is installed or run from it
  // The bridge's own refusals, before any command body runs.
  NoEncontrado, // no command by that name
  NoPermitido,  // a window service this window is not allowed to use
  SinCuerpo,    // a raw body offered where none can be taken
  Cerrando,     // work that would occupy the launcher, refused because it is quitting to restart
  Interno,      // a command body threw
};

// The kind as the page receives it; the page's contract lists the same names.
inline constexpr std::array<std::string_view, 18> kNombresClase = {
    "general",       "sistema",           "http",         "integridad", "ilegible",  "ausente",
    "espera",        "no_es_instalacion", "url_vencida",  "sin_build",  "cancelado", "sin_programa",
    "carpeta_ajena", "no_encontrado",     "no_permitido", "sin_cuerpo", "cerrando",  "interno",
};
static_assert(kNombresClase.size() == static_cast<std::size_t>(Clase::Interno) + 1, "one name per kind");

constexpr std::string_view nombre_clase(Clase c) { return kNombresClase[static_cast<std::size_t>(c)]; }

struct Error {
  Clase clase = Clase::General;
  std::string texto;
  int codigo = 0;
};

template <class T> using Resultado = std::expected<T, Error>;
using Hecho = Resultado<void>;

inline std::unexpected<Error> fallo(std::string texto) {
  return std::unexpected(Error{Clase::General, std::move(texto)});
}
inline std::unexpected<Error> fallo(Clase clase, std::string texto, int codigo = 0) {
  return std::unexpected(Error{clase, std::move(texto), codigo});
}

// An operating-system failure as the page sees it: "{message} (os error {code})".
inline std::string texto_error_so(int codigo) {
  return std::string(std::strerror(codigo)) + " (os error " + std::to_string(codigo) + ")";
}
inline std::string texto_errno() { return texto_error_so(errno); }

inline Error error_so(int codigo) { return {Clase::Sistema, texto_error_so(codigo), codigo}; }
inline std::unexpected<Error> fallo_so(int codigo) { return std::unexpected(error_so(codigo)); }

namespace detalle {
template <class R> decltype(auto) valor_de(R&& r) {
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) return *std::forward<R>(r);
}
} // namespace detalle

} // namespace vq

// Yields the value of a `Resultado` (nothing for `Hecho`), or returns its error unchanged from the
// enclosing function, which must itself return a `Resultado`. A named result is copied, a temporary moved.
#define VQ_TRY(expr)                                                                                                   \
  __extension__({                                                                                                      \
    auto&& vq_try_resultado_ = (expr);                                                                                 \
    if (!vq_try_resultado_)                                                                                            \
      return ::std::unexpected(::std::forward<decltype(vq_try_resultado_)>(vq_try_resultado_).error());                \
    ::vq::detalle::valor_de(::std::forward<decltype(vq_try_resultado_)>(vq_try_resultado_));                           \
  })
