/*
 * Encodes captured BGRA pictures and PCM sound into an MP4 file. The caller's thread copies each
 * picture or sound block into a job and queues it; one encoding thread takes the jobs in order,
 * scales and converts them, runs the codecs and writes the packets. The mutex guards the queue,
 * the spare picture buffers, the counters and the first error, while the codec state belongs to
 * the encoding thread once it runs. `abrir` must succeed before anything is sent, and `finalizar`
 * queues a last job that flushes the codecs and completes the file.
 */
#include "core/hilos.h"
#include "medios/codificador.h"
#include "medios/libav.h"
#include "medios/tamanos.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vq {

// The smallest of the two fits and 1.0 is the scale, so the picture keeps its shape and is not
// enlarged. 2560 × 1440 gives min(0.75, 0.75, 1) and so 1920 × 1080; 1000 × 2000 uses the tall
// box, min(1.08, 0.96, 1), and gives 960 × 1920. A square counts as wide: 2000 × 2000 becomes 1080
// × 1080. Neither side may be zero, which `crear_codificador_mp4` checks first.
Tamano tamano_salida(std::uint32_t ancho, std::uint32_t alto) {
  const double caja_ancho = ancho >= alto ? 1920.0 : 1080.0;
  const double caja_alto = ancho >= alto ? 1080.0 : 1920.0;
  const double escala = std::min({caja_ancho / ancho, caja_alto / alto, 1.0});
  return {lado_par(ancho * escala), lado_par(alto * escala)};
}

namespace {

constexpr std::int64_t bit_rate_video = 8'000'000;
constexpr std::int64_t bit_rate_audio = 160'000;
// Frames waiting for the encoding thread; a frame that finds them all taken is left out rather than
// holding up the capture. Enough for the moment at a segment switch when the old encoder flushes what
// it holds while the new one starts (about 0.13 s at 60 fps).
constexpr std::size_t cuadros_en_espera = 8;
// Ticks of 1/90000 s, in which one frame at 60 per second lasts exactly 1500.
constexpr AVRational base_video{1, 90'000};
// libx264 left to itself takes one and a half times the cores in frame threads. Each holds a picture in
// flight, so every segment's encoder starts and flushes that many, and they fight the game for the CPU
// and each other for memory; a few keep 1080p60 and cost less per frame.
constexpr unsigned hilos_x264 = 4;

std::unexpected<Error> fallo_av(const char* paso, int codigo) {
  return fallo(std::string(paso) + ": " + texto_av(codigo));
}

// Freeing the format context does not close its file, so that is done first. `pb` is null when the
// file was not opened or `cerrar` has already closed it.
struct LiberarFormato {
  void operator()(AVFormatContext* f) const {
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct LiberarContexto {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct LiberarCuadro {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct LiberarPaquete {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct LiberarEscala {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// One unit of work for the encoding thread. `datos` is a packed BGRA picture of the source size
// for video, PCM for audio and empty for `fin`; `tiempo` is read for video alone, in units of 100
// ns.
struct Trabajo {
  enum class Tipo { video, audio, fin } tipo = Tipo::video;
  std::vector<std::uint8_t> datos;
  std::int64_t tiempo = 0;
};

class CodificadorMp4 final : public Codificador {
public:
  CodificadorMp4(std::uint32_t ancho, std::uint32_t alto) : fuente_{ancho, alto}, salida_(tamano_salida(ancho, alto)) {}

  // Drops the queued jobs: the thread finishes the one in hand, sees `abandonar_` and returns. It
  // must be joined before the members it uses are destroyed. After `finalizar` there is no thread
  // left to join.
  ~CodificadorMp4() override {
    {
      std::lock_guard b(mutex_);
      abandonar_ = true;
      hay_trabajo_.notify_all();
    }
    if (hilo_.joinable()) hilo_.join();
  }

  // The order matters: codec options are set before a codec is opened, stream parameters are
  // copied from the opened codec, and the header is written once both streams exist. The thread
  // starts last, so a failure on the way leaves none running and the deleters release what was
  // made.
  Hecho abrir(const std::filesystem::path& ruta, bool con_audio) {
    AVFormatContext* f = nullptr;
    if (int e = avformat_alloc_output_context2(&f, nullptr, "mp4", ruta.c_str()); e < 0)
      return fallo_av("Contenedor MP4", e);
    formato_.reset(f);

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return fallo("No hay codificador H.264 (libx264)");
    video_.reset(avcodec_alloc_context3(h264));
    if (!video_) return fallo("Sin memoria para el codificador de video");
    video_->width = static_cast<int>(salida_.ancho);
    video_->height = static_cast<int>(salida_.alto);
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = base_video;
    video_->framerate = {60, 1};
    video_->sample_aspect_ratio = {1, 1};
    video_->bit_rate = bit_rate_video;
    // A key frame at least every 120 pictures, which is 2 s at 60 per second.
    video_->gop_size = 120;
    // hardware_concurrency may return 0 when it does not know; the clamp makes that one thread.
    video_->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, hilos_x264));
    // MP4 keeps the codec headers once in the file header instead of in the stream. The codec must
    // know before it is opened.
    if (formato_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video_->priv_data, "preset", "veryfast", 0);
    av_opt_set(video_->priv_data, "profile", "high", 0);
    if (int e = avcodec_open2(video_.get(), h264, nullptr); e < 0) return fallo_av("H.264", e);
    flujo_video_ = avformat_new_stream(formato_.get(), nullptr);
    if (!flujo_video_) return fallo("Sin memoria para el flujo de video");
    flujo_video_->time_base = base_video;
    flujo_video_->avg_frame_rate = {60, 1};
    flujo_video_->sample_aspect_ratio = {1, 1};
    if (int e = avcodec_parameters_from_context(flujo_video_->codecpar, video_.get()); e < 0)
      return fallo_av("H.264", e);

    if (con_audio) {
      const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
      if (!aac) return fallo("No hay codificador AAC");
      audio_.reset(avcodec_alloc_context3(aac));
      if (!audio_) return fallo("Sin memoria para el codificador de audio");
      audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
      audio_->sample_rate = static_cast<int>(muestras_por_segundo);
      av_channel_layout_default(&audio_->ch_layout, 2);
      audio_->bit_rate = bit_rate_audio;
      audio_->time_base = {1, static_cast<int>(muestras_por_segundo)};
      if (formato_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (int e = avcodec_open2(audio_.get(), aac, nullptr); e < 0) return fallo_av("AAC", e);
      flujo_audio_ = avformat_new_stream(formato_.get(), nullptr);
      if (!flujo_audio_) return fallo("Sin memoria para el flujo de audio");
      flujo_audio_->time_base = audio_->time_base;
      if (int e = avcodec_parameters_from_context(flujo_audio_->codecpar, audio_.get()); e < 0)
        return fallo_av("AAC", e);
      // Its buffers are allocated for each block in `enviar_audio_pendiente`, because the last
      // block can be shorter.
      cuadro_audio_.reset(av_frame_alloc());
      if (!cuadro_audio_) return fallo("Sin memoria para el audio");
    }

    cuadro_video_.reset(av_frame_alloc());
    paquete_.reset(av_packet_alloc());
    retenido_.reset(av_packet_alloc());
    if (!cuadro_video_ || !paquete_ || !retenido_) return fallo("Sin memoria para el video");
    cuadro_video_->format = AV_PIX_FMT_YUV420P;
    cuadro_video_->width = video_->width;
    cuadro_video_->height = video_->height;
    if (int e = av_frame_get_buffer(cuadro_video_.get(), 0); e < 0) return fallo_av("Cuadro", e);
    // With equal sizes only the pixel format changes, so point sampling loses nothing. Otherwise
    // the picture shrinks, and averaging over areas avoids jagged edges.
    escala_.reset(sws_getContext(static_cast<int>(fuente_.ancho), static_cast<int>(fuente_.alto), AV_PIX_FMT_BGRA,
                                 video_->width, video_->height, AV_PIX_FMT_YUV420P,
                                 salida_ == fuente_ ? SWS_POINT : SWS_AREA, nullptr, nullptr, nullptr));
    if (!escala_) return fallo("No se pudo preparar la escala del video");

    if (int e = avio_open(&formato_->pb, ruta.c_str(), AVIO_FLAG_WRITE); e < 0) return fallo_av(ruta.c_str(), e);
    if (int e = avformat_write_header(formato_.get(), nullptr); e < 0) return fallo_av("Cabecera MP4", e);

    auto hilo = hilo_nuevo([this] { trabajar(); });
    if (!hilo) return std::unexpected(hilo.error());
    hilo_ = std::move(*hilo);
    return {};
  }

  // Takes a place in the queue under the lock but copies the pixels outside it, so the encoding
  // thread is not held up by a copy of several megabytes. The copy is needed because the job is
  // encoded after this call has returned.
  Hecho enviar_cuadro(const CuadroGrabado& c) override {
    const std::size_t fila = std::size_t{fuente_.ancho} * 4;
    if (!plataforma::cubre(c)) return fallo("Cuadro inválido");
    std::vector<std::uint8_t> datos;
    {
      std::lock_guard b(mutex_);
      VQ_TRY(estado());
      // The count includes the picture being encoded, not just those still queued. Leaving one out
      // is a success for the caller, and since stamps come from capture times the later pictures
      // keep their place.
      if (cuadros_en_cola_ >= cuadros_en_espera) {
        ++descartados_;
        return {};
      }
      ++cuadros_en_cola_;
      // Buffers go round between here and the encoding thread. A new one is made when none is
      // spare, so there are at most as many as places in the queue.
      if (!libres_.empty()) {
        datos = std::move(libres_.back());
        libres_.pop_back();
      }
    }
    datos.resize(fila * fuente_.alto);
    const bool mismo = c.ancho == fuente_.ancho && c.alto == fuente_.alto;
    // A reused buffer still holds an older picture, which would show around a smaller frame. A
    // frame of the same size overwrites every byte and skips this.
    if (!mismo) {
      // Opaque black around whatever part of the frame overlaps the source's picture.
      for (std::size_t i = 0; i < datos.size(); i += 4) {
        datos[i] = datos[i + 1] = datos[i + 2] = 0;
        datos[i + 3] = 0xFF;
      }
    }
    // The overlap of both pictures: an 800 × 600 frame in a 1280 × 720 source copies 3200 bytes in
    // each of 600 rows. Rows are read at the frame's own `paso`, which can be wider than its
    // pixels, and written without gaps.
    const std::size_t copia = std::min(fila, std::size_t{c.ancho} * 4);
    const std::uint32_t filas = std::min(fuente_.alto, c.alto);
    for (std::uint32_t y = 0; y < filas; ++y)
      std::copy_n(c.pixeles.data() + std::size_t{c.paso} * y, copia, datos.data() + fila * y);
    poner({Trabajo::Tipo::video, std::move(datos), c.tiempo});
    return {};
  }

  // Sound is not left out when the encoding falls behind. Its stamps come from counting samples,
  // so a lost block would pull all later sound ahead of the picture.
  Hecho enviar_audio(std::span<const std::uint8_t> pcm) override {
    if (!audio_) return fallo("El video no tiene audio");
    std::lock_guard b(mutex_);
    VQ_TRY(estado());
    // Pushed here rather than through `poner`, which would lock the mutex this thread already
    // holds.
    cola_.push_back({Trabajo::Tipo::audio, {pcm.begin(), pcm.end()}, 0});
    hay_trabajo_.notify_one();
    return {};
  }

  // The `fin` job goes behind everything sent before, so all of that is encoded first. If the
  // thread has already stopped on an error, the join returns at once and `estado` gives that
  // error. A second call finds no thread and is refused.
  Hecho finalizar() override {
    if (!hilo_.joinable()) return fallo("El video ya se terminó");
    poner({Trabajo::Tipo::fin, {}, 0});
    hilo_.join();
    std::lock_guard b(mutex_);
    return estado();
  }

  std::uint64_t descartados() const override {
    std::lock_guard b(mutex_);
    return descartados_;
  }

private:
  // Called with `mutex_` held. `error_` is not cleared, so after a failure each later call gets
  // the same error.
  Hecho estado() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

  void poner(Trabajo t) {
    std::lock_guard b(mutex_);
    cola_.push_back(std::move(t));
    hay_trabajo_.notify_one();
  }

  // Holds the lock to take a job and to report on it, not while encoding. The first failure is
  // stored and ends the thread; jobs still queued are then not encoded.
  void trabajar() {
    for (;;) {
      Trabajo t;
      {
        std::unique_lock b(mutex_);
        hay_trabajo_.wait(b, [&] { return abandonar_ || !cola_.empty(); });
        if (abandonar_) return;
        t = std::move(cola_.front());
        cola_.pop_front();
      }
      Hecho hecho;
      if (t.tipo == Trabajo::Tipo::video) {
        hecho = codificar_video(t);
        std::lock_guard b(mutex_);
        // The place and the buffer are given back together, also when encoding failed.
        --cuadros_en_cola_;
        libres_.push_back(std::move(t.datos));
      } else if (t.tipo == Trabajo::Tipo::audio) {
        hecho = codificar_audio(t.datos);
      } else {
        hecho = cerrar();
      }
      if (!hecho) {
        std::lock_guard b(mutex_);
        error_ = hecho.error();
        return;
      }
      if (t.tipo == Trabajo::Tipo::fin) return;
    }
  }

  // The first picture sets time zero, and one stamped earlier than it counts as zero.
  Hecho codificar_video(const Trabajo& t) {
    if (!origen_video_) origen_video_ = t.tiempo;
    // 100 ns units to the stream's 90 kHz; a frame never shares its stamp with the one before.
    const std::int64_t d = std::max<std::int64_t>(t.tiempo - *origen_video_, 0);
    // This is d × 9 / 1000, split so that the product cannot overflow. One frame at 60 per second
    // is d = 166667: 166 × 9 = 1494, plus 667 × 9 / 1000 = 6, gives 1500.
    std::int64_t pts = d / 1000 * 9 + d % 1000 * 9 / 1000;
    if (ultimo_pts_ && pts <= *ultimo_pts_) pts = *ultimo_pts_ + 1;
    ultimo_pts_ = pts;
    // The encoder may still hold a reference to the previous picture's buffer. This gives the
    // frame a buffer of its own in that case, so scaling does not draw over a picture in use.
    if (int e = av_frame_make_writable(cuadro_video_.get()); e < 0) return fallo_av("Cuadro", e);
    const std::uint8_t* origen[1] = {t.datos.data()};
    const int paso[1] = {static_cast<int>(fuente_.ancho * 4)};
    sws_scale(escala_.get(), origen, paso, 0, static_cast<int>(fuente_.alto), cuadro_video_->data,
              cuadro_video_->linesize);
    cuadro_video_->pts = pts;
    return enviar(video_.get(), flujo_video_, cuadro_video_.get());
  }

  // Splits the interleaved samples into one float list per channel and sends as many full codec
  // frames as they fill; the rest waits for the next block. With a `frame_size` of 1024 and 2500
  // samples pending, two frames go out and 452 samples stay.
  Hecho codificar_audio(const std::vector<std::uint8_t>& pcm) {
    for (std::size_t i = 0; i + 3 < pcm.size(); i += 4) {
      auto muestra = [&](std::size_t j) {
        // Low byte first. The cast to 16 bits restores the sign: 00 40 is 16384 and gives 0.5, 00
        // 80 is -32768 and gives -1.0.
        return static_cast<float>(static_cast<std::int16_t>(pcm[j] | (pcm[j + 1] << 8))) / 32768.0f;
      };
      izquierda_.push_back(muestra(i));
      derecha_.push_back(muestra(i + 2));
    }
    const auto tamano = static_cast<std::size_t>(audio_->frame_size);
    std::size_t usado = 0;
    while (izquierda_.size() - usado >= tamano) {
      VQ_TRY(enviar_audio_pendiente(usado, tamano));
      usado += tamano;
    }
    izquierda_.erase(izquierda_.begin(), izquierda_.begin() + static_cast<std::ptrdiff_t>(usado));
    derecha_.erase(derecha_.begin(), derecha_.begin() + static_cast<std::ptrdiff_t>(usado));
    return {};
  }

  // Sends `n` samples from position `desde`, leaving their removal to the caller. `n` is the
  // codec's frame size except for the last block, since AAC accepts a short frame only at the end.
  Hecho enviar_audio_pendiente(std::size_t desde, std::size_t n) {
    AVFrame* f = cuadro_audio_.get();
    // Lets go of the previous buffer, which the codec may still be reading through its own
    // reference; a fresh one is allocated below.
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = audio_->sample_rate;
    f->nb_samples = static_cast<int>(n);
    if (int e = av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout); e < 0) return fallo_av("Audio", e);
    if (int e = av_frame_get_buffer(f, 0); e < 0) return fallo_av("Audio", e);
    std::copy_n(izquierda_.data() + desde, n, reinterpret_cast<float*>(f->data[0]));
    std::copy_n(derecha_.data() + desde, n, reinterpret_cast<float*>(f->data[1]));
    // The time base is 1/48000 s, so the number of samples sent so far is the stamp itself.
    f->pts = muestras_audio_;
    muestras_audio_ += static_cast<std::int64_t>(n);
    return enviar(audio_.get(), flujo_audio_, f);
  }

  // Hands one frame to a codec and writes every packet it has ready; a null frame tells it to give
  // up all it still holds. Emptying the codec each time means the next send is not refused for a
  // full output.
  Hecho enviar(AVCodecContext* codec, AVStream* flujo, const AVFrame* cuadro) {
    if (int e = avcodec_send_frame(codec, cuadro); e < 0) return fallo_av("Codificación", e);
    for (;;) {
      int e = avcodec_receive_packet(codec, paquete_.get());
      // EAGAIN means it wants more input, EOF that the flush is complete; both are the normal end
      // of the loop.
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return {};
      if (e < 0) return fallo_av("Codificación", e);
      // Writing the header may change a stream's time base, so it is read from the stream here and
      // not assumed equal to the codec's.
      av_packet_rescale_ts(paquete_.get(), codec->time_base, flujo->time_base);
      paquete_->stream_index = flujo->index;
      if (flujo == flujo_video_) {
        VQ_TRY(escribir_video(paquete_.get()));
        continue;
      }
      if (int w = av_interleaved_write_frame(formato_.get(), paquete_.get()); w < 0) return fallo_av("Escritura", w);
    }
  }

  // The encoder gives pictures no length, and a last sample of none is cut off by players and ends where
  // the next segment of a join begins. So each picture is written once the next one tells its length; the
  // last (`nuevo` null) keeps the length of the one before it.
  Hecho escribir_video(AVPacket* nuevo) {
    if (hay_retenido_) {
      // Measured between decoding stamps, which grow from packet to packet even when pictures are
      // reordered. For 0, 1500 and 4500 the first lasts 1500, the second 3000, and the last
      // repeats 3000.
      if (nuevo) duracion_cuadro_ = std::max<std::int64_t>(nuevo->dts - retenido_->dts, 1);
      retenido_->duration = duracion_cuadro_;
      hay_retenido_ = false;
      if (int w = av_interleaved_write_frame(formato_.get(), retenido_.get()); w < 0) return fallo_av("Escritura", w);
    }
    if (nuevo) {
      // Moves the reference out, leaving `paquete_` empty for the codec's next packet.
      av_packet_move_ref(retenido_.get(), nuevo);
      hay_retenido_ = true;
    }
    return {};
  }

  // Runs on the encoding thread as its last job. The leftover samples go out as a short frame,
  // then both codecs are flushed, then the held picture is written; the trailer indexes the
  // packets, so it must follow them all. The file is closed here rather than in the deleter so
  // that an error in closing reaches `finalizar`.
  Hecho cerrar() {
    if (audio_) {
      if (!izquierda_.empty()) VQ_TRY(enviar_audio_pendiente(0, izquierda_.size()));
      izquierda_.clear();
      derecha_.clear();
      VQ_TRY(enviar(audio_.get(), flujo_audio_, nullptr));
    }
    VQ_TRY(enviar(video_.get(), flujo_video_, nullptr));
    VQ_TRY(escribir_video(nullptr));
    if (int e = av_write_trailer(formato_.get()); e < 0) return fallo_av("Final MP4", e);
    if (int e = avio_closep(&formato_->pb); e < 0) return fallo_av("Cierre", e);
    return {};
  }

  Tamano fuente_;
  Tamano salida_;
  std::unique_ptr<AVFormatContext, LiberarFormato> formato_;
  std::unique_ptr<AVCodecContext, LiberarContexto> video_;
  std::unique_ptr<AVCodecContext, LiberarContexto> audio_;
  // Both streams belong to `formato_` and are freed with it. `flujo_audio_` and `audio_` stay null
  // without sound.
  AVStream* flujo_video_ = nullptr;
  AVStream* flujo_audio_ = nullptr;
  std::unique_ptr<AVFrame, LiberarCuadro> cuadro_video_;
  std::unique_ptr<AVFrame, LiberarCuadro> cuadro_audio_;
  std::unique_ptr<AVPacket, LiberarPaquete> paquete_;
  std::unique_ptr<AVPacket, LiberarPaquete> retenido_;
  std::unique_ptr<SwsContext, LiberarEscala> escala_;
  // Only the encoding thread touches these.
  std::optional<std::int64_t> origen_video_;
  std::optional<std::int64_t> ultimo_pts_;
  // Samples not yet sent, one list per channel and equally long; between jobs they hold less than
  // one codec frame.
  std::vector<float> izquierda_;
  std::vector<float> derecha_;
  std::int64_t muestras_audio_ = 0;
  bool hay_retenido_ = false;
  // In the stream's 90 kHz: one frame at 60/1 until two pictures tell the real one.
  std::int64_t duracion_cuadro_ = base_video.den / 60;

  // Guards the members from `cola_` to `abandonar_`. `hilo_` is outside it: the caller's side
  // alone starts and joins the thread.
  mutable std::mutex mutex_;
  std::condition_variable hay_trabajo_;
  std::deque<Trabajo> cola_;
  std::vector<std::vector<std::uint8_t>> libres_;
  std::size_t cuadros_en_cola_ = 0;
  std::uint64_t descartados_ = 0;
  std::optional<Error> error_;
  bool abandonar_ = false;
  std::thread hilo_;
};

} // namespace

// When `abrir` fails, the half-built encoder is destroyed on return and the caller gets just the
// error.
Resultado<std::unique_ptr<Codificador>> crear_codificador_mp4(std::uint32_t ancho, std::uint32_t alto,
                                                              const std::filesystem::path& ruta, bool con_audio) {
  if (ancho == 0 || alto == 0) return fallo("Cuadro vacío");
  // The libraries' progress notes would fill the launcher's output; their errors reach us as values.
  static std::once_flag silencio;
  std::call_once(silencio, [] { av_log_set_level(AV_LOG_ERROR); });
  auto codificador = std::make_unique<CodificadorMp4>(ancho, alto);
  VQ_TRY(codificador->abrir(ruta, con_audio));
  return codificador;
}

} // namespace vq
