#include "actualizacion/imagen.h"

#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "core/sha256.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

class ReceptorImagen : public ReceptorHttp {
public:
  ReceptorImagen(int fd, const Artefacto& a, const AvisosImagen& avisos) : fd_(fd), artefacto_(a), avisos_(avisos) {}

  bool al_responder(const CabeceraHttp& c) override {
    if (c.estado != 200) {
      error_ = Error{Clase::Http,
                     "la descarga de la actualización respondió " + std::to_string(c.estado) + " " +
                         std::string(frase_estado(c.estado)),
                     static_cast<int>(c.estado)};
      return false;
    }
    avisos_.empieza(artefacto_.tamano);
    return true;
  }

  bool al_recibir(std::string_view trozo) override {
    if (trozo.size() > artefacto_.tamano - recibidos_) {
      error_ = Error{Clase::Integridad, "la actualización bajada es más grande que la anunciada en el manifiesto"};
      return false;
    }
    if (auto e = escribir_todo(fd_, trozo); !e) {
      error_ = e.error();
      return false;
    }
    hash_.agregar(trozo.data(), trozo.size());
    recibidos_ += trozo.size();
    avisos_.avanza(trozo.size());
    return true;
  }

  bool seguir() override { return true; }

  std::optional<Error> error_;
  std::uint64_t recibidos_ = 0;
  Sha256 hash_;

private:
  int fd_;
  const Artefacto& artefacto_;
  const AvisosImagen& avisos_;
};

// Removes the temporary file unless it was renamed into place.
struct Temporal {
  std::string ruta;
  bool colocado = false;
  ~Temporal() {
    if (!colocado && !ruta.empty()) ::unlink(ruta.c_str());
  }
};

} // namespace

Hecho colocar_imagen(ClienteHttp& cliente, const Artefacto& artefacto, const std::filesystem::path& imagen,
                     const AvisosImagen& avisos) {
  // Beside the old image, so the final rename stays on one file system and is atomic.
  Temporal temporal{(imagen.parent_path() / ("." + imagen.filename().string() + ".nueva-XXXXXX")).string()};
  Descriptor fd(::mkostemp(temporal.ruta.data(), O_CLOEXEC));
  if (!fd.valido()) {
    int e = errno;
    temporal.ruta.clear();
    return fallo(Clase::Sistema,
                 "no se puede escribir junto al launcher (" + imagen.parent_path().string() + "): " + texto_error_so(e),
                 e);
  }
  ReceptorImagen receptor(fd.get(), artefacto, avisos);
  auto r = cliente.obtener(PedidoHttp{.url = artefacto.url}, receptor);
  if (receptor.error_) return std::unexpected(*receptor.error_);
  if (r.fin != FinHttp::Completa && r.fin != FinHttp::Corta)
    return fallo("no se pudo bajar la actualización: " + r.error);
  if (receptor.recibidos_ != artefacto.tamano)
    return fallo(Clase::Integridad, "la actualización bajada no tiene el tamaño del manifiesto");
  if (receptor.hash_.terminar_hex() != artefacto.sha256)
    return fallo(Clase::Integridad, "la actualización bajada no coincide con el manifiesto (SHA-256)");
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0) return fallo_so(errno);
  VQ_TRY(fd.cerrar());
  VQ_TRY(reemplazar(temporal.ruta, imagen));
  temporal.colocado = true;
  avisos.termina();
  return {};
}

} // namespace vq
