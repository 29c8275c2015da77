#pragma once
// The recorder of one recording session: the game window's frames and the game's own sound into MP4
// files. A manual clip is one work file of at most 60 s; the replay buffer is a chain of 5 s segments of
// which the seven newest finished ones are kept. Every call comes from the session's capture thread.
#include "core/json.h"
#include "medios/codificador.h"
#include "medios/estado.h"
#include "medios/jpeg.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq {

enum class ModoGrabacion : std::uint8_t { clip = 0, buffer = 1 };

// The game's sound since the last call: every whole sample frame gathered, oldest first.
class FuenteAudio {
public:
  virtual ~FuenteAudio() = default;
  virtual std::vector<std::uint8_t> tomar() = 0;
};
// Starts capturing the sound of a process and its children; may block a few seconds.
using IniciarAudio = std::function<Resultado<std::unique_ptr<FuenteAudio>>(std::uint32_t pid)>;

struct AjustesGrabador {
  std::string juego;
  // A clip's game folder, or the buffer's work folder; made by the caller (the buffer's with the launcher's mark,
  // without which its stop leaves the folder as it is).
  std::filesystem::path carpeta;
  // The process whose tree's sound is recorded; none records video only.
  std::optional<std::uint32_t> audio;
  // Sends a `capturas` event; called on the capture thread.
  std::function<void(std::string_view tipo, const Json& datos)> emitir;
  // Called once a manual clip has ended, saved or not.
  std::function<void()> al_terminar;
  std::shared_ptr<ControlGrabacion> control;
  ModoGrabacion modo = ModoGrabacion::clip;
};

struct Tramo {
  std::filesystem::path ruta;
  std::optional<ImagenJpeg> miniatura;
};
// Oldest at the front.
using ColaTramos = std::deque<Tramo>;

class Grabador;

// What becomes of finished files: a clip's work file made into a capture, the buffer's newest segments
// joined into one. Both run on the capture thread and report through the recorder's events.
class AcabadoClips {
public:
  virtual ~AcabadoClips() = default;
  // The clip's encoder is finished. Makes the capture (or reports why not); the work file is removed once
  // a complete copy is in place, or when it cannot be played.
  virtual void clip(Grabador& grabador, Tramo tramo) = 0;
  // Every segment in `cola` is complete, the newest last. The files stay the recorder's.
  virtual void ultimos_30s(Grabador& grabador, const ColaTramos& cola) = 0;
};

// What the recorder works with; tests hand in fakes.
struct MediosGrabador {
  FabricaCodificador crear_codificador = crear_codificador_mp4;
  // Absent: no recording has sound.
  IniciarAudio iniciar_audio;
  std::function<std::chrono::steady_clock::time_point()> reloj = [] { return std::chrono::steady_clock::now(); };
  std::shared_ptr<AcabadoClips> acabado;
};

// "tramo-00012.mp4".
std::string nombre_tramo(std::uint32_t numero);
// Whether a file name is one a launcher writes in the buffer's folder: a segment as `nombre_tramo` makes it ("tramo-",
// five digits or more, ".mp4"), or a save's join an earlier version made there ("<capture id>.mp4.unido").
bool es_archivo_del_buffer(std::string_view nombre);

// One audio step: how many sample frames to drop from the front of a chunk of `n`, and how many of
// silence to append after it, for a frame captured at `tiempo` when the file's sound began at `origen`
// and `enviadas` were already handed over. `entero` keeps the chunk whole (the first step after a switch
// of segments). Sound never runs ahead of the frames; the silence is what brings it to 25 ms behind them,
// which the recorder puts in only once the sound has stayed that far behind for half a second.
struct PasoAudio {
  std::uint64_t quitar = 0;
  std::uint64_t silencio = 0;
};
PasoAudio paso_audio(std::int64_t tiempo, std::int64_t origen, std::uint64_t enviadas, std::uint64_t n, bool entero);

// Work files of clips and saves a crash left behind in the game folders under the captures root
// ("<id>.mp4.parcial", the id of the launcher's shape: decimal Unix ms, "-", eight lower-case hexadecimal
// digits): an MP4 whose writing was cut short has no index of its samples and cannot be played, so they are
// removed. In any folder named as a game, whether it holds captures yet or not; only those whose id was made
// before `antes_de_ms` (Unix ms): a clip started since, by this run, keeps its file; and never one that plays (a
// finished clip that could not be moved into place). Links are neither followed nor removed. Gives how
// many it removed.
std::size_t quitar_clips_sin_terminar(const std::filesystem::path& raiz, std::uint64_t antes_de_ms);

// A frame's thumbnail (at most 480 wide); none when it cannot be made.
std::optional<ImagenJpeg> miniatura_cuadro(const CuadroGrabado& cuadro);

class Grabador : public plataforma::ReceptorCuadros {
public:
  // Starts the game's sound capture when the settings name a process; a failure records without sound.
  Grabador(AjustesGrabador ajustes, MediosGrabador medios);
  // Waits for the threads finishing its files (the clip itself is finished by the capture's last call), and
  // tells the log how many frames its encoders left out because the machine could not keep up.
  ~Grabador() override;
  Grabador(const Grabador&) = delete;
  Grabador& operator=(const Grabador&) = delete;

  // Every frame of the window. Raises `alto` once the recorder has finished, so the capture ends.
  void al_cuadro(const CuadroGrabado& cuadro, std::atomic<bool>& alto) override;
  // The window closed: a clip is finished, a save asked for is made, the buffer's segments stay.
  void al_cerrar(std::atomic<bool>& alto) override;
  // A stop, a clip's 60 s or a save is served while the game draws nothing, and the picture it still shows is
  // recorded meanwhile.
  void al_reposo(const CuadroGrabado* quieto, std::atomic<bool>& alto) override;
  // The capture ended before the recorder did. A stop asked for is served in full; with nothing asked (the
  // launcher going) the files are only finished where they lie, and nothing is sent.
  void al_detenida() override;

  const AjustesGrabador& ajustes() const { return ajustes_; }
  // Stores the message as the recording's last error and sends it to the page.
  void informar_error(const std::string& mensaje);

  bool terminado() const { return terminado_; }
  std::uint32_t numero_tramo() const { return numero_tramo_; }
  const ColaTramos& cola() const { return cola_; }

private:
  struct Preparacion;

  void terminar(std::atomic<bool>& alto);
  // A stop (or a clip's 60 s) is acted on: true once the recorder has finished.
  bool atender_fin(std::atomic<bool>& alto);
  // Makes the save asked for, if any. Where the recorder is ending it runs after `terminado` is raised, so
  // a request made from then on is refused by its sender instead of being dropped.
  bool servir_guardado();
  void fallar(const std::string& mensaje, std::atomic<bool>& alto);
  // A frame into the current file, the first one starting it; then the buffer's save and switch of segments.
  void grabar(const CuadroGrabado& cuadro, std::atomic<bool>& alto);
  void empezar(const CuadroGrabado& cuadro, std::atomic<bool>& alto);
  Hecho enviar_audio(std::int64_t tiempo);
  // A file about to be finished gets the silence held back, so its sound is as long as its frames.
  void soltar_silencio();
  void tomar_miniatura(const CuadroGrabado& cuadro, float edad_tramo);
  void preparar_siguiente();
  // Drops the encoder prepared for the next segment, and its file.
  void descartar_siguiente();
  void rotar(std::atomic<bool>& alto);
  void terminar_clip();
  void guardar_ultimos_30s();
  // Finishes the encoder of the file at `ruta` on a thread of its own.
  void cerrar_aparte(std::unique_ptr<Codificador> codificador, std::filesystem::path ruta);
  // Finishes an encoder and counts the frames it left out.
  void finalizar(Codificador& codificador);
  void esperar_cierres();
  // Waits for the finishing thread of that file only, if any.
  void esperar_cierre(const std::filesystem::path& ruta);
  std::filesystem::path ruta_tramo(std::uint32_t numero) const;
  float segundos_desde(std::chrono::steady_clock::time_point t) const;

  AjustesGrabador ajustes_;
  MediosGrabador medios_;
  std::unique_ptr<FuenteAudio> audio_;
  std::unique_ptr<Codificador> codificador_;
  std::optional<Tramo> tramo_actual_;
  // The current thumbnail came from the file's first frame, before a second had passed: a clip shorter
  // than that still gets one, and the one taken at a second replaces it.
  bool miniatura_provisional_ = false;
  ColaTramos cola_;
  struct Cierre {
    std::filesystem::path ruta;
    std::thread hilo;
  };
  std::vector<Cierre> cierres_;
  std::shared_ptr<Preparacion> siguiente_;
  std::chrono::steady_clock::time_point inicio_grabacion_;
  std::chrono::steady_clock::time_point inicio_tramo_;
  Tamano tamano_;
  std::optional<std::int64_t> origen_audio_;
  std::uint64_t muestras_enviadas_ = 0;
  // The capture time since which the sound has trailed the frames by more than the lag allowed.
  std::optional<std::int64_t> audio_atrasado_desde_;
  // The silence that would bring the sound to 25 ms behind the frames, held back meanwhile.
  std::uint64_t silencio_retenido_ = 0;
  std::uint32_t numero_tramo_ = 0;
  bool terminado_ = false;
  bool continuando_ = false;
  // Added to by finishing threads.
  std::atomic<std::uint64_t> descartados_{0};
};

} // namespace vq
