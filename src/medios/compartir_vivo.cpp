#include "medios/compartir_vivo.h"

#include "core/hilos.h"
#include "core/registro_lista.h"
#include "core/ritmo.h"
#include "medios/compartir.h"
#include "platform/procesos.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

namespace vq {

using namespace std::chrono_literals;
using plataforma::CapturaEnCurso;
using plataforma::CuadroGrabado;

Resultado<Pedido> Decodificar<Pedido>::de(const Json& v) {
  static constexpr std::array<const char*, 4> kCampos = {"tipo", "id", "altoMax", "fps"};
  auto objeto = VQ_TRY(registro_como_objeto(v, kCampos, kCampos.size(), "Pedido"));
  Pedido p;
  return LectorRegistro(objeto, "Pedido")
      .campo("tipo", p.tipo)
      .campo("id", p.id)
      .campo("altoMax", p.altoMax)
      .campo("fps", p.fps)
      .terminar(std::move(p));
}

void PerfilCompartir::escribir(std::uint32_t alto, std::uint32_t f) {
  altoMax.store(std::clamp<std::uint32_t>(alto, 360, 1080));
  fps.store(std::clamp<std::uint32_t>(f, 5, 60));
  calidad.store(alto < 720 ? 74 : alto < 1080 ? 78 : 80);
  intervalo.store(intervalo_cuadros(fps.load()).count());
}

std::chrono::microseconds intervalo_cuadros(std::uint32_t fps) {
  if (fps < 2) return 1s;
  return std::chrono::microseconds(1'000'000 / fps);
}

bool Ritmo::pasa(std::chrono::steady_clock::time_point ahora, std::uint32_t fps) {
  const auto t = std::chrono::duration_cast<std::chrono::microseconds>(ahora.time_since_epoch()).count();
  if (t < proximo_) return false;
  proximo_ = proximo_cuadro(proximo_, t, intervalo_cuadros(fps).count());
  return true;
}

CodificarCuadro PiezasCompartir::codificar_por_defecto() { return codificar_cuadro; }

std::function<Resultado<std::thread>(std::function<void()>)> PiezasCompartir::hilo_por_defecto() {
  return [](std::function<void()> trabajo) { return hilo_nuevo(std::move(trabajo)); };
}

void TransmisionesVivas::sumar() {
  std::lock_guard b(m_);
  ++vivas_;
}

void TransmisionesVivas::restar() {
  std::lock_guard b(m_);
  --vivas_;
  cambio_.notify_all();
}

bool TransmisionesVivas::esperar(std::chrono::milliseconds limite) {
  std::unique_lock b(m_);
  return cambio_.wait_for(b, limite, [&] { return vivas_ == 0; });
}

namespace {

struct MensajeCuadro {
  std::vector<std::uint8_t> pixeles;
  std::uint32_t numero = 0;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::int64_t tiempo = 0;
};

// The frames between the capture's handler and the workers: two at most, so a slow encoder lowers the rate
// instead of building a backlog. Each frame goes to exactly one worker.
class ColaCuadros {
public:
  enum class Entrega { Puesto, Llena, SinReceptores };

  Entrega intentar(MensajeCuadro m) {
    std::lock_guard b(m_);
    if (sin_receptores_) return Entrega::SinReceptores;
    if (cola_.size() >= kCapacidad) return Entrega::Llena;
    cola_.push_back(std::move(m));
    hay_.notify_one();
    return Entrega::Puesto;
  }

  // The next frame; none once the handler is gone and nothing waits, or as soon as `detener` is raised.
  std::optional<MensajeCuadro> tomar(const std::atomic<bool>& detener) {
    std::unique_lock b(m_);
    hay_.wait(b, [&] { return !cola_.empty() || sin_emisor_ || detener.load(); });
    if (cola_.empty()) return std::nullopt;
    auto m = std::move(cola_.front());
    cola_.pop_front();
    return m;
  }

  // For the workers to look at `detener` again.
  void despertar() {
    std::lock_guard b(m_);
    hay_.notify_all();
  }

  void cerrar_emisor() {
    std::lock_guard b(m_);
    sin_emisor_ = true;
    hay_.notify_all();
  }

  void cerrar_receptores() {
    std::lock_guard b(m_);
    sin_receptores_ = true;
    cola_.clear();
  }

private:
  static constexpr std::size_t kCapacidad = 2;
  std::mutex m_;
  std::condition_variable hay_;
  std::deque<MensajeCuadro> cola_;
  bool sin_emisor_ = false;
  bool sin_receptores_ = false;
};

// What the capture's handler shares with the workers and the commands. The capture itself is not in it: the
// handler lives on the capture's thread and must never be the one to let the capture go.
struct Comun {
  std::atomic<bool> detener{false};
  PerfilCompartir perfil;
  ColaCuadros cola;
  Comun(std::uint32_t alto, std::uint32_t fps) : perfil(alto, fps) {}
};

// `compartir_al_cuadro`: paces, packs and numbers the frames, and hands them over without ever waiting.
class ReceptorCompartir : public plataforma::ReceptorCuadros {
public:
  ReceptorCompartir(std::shared_ptr<Comun> comun,
                    std::function<std::chrono::steady_clock::time_point(std::int64_t)> reloj, std::uint32_t contador)
      : comun_(std::move(comun)), reloj_(std::move(reloj)), contador_(contador) {}
  // The capture is over: the workers drain what waits and leave.
  ~ReceptorCompartir() override { comun_->cola.cerrar_emisor(); }

  void al_cuadro(const CuadroGrabado& cuadro, std::atomic<bool>& alto) override {
    if (comun_->detener.load()) {
      alto.store(true);
      return;
    }
    // Before any pixel work, so frames above the rate cost only this comparison; the capture paces its reads by
    // the same rule, this holds for any capture and across a profile change.
    if (!ritmo_.pasa(reloj_(cuadro.tiempo), comun_->perfil.fps.load())) return;
    // Pixels that do not cover the frame cannot be read: the capture ends, and the share with it.
    if (!plataforma::cubre(cuadro)) {
      alto.store(true);
      return;
    }
    const auto empaquetado = plataforma::empaquetado(cuadro, buffer_);
    MensajeCuadro m{{empaquetado.begin(), empaquetado.end()}, ++contador_, cuadro.ancho, cuadro.alto, cuadro.tiempo};
    // A full queue drops the frame with its number used.
    if (comun_->cola.intentar(std::move(m)) == ColaCuadros::Entrega::SinReceptores) alto.store(true);
  }

  void al_cerrar(std::atomic<bool>& alto) override { alto.store(true); }

private:
  std::shared_ptr<Comun> comun_;
  std::function<std::chrono::steady_clock::time_point(std::int64_t)> reloj_;
  std::uint32_t contador_;
  Ritmo ritmo_;
  std::vector<std::uint8_t> buffer_;
};

std::vector<std::uint8_t> mensaje_pagina(std::uint32_t numero, std::string_view jpeg) {
  std::vector<std::uint8_t> m(4 + jpeg.size());
  for (int i = 0; i < 4; ++i) m[i] = static_cast<std::uint8_t>(numero >> (8 * i));
  std::memcpy(m.data() + 4, jpeg.data(), jpeg.size());
  return m;
}

} // namespace

constexpr std::uint32_t kTrabajadores = 2;

// One share from its start until its last worker has sent the end and let the capture go.
class Transmision {
public:
  Transmision(std::shared_ptr<Comun> comun, std::shared_ptr<EmisorBytes> emisor, const PiezasCompartir& piezas,
              std::shared_ptr<TransmisionesVivas> vivas)
      : comun_(std::move(comun)), emisor_(std::move(emisor)), codificar_(piezas.codificar), enviado_(piezas.enviado),
        vivas_(std::move(vivas)) {
    if (vivas_) vivas_->sumar();
  }
  ~Transmision() { acabar(); }

  Comun& comun() { return *comun_; }

  void adoptar(std::unique_ptr<CapturaEnCurso> captura) {
    std::lock_guard b(m_captura_);
    captura_ = std::move(captura);
  }

  // Stop flag, workers woken, capture halted: nothing waits for one more frame.
  void parar() {
    comun_->detener.store(true);
    comun_->cola.despertar();
    std::lock_guard b(m_captura_);
    if (captura_) captura_->parar();
  }

  // Joins the capture's thread; the capture has been told to stop or has ended by now.
  void soltar_captura() {
    std::unique_ptr<CapturaEnCurso> captura;
    {
      std::lock_guard b(m_captura_);
      captura = std::move(captura_);
    }
    if (captura) (void)captura->detener();
  }

  // `trabajador_jpeg`.
  void trabajar() {
    while (auto m = comun_->cola.tomar(comun_->detener)) {
      if (comun_->detener.load()) break;
      auto jpeg = codificar_(m->pixeles, m->ancho, m->alto, comun_->perfil.altoMax.load(),
                             static_cast<std::uint8_t>(comun_->perfil.calidad.load()));
      if (!jpeg) continue;
      auto enviado = emisor_->enviar(mensaje_pagina(m->numero, *jpeg));
      if (enviado) {
        if (enviado_) enviado_(m->numero, m->tiempo);
        continue;
      }
      // The page is behind: this frame is lost, the share goes on.
      if (enviado.error().clase == Clase::Espera) continue;
      parar();
      break;
    }
    salir(1);
  }

  // `n` workers are done, or never started; the last one out sends the end and lets the capture go.
  void salir(std::uint32_t n) {
    if (vivos_.fetch_sub(n) != n) return;
    comun_->cola.cerrar_receptores();
    if (!sin_empezar_) (void)emisor_->enviar({});
    // The capture may still be ending (told to stop, not yet gone): make sure and wait for it here, off the
    // commands' thread whenever a worker started.
    parar();
    soltar_captura();
    acabar();
  }

  // The share failed to start: it stops, and its page hears that from the answer, not from an end.
  void no_empezo() {
    sin_empezar_ = true;
    parar();
  }

  // No thread of this share is left but the one returning from here.
  void acabar() {
    if (!acabada_.exchange(true) && vivas_) vivas_->restar();
  }

private:
  std::shared_ptr<Comun> comun_;
  std::shared_ptr<EmisorBytes> emisor_;
  CodificarCuadro codificar_;
  std::function<void(std::uint32_t, std::int64_t)> enviado_;
  std::shared_ptr<TransmisionesVivas> vivas_;
  std::atomic<std::uint32_t> vivos_{kTrabajadores};
  std::atomic<bool> sin_empezar_{false};
  std::atomic<bool> acabada_{false};
  std::mutex m_captura_;
  std::unique_ptr<CapturaEnCurso> captura_;
};

PerfilCompartir& SesionCompartir::perfil() const { return transmision_->comun().perfil; }
void SesionCompartir::parar() const { transmision_->parar(); }

namespace {

struct Fuente {
  plataforma::OrigenCaptura origen;
  std::string titulo;
};

constexpr const char* kVentanaCerrada = "Esa ventana ya no está abierta";

Resultado<Fuente> resolver_ventana(plataforma::Fuentes& fuentes, plataforma::IdVentana id) {
  auto v = fuentes.ventana(id);
  // Minimised windows pass: their share starts as they are restored. So do the launcher's own, asked for by id.
  if (!v || (!v->visible && !v->minimizada) || v->auxiliar) return fallo(kVentanaCerrada);
  return Fuente{{plataforma::OrigenCaptura::Tipo::Ventana, id, 0}, v->titulo.value_or("")};
}

Resultado<Fuente> resolver_fuente(plataforma::Fuentes& fuentes, const CarpetasJuegos* carpetas, const Pedido& p) {
  if (p.tipo == "juego") {
    const CarpetasJuegos ninguna;
    auto lista = VQ_TRY(listar_fuentes(fuentes, carpetas ? *carpetas : ninguna, plataforma::id_propio()));
    auto juego = std::ranges::find_if(lista, [](const FuenteCompartir& f) { return f.juego; });
    if (juego == lista.end()) return fallo("No hay ningún juego abierto desde Velquora (o está minimizado).");
    return resolver_ventana(fuentes, VQ_TRY(leer_ventana(juego->id)));
  }
  if (p.tipo == "monitor") {
    const auto numero = VQ_TRY(leer_monitor(p.id.value_or("1")));
    auto monitores = fuentes.monitores();
    if (numero == 0 || !monitores || numero > monitores->size()) return fallo("No se encontró ese monitor");
    return Fuente{{plataforma::OrigenCaptura::Tipo::Monitor, 0, static_cast<std::uint32_t>(numero)},
                  "Monitor " + std::to_string(numero)};
  }
  if (!p.id) return fallo("Falta la ventana");
  return resolver_ventana(fuentes, VQ_TRY(leer_ventana(*p.id)));
}

} // namespace

Resultado<std::pair<std::string, SesionCompartir>> iniciar_captura_fuente(
    plataforma::Fuentes& fuentes, const CarpetasJuegos* carpetas, const Pedido& pedido,
    std::shared_ptr<EmisorBytes> emisor, const PiezasCompartir& piezas, std::shared_ptr<TransmisionesVivas> vivas) {
  auto fuente = VQ_TRY(resolver_fuente(fuentes, carpetas, pedido));
  auto comun = std::make_shared<Comun>(pedido.altoMax, pedido.fps);
  auto transmision = std::make_shared<Transmision>(comun, std::move(emisor), piezas, std::move(vivas));

  // The capture reads no sooner than the profile lets a frame through, so frames above the rate cost no pixel
  // work at all; a profile change reaches it at the next frame. The JPEG takes the colour alone.
  plataforma::OpcionesCaptura opciones{.cursor = true,
                                       .solo_color = true,
                                       .intervalo_vivo =
                                           std::shared_ptr<const std::atomic<std::int64_t>>(comun,
                                                                                            &comun->perfil.intervalo)};
  auto captura = fuentes.grabar(fuente.origen, opciones, [comun, reloj = piezas.reloj, n = piezas.contador_inicial] {
    return std::unique_ptr<plataforma::ReceptorCuadros>(std::make_unique<ReceptorCompartir>(comun, reloj, n));
  });
  if (!captura)
    return fallo(captura.error().clase,
                 (fuente.origen.tipo == plataforma::OrigenCaptura::Tipo::Monitor ? "No se pudo capturar la pantalla: "
                                                                                 : "No se pudo capturar la ventana: ") +
                     captura.error().texto);
  transmision->adoptar(std::move(*captura));

  // The last worker out ends the share; no one waits for them but the launcher as it quits.
  for (std::uint32_t i = 0; i < kTrabajadores; ++i) {
    auto hilo = piezas.crear_hilo([transmision, i] {
      const std::string nombre = "pantalla-jpeg-" + std::to_string(i);
      pthread_setname_np(pthread_self(), nombre.c_str());
      transmision->trabajar();
    });
    if (!hilo) {
      // Nothing may go on streaming the screen with no share recorded to stop it. A worker that started
      // cleans up; only when none did is it done here.
      transmision->no_empezo();
      transmision->salir(kTrabajadores - i);
      return std::unexpected(hilo.error());
    }
    hilo->detach();
  }
  return std::pair{std::move(fuente.titulo), SesionCompartir(std::move(transmision))};
}

void terminar_compartir(Compartir& compartir, std::chrono::milliseconds limite) {
  std::optional<SesionCompartir> sesion;
  {
    std::lock_guard b(compartir.mutex);
    sesion = std::exchange(compartir.sesion, std::nullopt);
  }
  if (sesion) sesion->parar();
  sesion.reset();
  (void)compartir.vivas->esperar(limite);
}

namespace {

void parar_la_anterior(Compartir& compartir) {
  std::optional<SesionCompartir> anterior;
  {
    std::lock_guard b(compartir.mutex);
    anterior = std::exchange(compartir.sesion, std::nullopt);
  }
  if (anterior) anterior->parar();
}

} // namespace

void registrar_compartir_vivo(TablaComandos& tabla, plataforma::Fuentes& fuentes, PiezasCompartir piezas) {
  tabla.agregar(solo_ventana_principal(
      comando("pantalla_iniciar", Modo::Ui, claves("pedido", "canal"),
              [&fuentes, piezas = std::move(piezas)](const Llamada& llamada, const Pedido& pedido,
                                                     const CanalPagina& canal, Aplicacion& app,
                                                     Compartir& compartir) -> Resultado<std::string> {
                // Only the page that opened a channel may stream into it: any other is refused like a
                // malformed one.
                auto emisor = llamada.canales ? llamada.canales->tomar(canal.id) : nullptr;
                if (!emisor)
                  return fallo(texto_args_invalidos("canal", llamada.nombre,
                                                    "no channel `" + canal.id + "` is open on the calling page"));
                parar_la_anterior(compartir);
                auto iniciada = VQ_TRY(iniciar_captura_fuente(fuentes, app.estado<CarpetasJuegos>(), pedido,
                                                              std::move(emisor), piezas, compartir.vivas));
                std::lock_guard b(compartir.mutex);
                compartir.sesion.emplace(std::move(iniciada.second));
                return std::move(iniciada.first);
              })));

  tabla.agregar(solo_ventana_principal(comando("pantalla_perfil", Modo::Ui, claves("altoMax", "fps"),
                                               [](std::uint32_t alto, std::uint32_t fps, Compartir& compartir) {
                                                 std::lock_guard b(compartir.mutex);
                                                 if (compartir.sesion) compartir.sesion->perfil().escribir(alto, fps);
                                               })));

  tabla.agregar(solo_ventana_principal(
      comando("pantalla_detener", Modo::Ui, [](Compartir& compartir) { parar_la_anterior(compartir); })));
}

} // namespace vq
