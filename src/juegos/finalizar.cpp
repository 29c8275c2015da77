/*
 * Makes a plan's links and gives its executables their execute bits, working from one open
 * descriptor of the game folder. finalizar_instalacion checks and opens the folder, then hands
 * that descriptor to the helpers, which split each manifest path into names, open the parent
 * folder below it and act on the last name there. Links come first, then executables; the first
 * failure ends the run and leaves the earlier changes in place.
 */
#include "juegos/finalizar.h"

#include "core/descriptor.h"
#include "juegos/debajo.h"
#include "juegos/gestion.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

using Componentes = std::vector<std::string>;

// The link's target, checked to stay inside the game folder when read from the link's own folder.
// ".." may only lead the target: after a name it could climb out through another link.
std::optional<std::string> destino_de_enlace(const Componentes& enlace, std::string_view target) {
  // The link's own path must hold at least one name, since size() - 1 is unsigned. A link
  // "bin/lib/a" lies two folders deep, so "../../x" is accepted and "../../../x" is refused. A
  // target made of ".." alone has no names and is refused too.
  auto r = nombres_relativos(target, SubidasEnRuta::al_principio);
  if (!r || r->nombres.empty() || r->subidas > enlace.size() - 1) return std::nullopt;
  // The text is rebuilt from the parsed names, so what gets written is what was checked. There is
  // at least one name here, so pop_back removes its trailing slash.
  std::string texto;
  for (std::size_t i = 0; i < r->subidas; ++i) texto += "../";
  for (const auto& n : r->nombres) texto += n + "/";
  texto.pop_back();
  return texto;
}

std::string error_en(std::string_view ruta, const std::string& error) {
  return "No se pudo terminar la instalación en " + std::string(ruta) + ": " + error;
}

Hecho hacer_enlace(int raiz, const Enlace& enlace) {
  auto nombres = VQ_TRY(nombres_de_manifiesto(enlace.path));
  auto destino = destino_de_enlace(nombres, enlace.target);
  if (!destino) return fallo("Enlace inválido en el manifiesto: " + enlace.path + " -> " + enlace.target);
  auto carpeta = abrir_debajo(raiz, std::span(nombres).first(nombres.size() - 1), Crear::si);
  if (!carpeta) return fallo(error_en(enlace.path, carpeta.error().texto));
  // Made beside its place and renamed over it, so an earlier link or file is replaced in one step.
  const std::string& nombre = nombres.back();
  // The process id keeps two processes from sharing a temporary. One left under the same name is
  // unlinked first, because symlinkat fails when the name exists.
  std::string temporal = nombre + std::string(kInfijoEnlace) + std::to_string(::getpid());
  ::unlinkat(carpeta->get(), temporal.c_str(), 0);
  if (::symlinkat(destino->c_str(), carpeta->get(), temporal.c_str()) != 0)
    return fallo(error_en(enlace.path, texto_errno()));
  if (::renameat(carpeta->get(), temporal.c_str(), carpeta->get(), nombre.c_str()) != 0) {
    // The error text is taken before the cleanup, which may overwrite errno.
    auto error = texto_errno();
    ::unlinkat(carpeta->get(), temporal.c_str(), 0);
    return fallo(error_en(enlace.path, error));
  }
  return {};
}

// Adds an executable bit wherever there is a read bit (0644 -> 0755). A link is not followed.
Hecho hacer_ejecutable(int raiz, const std::string& ruta) {
  auto nombres = VQ_TRY(nombres_de_manifiesto(ruta));
  auto carpeta = abrir_debajo(raiz, std::span(nombres).first(nombres.size() - 1), Crear::no);
  if (!carpeta) return fallo(error_en(ruta, carpeta.error().texto));
  // O_NOFOLLOW makes a link in the last place fail with ELOOP, which counts as done below.
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
  Descriptor archivo(::openat(carpeta->get(), nombres.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!archivo.valido()) return errno == ELOOP ? Hecho{} : fallo(error_en(ruta, texto_errno()));
  struct stat st {};
  if (::fstat(archivo.get(), &st) != 0) return fallo(error_en(ruta, texto_errno()));
  if (!S_ISREG(st.st_mode)) return {};
  mode_t modo = st.st_mode & 07777;
  // Each read bit shifted right by two lands on the execute bit of the same class: 0640 gives 0440
  // >> 2 = 0110, hence 0750. Working on the descriptor changes the very file that fstat examined.
  if (::fchmod(archivo.get(), modo | ((modo & 0444) >> 2)) != 0) return fallo(error_en(ruta, texto_errno()));
  return {};
}

} // namespace

Hecho finalizar_instalacion(const std::filesystem::path& dest, const std::vector<Enlace>& enlaces,
                            const std::vector<std::string>& ejecutables) {
  VQ_TRY(es_instalacion(dest.string()));
  Descriptor raiz(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!raiz.valido()) return fallo(error_en(dest.string(), texto_errno()));
  for (const auto& e : enlaces) VQ_TRY(hacer_enlace(raiz.get(), e));
  for (const auto& ruta : ejecutables) VQ_TRY(hacer_ejecutable(raiz.get(), ruta));
  return {};
}

void registrar_finalizar(TablaComandos& tabla) {
  tabla.agregar(
      ocupando(comando("finalizar_instalacion", Modo::TareaBloqueante, claves("dest", "enlaces", "ejecutables"),
                       [](const std::string& dest, const std::vector<Enlace>& enlaces,
                          const std::vector<std::string>& ejecutables) {
                         return finalizar_instalacion(dest, enlaces, ejecutables);
                       })));
}

} // namespace vq

vq::Resultado<vq::Enlace> vq::Decodificar<vq::Enlace>::de(const vq::Json& valor) {
  if (valor.is_array()) {
    if (valor.size() < 2)
      return fallo("invalid length " + std::to_string(valor.size()) + ", expected struct Enlace with 2 elements");
    if (valor.size() > 2)
      return fallo("invalid length " + std::to_string(valor.size()) + ", expected fewer elements in array");
    // The two-element list is turned into the object form and decoded again, so both forms go
    // through the same field checks.
    return de(Json{{"path", valor[0]}, {"target", valor[1]}});
  }
  Enlace e;
  return LectorRegistro(valor, "Enlace").campo("path", e.path).campo("target", e.target).terminar(std::move(e));
}
