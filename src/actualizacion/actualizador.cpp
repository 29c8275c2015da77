/*
 * Keeps the last manifest found and carries an update from check to install. `buscar` fetches and
 * reads the manifest, then stores it with the key that read it; `instalar` works from that stored
 * pair, so it fails until a check has found something. A mutex guards the pair and an atomic flag
 * admits one install at a time.
 */
#include "actualizacion/actualizador.h"

#include "core/texto.h"

namespace vq {

namespace {

constexpr std::size_t kMaximoManifiesto = 1 << 20;

class ReceptorTexto : public ReceptorHttp {
public:
  bool al_responder(const CabeceraHttp& c) override {
    estado = c.estado;
    // Only a 200 lets the body in; the status is kept so that `buscar` can tell the other answers
    // apart.
    return c.estado == 200;
  }
  bool al_recibir(std::string_view trozo) override {
    // `cuerpo` never grows past the limit, so the subtraction cannot wrap. A body of exactly
    // 1048576 bytes is accepted; a piece that would exceed that is dropped whole.
    if (trozo.size() > kMaximoManifiesto - cuerpo.size()) {
      grande = true;
      return false;
    }
    cuerpo.append(trozo);
    return true;
  }
  bool seguir() override { return true; }

  long estado = 0;
  bool grande = false;
  std::string cuerpo;
};

std::string reemplazar_todo(std::string texto, std::string_view marca, std::string_view valor) {
  // The search resumes after the inserted value, so a value that contains the mark is not expanded
  // again and the loop ends.
  for (auto i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + valor.size()))
    texto.replace(i, marca.size(), valor);
  return texto;
}

} // namespace

std::string direccion_manifiesto(const Configuracion& c, std::string_view objetivo) {
  auto ruta = reemplazar_todo(reemplazar_todo(c.ruta_actualizaciones, "{{target}}", objetivo), "{{arch}}", "x86_64");
  // Trailing slashes are dropped from the base and none is added back, so the configured path has
  // to bring its own leading slash.
  auto base = c.servicios.actualizaciones;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + ruta;
}

Resultado<std::optional<Manifiesto>> Actualizador::buscar(const Configuracion& c) {
  auto clave_texto = clave_actualizaciones_vigente(c);
  // The key is read before any request, so a launcher without a usable one fails here and contacts
  // no service.
  auto clave = VQ_TRY(leer_clave_firma(clave_texto));
  auto url = direccion_manifiesto(c, kObjetivoLinux);
  if (!direccion_permitida(url)) return fallo("la dirección de actualizaciones no es segura: " + url);
  ReceptorTexto receptor;
  auto r = cliente_.obtener(PedidoHttp{.url = url}, receptor);
  // An update service that answers per target says "nothing newer" with no content.
  if (receptor.estado == 204) return std::optional<Manifiesto>{};
  if (receptor.estado == 404)
    return fallo(Clase::SinBuild, "target " + std::string(kObjetivoLinux) + " not found on the update service", 404);
  // `estado` is still 0 when no response arrived; that case falls through to the `r.fin` check.
  // Status and size are tested first so that a transfer the receiver itself stopped gets its
  // specific error.
  if (receptor.estado != 0 && receptor.estado != 200)
    return fallo(Clase::Http,
                 "el servicio de actualizaciones respondió " + std::to_string(receptor.estado) + " " +
                     std::string(frase_estado(receptor.estado)),
                 static_cast<int>(receptor.estado));
  if (receptor.grande) return fallo(Clase::Integridad, "el manifiesto de actualización es demasiado grande");
  if (r.fin != FinHttp::Completa) return fallo("no se pudo leer el manifiesto de actualización: " + r.error);
  auto m = VQ_TRY(leer_manifiesto(clave_texto, receptor.cuerpo, c.version, kObjetivoLinux));
  // The lock is taken only now, so it is not held during the network request.
  std::lock_guard b(mutex_);
  hallado_ = m;
  clave_ = clave;
  return m;
}

Hecho Actualizador::instalar(const AvisosImagen& avisos) {
  auto imagen = entorno_.imagen();
  if (imagen.empty()) return fallo("este launcher no se instaló como AppImage: bajá la versión nueva del sitio");
  std::optional<Manifiesto> m;
  ClaveFirma clave;
  {
    // Copies are taken under the lock, so a check that runs during the download cannot change the
    // package or key being installed.
    std::lock_guard b(mutex_);
    m = hallado_;
    clave = clave_;
  }
  if (!m) return fallo("no hay una actualización para instalar");
  if (entorno_.ocupado())
    return fallo("Cerrá los juegos abiertos y esperá a que terminen las instalaciones y las subidas para actualizar.");
  // `exchange` returns the previous value: a second caller sees true and leaves with the flag
  // still set for the first. `Fin` is built only after this point, because otherwise the refused
  // call would clear the other's flag.
  if (instalando_.exchange(true)) return fallo("la actualización ya se está instalando");
  struct Fin {
    std::atomic<bool>& bandera;
    ~Fin() { bandera = false; }
  } fin{instalando_};
  VQ_TRY(colocar_imagen(cliente_, m->paquete, clave, imagen, avisos));
  // The new image is in place: it is what starts next time, even when it cannot start now.
  if (entorno_.ocupado()) return fallo(kTextoVersionParaLaProxima);
  return entorno_.relevar(imagen);
}

} // namespace vq
