/*
 * Downloads a launcher image into a temporary file beside the current one, verifies it and renames
 * it into place. ReceptorImagen writes and hashes each piece as it arrives, so a signature over
 * the digest needs no second read of the file. `colocar_imagen` then checks size and signature,
 * sets the mode, syncs, closes and renames, in that order; a failure at any of these steps leaves
 * the old image where it was.
 */
#include "actualizacion/imagen.h"

#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/es.h"

#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

class ReceptorImagen : public ReceptorHttp {
public:
  ReceptorImagen(int fd, const AvisosImagen& avisos) : fd_(fd), avisos_(avisos) {}

  bool al_responder(const CabeceraHttp& c) override {
    if (c.estado != 200) {
      error_ = Error{Clase::Http,
                     "la descarga de la actualización respondió " + std::to_string(c.estado) + " " +
                         std::string(frase_estado(c.estado)),
                     static_cast<int>(c.estado)};
      return false;
    }
    anunciado_ = c.largo;
    // Zero stands for an unannounced length, so a listener cannot take it as a real total.
    avisos_.empieza(c.largo.value_or(0));
    return true;
  }

  bool al_recibir(std::string_view trozo) override {
    // `recibidos_` never passes `*anunciado_`, so the subtraction cannot wrap. With 100 announced
    // and 90 received, a piece of 11 exceeds the remaining 10 and is refused before it is written.
    if (anunciado_ && trozo.size() > *anunciado_ - recibidos_) {
      error_ = Error{Clase::Integridad, "la actualización bajada es más grande que la anunciada"};
      return false;
    }
    if (auto e = escribir_todo(fd_, trozo); !e) {
      error_ = e.error();
      return false;
    }
    // Hashed only after the write succeeded, so digest and count cover the same bytes as the file.
    digesto_.agregar(trozo);
    recibidos_ += trozo.size();
    avisos_.avanza(trozo.size());
    return true;
  }

  bool seguir() override { return true; }

  std::optional<Error> error_;
  std::uint64_t recibidos_ = 0;
  std::optional<std::uint64_t> anunciado_;
  Blake2b512 digesto_;

private:
  int fd_;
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

// The whole file, only for signatures over the package itself rather than its digest.
Hecho verificar_archivo(int fd, std::uint64_t largo, const ClaveFirma& clave, const FirmaPaquete& firma,
                        const std::string& digesto) {
  // An empty file takes this path as well because `mmap` fails for length 0; its content is then
  // the empty view.
  if (firma.sobre_digesto || largo == 0) return verificar_paquete(clave, firma, digesto, {});
  void* mapa = ::mmap(nullptr, largo, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapa == MAP_FAILED) return fallo_so(errno);
  auto r = verificar_paquete(clave, firma, digesto, std::string_view(static_cast<const char*>(mapa), largo));
  ::munmap(mapa, largo);
  return r;
}

} // namespace

Hecho colocar_imagen(ClienteHttp& cliente, const Paquete& paquete, const ClaveFirma& clave,
                     const std::filesystem::path& imagen, const AvisosImagen& avisos) {
  // Beside the old image, so the final rename stays on one file system and is atomic.
  Temporal temporal{(imagen.parent_path() / ("." + imagen.filename().string() + ".nueva-XXXXXX")).string()};
  // `mkostemp` replaces the X's inside `temporal.ruta`, so from here on it holds the real name to
  // rename or remove. The file is created readable and writable by its owner only, not executable.
  Descriptor fd(::mkostemp(temporal.ruta.data(), O_CLOEXEC));
  if (!fd.valido()) {
    // `errno` is saved before other calls can change it, and the path is cleared so that the
    // destructor does not try to remove a file that was not created.
    int e = errno;
    temporal.ruta.clear();
    return fallo(Clase::Sistema,
                 "no se puede escribir junto al launcher (" + imagen.parent_path().string() + "): " + texto_error_so(e),
                 e);
  }
  ReceptorImagen receptor(fd.get(), avisos);
  auto r = cliente.obtener(PedidoHttp{.url = paquete.url}, receptor);
  // The receiver's own error comes first because it says why the transfer was stopped.
  if (receptor.error_) return std::unexpected(*receptor.error_);
  // `Corta` goes on to the checks below: a size mismatch if a length was announced, and otherwise
  // the signature decides.
  if (r.fin != FinHttp::Completa && r.fin != FinHttp::Corta)
    return fallo("no se pudo bajar la actualización: " + r.error);
  if (receptor.anunciado_ && receptor.recibidos_ != *receptor.anunciado_)
    return fallo(Clase::Integridad, "la actualización bajada no tiene el tamaño anunciado");
  VQ_TRY(verificar_archivo(fd.get(), receptor.recibidos_, clave, paquete.firma, receptor.digesto_.terminar()));
  // The execute bit is set only after verification, and the sync precedes the rename so that the
  // final name does not point to data still waiting to be written.
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0) return fallo_so(errno);
  VQ_TRY(fd.cerrar());
  VQ_TRY(reemplazar(temporal.ruta, imagen));
  temporal.colocado = true;
  avisos.termina();
  return {};
}

} // namespace vq
