#pragma once
// Recorded files read back: every stream decoded with libavformat and libavcodec, and the power of one
// frequency in the sound.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vq::prueba {

struct CuadroLeido {
  int ancho = 0, alto = 0;
  std::vector<std::uint8_t> luma;
  // When it is shown, from the start of the file.
  double segundos = 0;
  std::uint8_t y(int x, int fila) const { return luma[static_cast<std::size_t>(fila) * ancho + x]; }
};

struct Leido {
  std::string codec_video;
  int ancho = 0, alto = 0;
  double duracion = 0;
  // The first video stream's own length.
  double duracion_video = 0;
  bool hay_audio = false;
  std::string codec_audio;
  int muestras_por_segundo = 0, canales = 0;
  std::vector<CuadroLeido> cuadros;
  std::vector<float> izquierda;
  // Packets the decoders refused and pictures they marked damaged.
  int errores = 0;
};

// Decodes everything in the file with libavformat and libavcodec. Strictly, the decoders check all they can
// (checksums, the bitstream), one thread each, and stop at an error instead of hiding it.
inline Leido decodificar_mp4(const std::filesystem::path& ruta, bool estricto = false) {
  Leido l;
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, ruta.c_str(), nullptr, nullptr) < 0) return l;
  avformat_find_stream_info(f, nullptr);
  l.duracion = f->duration > 0 ? static_cast<double>(f->duration) / AV_TIME_BASE : 0;
  std::vector<AVCodecContext*> contextos(f->nb_streams, nullptr);
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    auto* par = f->streams[i]->codecpar;
    const AVCodec* c = avcodec_find_decoder(par->codec_id);
    contextos[i] = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(contextos[i], par);
    if (estricto) {
      contextos[i]->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
      contextos[i]->thread_count = 1;
    }
    if (avcodec_open2(contextos[i], c, nullptr) != 0) ++l.errores;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      l.codec_video = c->name;
      l.ancho = par->width;
      l.alto = par->height;
      if (l.duracion_video == 0 && f->streams[i]->duration > 0)
        l.duracion_video = static_cast<double>(f->streams[i]->duration) * av_q2d(f->streams[i]->time_base);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      l.hay_audio = true;
      l.codec_audio = c->name;
      l.muestras_por_segundo = par->sample_rate;
      l.canales = par->ch_layout.nb_channels;
    }
  }
  AVPacket* p = av_packet_alloc();
  AVFrame* fr = av_frame_alloc();
  auto recibir = [&](AVCodecContext* c, AVRational base) {
    while (avcodec_receive_frame(c, fr) == 0) {
      if (fr->decode_error_flags != 0) ++l.errores;
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        CuadroLeido cl{fr->width, fr->height, {}, static_cast<double>(fr->best_effort_timestamp) * av_q2d(base)};
        for (int y = 0; y < fr->height; ++y)
          cl.luma.insert(cl.luma.end(), fr->data[0] + static_cast<std::ptrdiff_t>(y) * fr->linesize[0],
                         fr->data[0] + static_cast<std::ptrdiff_t>(y) * fr->linesize[0] + fr->width);
        l.cuadros.push_back(std::move(cl));
      } else {
        auto* izq = reinterpret_cast<const float*>(fr->data[0]);
        l.izquierda.insert(l.izquierda.end(), izq, izq + fr->nb_samples);
      }
    }
  };
  while (av_read_frame(f, p) >= 0) {
    const auto i = static_cast<std::size_t>(p->stream_index);
    if (avcodec_send_packet(contextos[i], p) != 0) ++l.errores;
    av_packet_unref(p);
    recibir(contextos[i], f->streams[i]->time_base);
  }
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    avcodec_send_packet(contextos[i], nullptr);
    recibir(contextos[i], f->streams[i]->time_base);
    avcodec_free_context(&contextos[i]);
  }
  av_frame_free(&fr);
  av_packet_free(&p);
  avformat_close_input(&f);
  return l;
}

// The power of `hz` in `n` samples from `desde` (Goertzel).
inline double potencia(const std::vector<float>& s, std::size_t desde, std::size_t n, double hz) {
  const double w = 2 * std::numbers::pi * hz / 48000.0;
  double s1 = 0, s2 = 0;
  for (std::size_t i = desde; i < desde + n; ++i) {
    const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

} // namespace vq::prueba
