/*
 * Lists the windows and monitors that can be shared and makes a small preview of one. The listing
 * filters the system's windows, marks those whose program lies in a known game folder and adds the
 * monitors after them. A preview starts a real capture whose receiver hands its first frame to the
 * waiting thread through a shared `Entrega`, then stops the capture and encodes that frame as
 * JPEG. The `tipo` and `id` of a listed source are the text the preview command reads back.
 */
#include "medios/compartir.h"

#include "core/cripto.h"
#include "core/texto.h"
#include "medios/pantalla.h"
#include "platform/procesos.h"
#include "platform/ventanas.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace vq {

namespace {

using plataforma::CuadroGrabado;
using plataforma::Fuentes;
using plataforma::VentanaSistema;

constexpr std::uint32_t kAltoVista = 180;
constexpr std::uint8_t kCalidadVista = 70;
constexpr auto kEsperaVista = std::chrono::seconds(3);
constexpr int kAnchoMinimo = 120;
constexpr int kAltoMinimo = 80;

// A window must have a title that is not blank and a known frame of at least 120 × 80.
// `fuente_de_ventana` reads both optionals without checking, so a window has to pass here first.
bool se_ofrece(const VentanaSistema& v, std::uint32_t pid_propio) {
  if (!v.visible || v.minimizada || v.auxiliar || es_propia(v, pid_propio)) return false;
  if (!v.titulo || recortar_espacios(*v.titulo).empty()) return false;
  return v.marco && v.marco->ancho >= kAnchoMinimo && v.marco->alto >= kAltoMinimo;
}

FuenteCompartir fuente_de_ventana(const VentanaSistema& v, const CarpetasJuegos& carpetas) {
  FuenteCompartir f{.tipo = "ventana",
                    .id = std::to_string(static_cast<std::int64_t>(v.id)),
                    .titulo = *v.titulo,
                    .proceso = {},
                    .juego = false,
                    .ancho = static_cast<std::uint32_t>(v.marco->ancho),
                    .alto = static_cast<std::uint32_t>(v.marco->alto)};
  // A pid of 0 means the owner is unknown. Without a program path the window is still offered,
  // with an empty `proceso` and not marked as a game.
  const auto programa = v.pid != 0 ? plataforma::ruta_proceso(v.pid) : std::nullopt;
  if (!programa) return f;
  f.proceso = programa->filename().string();
  f.juego = carpetas.leer([&](const CarpetasJuegos::Mapa& mapa) {
    for (const auto& [id, carpeta] : mapa)
      if (en_carpeta(*programa, carpeta)) return true;
    return false;
  });
  return f;
}

// The capture's first frame, handed to the preview that waits for it.
struct Entrega {
  std::mutex mutex;
  std::condition_variable cambio;
  std::optional<plataforma::Cuadro> cuadro;
  // Set once: with the frame, or without one when the capture ended first or its frame was unreadable.
  bool cerrada = false;

  // The first call wins. A capture that ends after delivering its frame calls this again without
  // one, and that must not wipe the frame.
  void cerrar(std::optional<plataforma::Cuadro> c = std::nullopt) {
    std::lock_guard b(mutex);
    if (cerrada) return;
    cuadro = std::move(c);
    cerrada = true;
    cambio.notify_all();
  }
};

// The frame packed; none when it is empty or its pixels do not hold its rows.
std::optional<plataforma::Cuadro> empaquetar(const CuadroGrabado& c) {
  if (c.ancho == 0 || c.alto == 0 || !plataforma::cubre(c)) return std::nullopt;
  std::vector<std::uint8_t> pixeles;
  const auto filas = plataforma::empaquetado(c, pixeles);
  // The rows may come back as a view of memory other than `pixeles`. They are copied then, because
  // the result must own its pixels after the capture's frame is gone.
  if (filas.data() != pixeles.data()) pixeles.assign(filas.begin(), filas.end());
  return plataforma::Cuadro{c.ancho, c.alto, std::move(pixeles)};
}

// Takes one frame and asks the capture to stop. Closing the delivery in the destructor too means
// that a receiver dropped without a frame wakes the waiting thread instead of leaving it to run
// out its time.
class ReceptorVista : public plataforma::ReceptorCuadros {
public:
  explicit ReceptorVista(std::shared_ptr<Entrega> entrega) : entrega_(std::move(entrega)) {}
  ~ReceptorVista() override { entrega_->cerrar(); }

  void al_cuadro(const CuadroGrabado& c, std::atomic<bool>& alto) override {
    // More frames may arrive before the capture obeys `alto`; they are ignored.
    if (enviado_) return;
    enviado_ = true;
    entrega_->cerrar(empaquetar(c));
    alto = true;
  }
  void al_cerrar(std::atomic<bool>&) override { entrega_->cerrar(); }

private:
  std::shared_ptr<Entrega> entrega_;
  bool enviado_ = false;
};

// Any `tipo` other than "monitor" is read as a window.
Resultado<plataforma::OrigenCaptura> origen_de(std::string_view tipo, std::string_view id) {
  if (tipo == "monitor") {
    const auto n = VQ_TRY(leer_monitor(id));
    // Cut to 32 bits it would name a monitor that exists: refused as the capture refuses one it does not list.
    if (n > UINT32_MAX) return fallo("no monitor " + std::to_string(n) + " on this display");
    return plataforma::OrigenCaptura{.tipo = plataforma::OrigenCaptura::Tipo::Monitor,
                                     .monitor = static_cast<std::uint32_t>(n)};
  }
  return plataforma::OrigenCaptura{.tipo = plataforma::OrigenCaptura::Tipo::Ventana,
                                   .ventana = VQ_TRY(leer_ventana(id))};
}

// One frame of the source as base64 JPEG text, at most 180 high; the capture is always stopped before it
// returns.
Resultado<std::string> vista_previa_fuente(Fuentes& fuentes, std::string_view tipo, std::string_view id) {
  const auto origen = VQ_TRY(origen_de(tipo, id));
  auto entrega = std::make_shared<Entrega>();
  // The receiver gets its own share of `entrega`, so a frame that comes after the wait has ended
  // still lands in a live object.
  auto captura =
      VQ_TRY(fuentes.grabar(origen, {.cursor = true}, [entrega] { return std::make_unique<ReceptorVista>(entrega); }));
  std::optional<plataforma::Cuadro> cuadro;
  {
    std::unique_lock b(entrega->mutex);
    // The condition covers a frame that arrived before the wait began. After 3 s without one,
    // `cuadro` stays empty and the preview fails below.
    entrega->cambio.wait_for(b, kEsperaVista, [&] { return entrega->cerrada; });
    // The lock ends with this block, before the capture is stopped: the receiver's closing takes
    // the same mutex.
    cuadro = std::move(entrega->cuadro);
  }
  (void)captura->detener();
  if (!cuadro) return fallo("Sin vista previa");
  const auto jpeg = VQ_TRY(codificar_cuadro(cuadro->pixeles, cuadro->ancho, cuadro->alto, kAltoVista, kCalidadVista));
  return a_base64(jpeg);
}

} // namespace

Json fuente_a_json(const FuenteCompartir& f) {
  return Json{{"tipo", f.tipo},   {"id", f.id},       {"titulo", f.titulo}, {"proceso", f.proceso},
              {"juego", f.juego}, {"ancho", f.ancho}, {"alto", f.alto}};
}

// Pid 0 is an unknown owner, so it does not match even when `pid_propio` is 0.
bool es_propia(const VentanaSistema& ventana, std::uint32_t pid_propio) {
  return ventana.pid != 0 && ventana.pid == pid_propio;
}

// Read as 64 bits so that `origen_de` can see a number too large for a monitor and refuse it.
Resultado<std::uint64_t> leer_monitor(std::string_view id) {
  auto n = leer_numero<std::uint64_t>(id);
  if (!n) return fallo("Monitor inválido");
  return *n;
}

// Signed, to match how `fuente_de_ventana` writes the id: one with the top bit set is listed as a
// negative number and must read back as the same window.
Resultado<plataforma::IdVentana> leer_ventana(std::string_view id) {
  auto n = leer_numero<std::int64_t>(id);
  if (!n) return fallo("Ventana inválida");
  return static_cast<plataforma::IdVentana>(*n);
}

// A failure to list either kind fails the whole call; there is no partial list.
Resultado<std::vector<FuenteCompartir>> listar_fuentes(Fuentes& fuentes, const CarpetasJuegos& carpetas,
                                                       std::uint32_t pid_propio) {
  const auto ventanas = VQ_TRY(fuentes.ventanas());
  std::vector<FuenteCompartir> lista;
  for (const auto& v : ventanas)
    if (se_ofrece(v, pid_propio)) lista.push_back(fuente_de_ventana(v, carpetas));
  const auto monitores = VQ_TRY(fuentes.monitores());
  for (std::size_t i = 0; i < monitores.size(); ++i) {
    // Monitors are numbered from 1 in the order the system gives them, so the first has id "1".
    const auto n = std::to_string(i + 1);
    const auto& area = monitores[i].area;
    lista.push_back({.tipo = "monitor",
                     .id = n,
                     .titulo = "Monitor " + n,
                     .proceso = monitores[i].nombre,
                     .juego = false,
                     .ancho = static_cast<std::uint32_t>(std::max(area.ancho, 0)),
                     .alto = static_cast<std::uint32_t>(std::max(area.alto, 0))});
  }
  return lista;
}

// Both commands hold `fuentes` by reference, so it must outlive the table. The preview is a
// blocking task because it can wait 3 s for its frame.
void registrar_fuentes_compartir(TablaComandos& t, Fuentes& fuentes) {
  t.agregar(solo_ventana_principal(
      comando("pantalla_fuentes", Modo::Ui, [&fuentes](CarpetasJuegos& carpetas) -> Resultado<Json> {
        const auto lista = VQ_TRY(listar_fuentes(fuentes, carpetas, plataforma::id_propio()));
        Json arreglo = Json::array();
        for (const auto& f : lista) arreglo.push_back(fuente_a_json(f));
        return arreglo;
      })));
  t.agregar(solo_ventana_principal(comando("pantalla_vista", Modo::TareaBloqueante, claves("tipo", "id"),
                                           [&fuentes](std::string tipo, std::string id) -> Resultado<std::string> {
                                             return vista_previa_fuente(fuentes, tipo, id);
                                           })));
}

} // namespace vq
