#include "medios/grabador.h"

#include "core/hilos.h"
#include "medios/marca.h"
#include "medios/registro.h"
#include "medios/tramos.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace vq {

namespace {

constexpr std::int64_t unidades_por_segundo = 10'000'000;
// The sound may trail the frames by this much before silence is put in its place (25 ms).
constexpr std::uint64_t retraso_audio = 1200;
// How long the sound may stay behind that before the silence goes in (0.5 s). The sound server
// delivers late under load; silence put in at once would be followed by the late sound, which then runs
// ahead and is cut, so real sound would turn into silence.
constexpr std::int64_t espera_silencio = unidades_por_segundo / 2;
constexpr std::size_t tramos_guardados = 7;

// The Unix milliseconds a capture id was made at; none for a name of any other shape than the ids the launcher
// makes: decimal milliseconds, "-" and eight lower-case hexadecimal digits.
std::optional<std::uint64_t> ms_de_id(std::string_view id) {
  const auto guion = id.find('-');
  if (guion == std::string_view::npos || id.size() - guion - 1 != 8) return std::nullopt;
  for (char c : id.substr(guion + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  std::uint64_t ms = 0;
  auto [resto, error] = std::from_chars(id.data(), id.data() + guion, ms);
  if (guion == 0 || error != std::errc() || resto != id.data() + guion) return std::nullopt;
  return ms;
}

} // namespace

std::string nombre_tramo(std::uint32_t numero) {
  char nombre[32];
  std::snprintf(nombre, sizeof nombre, "tramo-%05u.mp4", numero);
  return nombre;
}

bool es_archivo_del_buffer(std::string_view nombre) {
  constexpr std::string_view antes = "tramo-", despues = ".mp4", unido = ".mp4.unido";
  if (nombre.ends_with(unido)) return ms_de_id(nombre.substr(0, nombre.size() - unido.size())).has_value();
  if (!nombre.starts_with(antes) || !nombre.ends_with(despues)) return false;
  const auto numero = nombre.substr(antes.size(), nombre.size() - antes.size() - despues.size());
  return numero.size() >= 5 && std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; });
}

PasoAudio paso_audio(std::int64_t tiempo, std::int64_t origen, std::uint64_t enviadas, std::uint64_t n, bool entero) {
  // The difference of two signed times always fits unsigned once the later is known to be the larger.
  const std::uint64_t d = tiempo > origen ? static_cast<std::uint64_t>(tiempo) - static_cast<std::uint64_t>(origen) : 0;
  const std::uint64_t u = unidades_por_segundo;
  const std::uint64_t esperadas = d / u * muestras_por_segundo + d % u * muestras_por_segundo / u;
  PasoAudio paso;
  if (!entero && enviadas + n > esperadas) paso.quitar = std::min(n, enviadas + n - esperadas);
  const std::uint64_t resto = n - paso.quitar;
  if (esperadas >= retraso_audio && enviadas + resto < esperadas - retraso_audio)
    paso.silencio = esperadas - retraso_audio - enviadas - resto;
  return paso;
}

std::size_t quitar_clips_sin_terminar(const std::filesystem::path& raiz, std::uint64_t antes_de_ms) {
  namespace fs = std::filesystem;
  constexpr std::string_view final_parcial = ".mp4.parcial";
  std::size_t quitados = 0;
  std::error_code ec;
  for (fs::directory_iterator juegos(raiz, ec), fin; !ec && juegos != fin; juegos.increment(ec)) {
    if (!fs::is_directory(juegos->symlink_status()) || !es_id_juego(juegos->path().filename().string())) continue;
    // A work file is known by its name in any game folder, one that has no capture yet too (a first save cut
    // short); the root may be a folder of the user's own, whose other files never look like one.
    std::error_code ec_juego;
    for (fs::directory_iterator archivos(juegos->path(), ec_juego); !ec_juego && archivos != fin;
         archivos.increment(ec_juego)) {
      if (!fs::is_regular_file(archivos->symlink_status())) continue;
      const auto nombre = archivos->path().filename().string();
      const std::string_view n = nombre;
      if (!n.ends_with(final_parcial)) continue;
      const auto ms = ms_de_id(n.substr(0, n.size() - final_parcial.size()));
      if (!ms || *ms >= antes_de_ms) continue;
      // A finished recording that could not be made a capture stays: it may be the only copy.
      if (medios::duracion_mp4(archivos->path())) continue;
      std::error_code ec_quitar;
      if (fs::remove(archivos->path(), ec_quitar)) ++quitados;
    }
  }
  return quitados;
}

std::optional<ImagenJpeg> miniatura_cuadro(const CuadroGrabado& c) {
  if (c.ancho == 0 || c.alto == 0 || !plataforma::cubre(c)) return std::nullopt;
  std::vector<std::uint8_t> juntos;
  const auto datos = plataforma::empaquetado(c, juntos);
  auto jpeg = codificar_jpeg(datos, c.ancho, c.alto, true, 480, 82);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

// The next segment's encoder, made on a thread of its own that may outlive the recorder: it owns this.
struct Grabador::Preparacion {
  std::filesystem::path ruta;
  std::mutex mutex;
  std::condition_variable listo;
  std::optional<Resultado<std::unique_ptr<Codificador>>> resultado;

  void poner(Resultado<std::unique_ptr<Codificador>> r) {
    std::lock_guard b(mutex);
    resultado = std::move(r);
    listo.notify_all();
  }
  Resultado<std::unique_ptr<Codificador>> esperar() {
    std::unique_lock b(mutex);
    listo.wait(b, [&] { return resultado.has_value(); });
    return std::move(*resultado);
  }
};

Grabador::Grabador(AjustesGrabador ajustes, MediosGrabador medios)
    : ajustes_(std::move(ajustes)), medios_(std::move(medios)) {
  if (ajustes_.audio && medios_.iniciar_audio) {
    // A game whose sound cannot be captured is still recorded, silently; the page is not told, the log is.
    if (auto audio = medios_.iniciar_audio(*ajustes_.audio)) audio_ = std::move(*audio);
    else
      std::fprintf(stderr, "Velquora Games: la grabación de %s va sin sonido: %s\n", ajustes_.juego.c_str(),
                   audio.error().texto.c_str());
  }
  inicio_grabacion_ = inicio_tramo_ = medios_.reloj();
}

Grabador::~Grabador() {
  // The session's files are complete once its capture has ended.
  esperar_cierres();
  if (const auto n = descartados_.load())
    std::fprintf(stderr, "Velquora Games: la grabación de %s perdió %llu cuadros: el equipo no daba abasto\n",
                 ajustes_.juego.c_str(), static_cast<unsigned long long>(n));
}

void Grabador::finalizar(Codificador& codificador) {
  // Its outcome is not reported: a file that could not be finished shows when it is read.
  (void)codificador.finalizar();
  descartados_ += codificador.descartados();
}

float Grabador::segundos_desde(std::chrono::steady_clock::time_point t) const {
  const auto d = std::max(medios_.reloj() - t, std::chrono::steady_clock::duration::zero());
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return static_cast<float>(s.count()) + static_cast<float>(ns.count()) / 1'000'000'000.0f;
}

std::filesystem::path Grabador::ruta_tramo(std::uint32_t numero) const {
  if (ajustes_.modo == ModoGrabacion::buffer) return ajustes_.carpeta / nombre_tramo(numero);
  return ajustes_.carpeta / (nuevo_id_captura() + ".mp4.parcial");
}

void Grabador::informar_error(const std::string& mensaje) {
  {
    std::lock_guard b(ajustes_.control->mutex_error);
    ajustes_.control->ultimo_error = mensaje;
  }
  ajustes_.emitir("error", Json(mensaje));
}

void Grabador::terminar(std::atomic<bool>& alto) {
  terminado_ = true;
  ajustes_.control->terminado = true;
  alto = true;
}

void Grabador::fallar(const std::string& mensaje, std::atomic<bool>& alto) {
  terminar(alto);
  informar_error(mensaje);
}

bool Grabador::atender_fin(std::atomic<bool>& alto) {
  const bool detener = ajustes_.control->detener.load();
  if (ajustes_.modo == ModoGrabacion::buffer) {
    if (!detener) return false;
    terminar(alto);
    servir_guardado();
    if (tramo_actual_) cerrar_aparte(std::move(codificador_), tramo_actual_->ruta);
    descartar_siguiente();
    esperar_cierres();
    (void)quitar_carpeta_marcada(ajustes_.carpeta);
    return true;
  }
  if (!detener && !(codificador_ && segundos_desde(inicio_grabacion_) >= 60.0f)) return false;
  if (!detener) ajustes_.control->al_limite = true;
  terminar(alto);
  terminar_clip();
  return true;
}

bool Grabador::servir_guardado() {
  if (!ajustes_.control->guardar.exchange(false)) return false;
  guardar_ultimos_30s();
  descartar_siguiente();
  return true;
}

void Grabador::al_cuadro(const CuadroGrabado& cuadro, std::atomic<bool>& alto) {
  if (terminado_ || atender_fin(alto)) return;
  grabar(cuadro, alto);
}

void Grabador::grabar(const CuadroGrabado& cuadro, std::atomic<bool>& alto) {
  const bool clip = ajustes_.modo == ModoGrabacion::clip;
  // The frame that starts a file is its first picture: a game that then draws nothing more still shows it.
  if (!codificador_) empezar(cuadro, alto);
  if (!codificador_) return;

  if (auto enviado = codificador_->enviar_cuadro(cuadro); !enviado) {
    fallar("Se cortó la grabación: " + enviado.error().texto, alto);
    return;
  }
  if (audio_) {
    if (auto enviado = enviar_audio(cuadro.tiempo); !enviado) {
      fallar("Se cortó el audio: " + enviado.error().texto, alto);
      return;
    }
  }
  tomar_miniatura(cuadro, segundos_desde(inicio_tramo_));
  if (clip) return;

  if (servir_guardado()) return;
  const float edad_tramo = segundos_desde(inicio_tramo_);
  if (!siguiente_ && edad_tramo >= 4.0f) preparar_siguiente();
  if (siguiente_ && edad_tramo >= 5.0f) rotar(alto);
}

void Grabador::al_cerrar(std::atomic<bool>& alto) {
  alto = true;
  if (terminado_ || atender_fin(alto)) return;
  terminar(alto);
  if (ajustes_.modo == ModoGrabacion::clip) {
    terminar_clip();
    return;
  }
  // A save asked before the window went is still made; the segments stay, the next start of the buffer
  // clears its folder.
  servir_guardado();
  if (codificador_ && tramo_actual_) cerrar_aparte(std::move(codificador_), tramo_actual_->ruta);
  esperar_cierres();
}

void Grabador::al_reposo(const CuadroGrabado* quieto, std::atomic<bool>& alto) {
  if (terminado_ || atender_fin(alto)) return;
  if (ajustes_.modo == ModoGrabacion::buffer && servir_guardado()) return;
  // A game that stands still (paused, a menu, a loading screen) shows the same picture: it is recorded on as a
  // frame would be, with the sound, so a file lasts as long as the recording did.
  if (quieto) grabar(*quieto, alto);
}

void Grabador::al_detenida() {
  // Nobody listens to this one any more: the capture is ending.
  std::atomic<bool> alto{true};
  if (terminado_ || atender_fin(alto)) return;
  // Halted with nothing asked: the launcher is going, and whatever would hear the events may be gone. The
  // files are only finished where they lie, so a clip's work file still plays (the start-up clean-up
  // keeps such a one).
  terminar(alto);
  soltar_silencio();
  if (auto codificador = std::move(codificador_)) finalizar(*codificador);
  esperar_cierres();
}

void Grabador::empezar(const CuadroGrabado& cuadro, std::atomic<bool>& alto) {
  // Every file of a session has the first frame's size, so segments saved together share one picture
  // format even when the window changed size in between.
  if (tamano_.ancho == 0) tamano_ = {cuadro.ancho, cuadro.alto};
  auto ruta = ruta_tramo(numero_tramo_);
  auto creado = medios_.crear_codificador(tamano_.ancho, tamano_.alto, ruta, audio_ != nullptr);
  if (!creado) {
    fallar("No se pudo iniciar el codificador de video: " + creado.error().texto, alto);
    return;
  }
  codificador_ = std::move(*creado);
  origen_audio_.reset();
  audio_atrasado_desde_.reset();
  silencio_retenido_ = 0;
  muestras_enviadas_ = 0;
  continuando_ = false;
  tramo_actual_ = Tramo{std::move(ruta), std::nullopt};
  miniatura_provisional_ = false;
  inicio_grabacion_ = inicio_tramo_ = medios_.reloj();
  if (ajustes_.modo == ModoGrabacion::clip) ajustes_.emitir("clip-grabando", Json::object());
}

Hecho Grabador::enviar_audio(std::int64_t tiempo) {
  const bool primero = !origen_audio_;
  if (primero) origen_audio_ = tiempo;
  auto pcm = audio_->tomar();
  pcm.resize(pcm.size() / bytes_por_muestra * bytes_por_muestra);
  const auto paso =
      paso_audio(tiempo, *origen_audio_, muestras_enviadas_, pcm.size() / bytes_por_muestra, primero && continuando_);
  pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(paso.quitar * bytes_por_muestra));
  silencio_retenido_ = paso.silencio;
  if (paso.silencio == 0) {
    audio_atrasado_desde_.reset();
  } else if (!audio_atrasado_desde_) {
    audio_atrasado_desde_ = tiempo;
  } else if (tiempo - *audio_atrasado_desde_ >= espera_silencio) {
    pcm.resize(pcm.size() + paso.silencio * bytes_por_muestra, 0);
    audio_atrasado_desde_.reset();
    silencio_retenido_ = 0;
  }
  if (pcm.empty()) return {};
  VQ_TRY(codificador_->enviar_audio(pcm));
  muestras_enviadas_ += pcm.size() / bytes_por_muestra;
  return {};
}

void Grabador::soltar_silencio() {
  if (!codificador_ || silencio_retenido_ == 0) return;
  const std::vector<std::uint8_t> silencio(silencio_retenido_ * bytes_por_muestra, 0);
  // Finishing reports what the encoder could not take.
  if (codificador_->enviar_audio(silencio)) muestras_enviadas_ += silencio_retenido_;
  silencio_retenido_ = 0;
  audio_atrasado_desde_.reset();
}

void Grabador::tomar_miniatura(const CuadroGrabado& cuadro, float edad_tramo) {
  if (!tramo_actual_) return;
  const bool falta = !tramo_actual_->miniatura || miniatura_provisional_;
  if (edad_tramo >= 1.0f && falta) {
    if (auto m = miniatura_cuadro(cuadro)) {
      tramo_actual_->miniatura = std::move(m);
      miniatura_provisional_ = false;
    }
  } else if (!tramo_actual_->miniatura && ajustes_.modo == ModoGrabacion::clip) {
    if (auto m = miniatura_cuadro(cuadro)) {
      tramo_actual_->miniatura = std::move(m);
      miniatura_provisional_ = true;
    }
  }
}

void Grabador::preparar_siguiente() {
  auto p = std::make_shared<Preparacion>();
  p->ruta = ruta_tramo(numero_tramo_ + 1);
  auto hilo = hilo_nuevo([p, fabrica = medios_.crear_codificador, tamano = tamano_, con_audio = audio_ != nullptr] {
    try {
      p->poner(fabrica(tamano.ancho, tamano.alto, p->ruta, con_audio));
    } catch (const std::exception& e) {
      p->poner(fallo(e.what()));
    }
  });
  if (hilo) {
    hilo->detach();
  } else {
    p->poner(std::unexpected(hilo.error()));
  }
  siguiente_ = std::move(p);
}

void Grabador::descartar_siguiente() {
  auto p = std::move(siguiente_);
  if (!p) return;
  // Its file exists once the encoder does; left, it would outlive the buffer's folder or fill it.
  if (auto codificador = p->esperar()) codificador->reset();
  std::error_code ec;
  std::filesystem::remove(p->ruta, ec);
}

void Grabador::rotar(std::atomic<bool>& alto) {
  auto preparado = std::move(siguiente_);
  soltar_silencio();
  cerrar_aparte(std::move(codificador_), tramo_actual_->ruta);
  auto nuevo = preparado->esperar();
  if (!nuevo) {
    fallar("No se pudo seguir grabando", alto);
    return;
  }
  codificador_ = std::move(*nuevo);
  origen_audio_.reset();
  audio_atrasado_desde_.reset();
  silencio_retenido_ = 0;
  muestras_enviadas_ = 0;
  continuando_ = true;
  ++numero_tramo_;
  cola_.push_back(std::move(*tramo_actual_));
  tramo_actual_ = Tramo{preparado->ruta, std::nullopt};
  miniatura_provisional_ = false;
  inicio_tramo_ = medios_.reloj();
  while (cola_.size() > tramos_guardados) {
    auto viejo = std::move(cola_.front());
    cola_.pop_front();
    // No finisher may still be writing the file; those of newer segments are left running, as waiting
    // for one would hold the capture for its whole flush.
    esperar_cierre(viejo.ruta);
    std::error_code ec;
    std::filesystem::remove(viejo.ruta, ec);
  }
}

void Grabador::terminar_clip() {
  soltar_silencio();
  if (auto codificador = std::move(codificador_)) finalizar(*codificador);
  if (tramo_actual_) {
    auto tramo = std::move(*tramo_actual_);
    tramo_actual_.reset();
    medios_.acabado->clip(*this, std::move(tramo));
  }
  if (ajustes_.al_terminar) ajustes_.al_terminar();
  ajustes_.emitir("clip-terminado", Json::object());
}

void Grabador::guardar_ultimos_30s() {
  soltar_silencio();
  if (auto codificador = std::move(codificador_)) finalizar(*codificador);
  if (tramo_actual_) {
    cola_.push_back(std::move(*tramo_actual_));
    tramo_actual_.reset();
  }
  esperar_cierres();
  medios_.acabado->ultimos_30s(*this, cola_);
  // The encoder being prepared when the save came may still make the next number's file.
  numero_tramo_ += 2;
}

void Grabador::cerrar_aparte(std::unique_ptr<Codificador> codificador, std::filesystem::path ruta) {
  if (!codificador) return;
  std::shared_ptr<Codificador> propio = std::move(codificador);
  // The recorder waits for its finishers before it goes.
  auto hilo = hilo_nuevo([this, propio] { finalizar(*propio); });
  if (hilo) {
    cierres_.push_back({std::move(ruta), std::move(*hilo)});
  } else {
    finalizar(*propio);
  }
}

void Grabador::esperar_cierres() {
  for (auto& cierre : cierres_) cierre.hilo.join();
  cierres_.clear();
}

void Grabador::esperar_cierre(const std::filesystem::path& ruta) {
  auto cierre = std::ranges::find(cierres_, ruta, &Cierre::ruta);
  if (cierre == cierres_.end()) return;
  cierre->hilo.join();
  cierres_.erase(cierre);
}

} // namespace vq
