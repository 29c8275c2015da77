#include "juegos/finalizar.h"

#include "core/descriptor.h"
#include "juegos/debajo.h"
#include "juegos/gestion.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

using Componentes = std::vector<std::string>;

// A manifest path as names below the game folder, checked by the manifest path rule.
Resultado<Componentes> componentes_de(std::string_view ruta) {
  auto relativa = VQ_TRY(join_manifest_path({}, ruta));
  Componentes nombres;
  for (const auto& nombre : relativa) nombres.push_back(nombre.string());
  return nombres;
}

// The link's target, checked to stay inside the game folder when read from the link's own folder.
// ".." may only lead the target: after a name it could climb out through another link.
std::optional<std::string> destino_de_enlace(const Componentes& enlace, std::string_view target) {
  if (target.empty() || target.starts_with('/') || target.starts_with('\\') ||
      (target.size() >= 2 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':'))
    return std::nullopt;
  std::size_t subidas_posibles = enlace.size() - 1;
  bool bajando = false;
  std::string texto;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i <= target.size(); ++i) {
    if (i < target.size() && target[i] != '/' && target[i] != '\\') continue;
    auto nombre = target.substr(inicio, i - inicio);
    inicio = i + 1;
    if (nombre.empty() || nombre == ".") continue;
    if (nombre == "..") {
      if (bajando || subidas_posibles == 0) return std::nullopt;
      --subidas_posibles;
    } else {
      bajando = true;
    }
    texto += (texto.empty() ? "" : "/") + std::string(nombre);
  }
  if (texto.empty()) return std::nullopt;
  return texto;
}

std::string error_en(std::string_view ruta, const std::string& error) {
  return "No se pudo terminar la instalación en " + std::string(ruta) + ": " + error;
}

Hecho hacer_enlace(int raiz, const Enlace& enlace) {
  auto nombres = VQ_TRY(componentes_de(enlace.path));
  auto destino = destino_de_enlace(nombres, enlace.target);
  if (!destino) return fallo("Enlace inválido en el manifiesto: " + enlace.path + " -> " + enlace.target);
  auto carpeta = abrir_debajo(raiz, std::span(nombres).first(nombres.size() - 1), Crear::si);
  if (!carpeta) return fallo(error_en(enlace.path, carpeta.error().texto));
  // Made beside its place and renamed over it, so an earlier link or file is replaced in one step.
  const std::string& nombre = nombres.back();
  std::string temporal = nombre + ".velquora-enlace-" + std::to_string(::getpid());
  ::unlinkat(carpeta->get(), temporal.c_str(), 0);
  if (::symlinkat(destino->c_str(), carpeta->get(), temporal.c_str()) != 0)
    return fallo(error_en(enlace.path, texto_errno()));
  if (::renameat(carpeta->get(), temporal.c_str(), carpeta->get(), nombre.c_str()) != 0) {
    auto error = texto_errno();
    ::unlinkat(carpeta->get(), temporal.c_str(), 0);
    return fallo(error_en(enlace.path, error));
  }
  return {};
}

// Adds an executable bit wherever there is a read bit (0644 -> 0755). A link is not followed.
Hecho hacer_ejecutable(int raiz, const std::string& ruta) {
  auto nombres = VQ_TRY(componentes_de(ruta));
  auto carpeta = abrir_debajo(raiz, std::span(nombres).first(nombres.size() - 1), Crear::no);
  if (!carpeta) return fallo(error_en(ruta, carpeta.error().texto));
  Descriptor archivo(::openat(carpeta->get(), nombres.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!archivo.valido()) return errno == ELOOP ? Hecho{} : fallo(error_en(ruta, texto_errno()));
  struct stat st {};
  if (::fstat(archivo.get(), &st) != 0) return fallo(error_en(ruta, texto_errno()));
  if (!S_ISREG(st.st_mode)) return {};
  mode_t modo = st.st_mode & 07777;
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
    return de(Json{{"path", valor[0]}, {"target", valor[1]}});
  }
  Enlace e;
  return LectorRegistro(valor, "Enlace").campo("path", e.path).campo("target", e.target).terminar(std::move(e));
}
