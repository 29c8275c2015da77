#include "medios/tramos.h"

#include "medios/libav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vq::medios {

namespace {

// libav reports an operating-system failure as a negated errno; anything else is its own text.
Error error_av(int codigo) {
  if (codigo < 0 && -codigo < 4096) return error_so(-codigo);
  return {Clase::General, texto_av(codigo), codigo};
}

struct CerrarEntrada {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Entrada = std::unique_ptr<AVFormatContext, CerrarEntrada>;

struct LiberarPaquete {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Paquete = std::unique_ptr<AVPacket, LiberarPaquete>;

Paquete paquete_nuevo() { return Paquete(av_packet_alloc()); }

__extension__ using Ancho = unsigned __int128;

// value × a / b without overflowing on the way.
std::uint64_t escalar(std::uint64_t valor, std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>(static_cast<Ancho>(valor) * a / (b == 0 ? 1 : b));
}

Resultado<Entrada> abrir_mp4(const std::filesystem::path& ruta) {
  std::error_code ec;
  (void)std::filesystem::file_size(ruta, ec);
  if (ec) return fallo_so(ec.value());
  AVDictionary* opciones = nullptr;
  // The sample tables as stored: an edit list would shift or drop samples of the copy.
  av_dict_set(&opciones, "ignore_editlist", "1", 0);
  AVFormatContext* c = nullptr;
  int r = avformat_open_input(&c, ruta.c_str(), nullptr, &opciones);
  av_dict_free(&opciones);
  if (r < 0) return std::unexpected(error_av(r));
  return Entrada(c);
}

int primera_pista(const AVFormatContext& c, AVMediaType tipo) {
  for (unsigned i = 0; i < c.nb_streams; ++i) {
    const AVStream& s = *c.streams[i];
    if (s.codecpar->codec_type == tipo && !(s.disposition & AV_DISPOSITION_ATTACHED_PIC)) return static_cast<int>(i);
  }
  return -1;
}

// The avcC record of a segment's video: what a decoder needs before the first picture.
struct ParametrosAvc {
  int largo_nal = 4;                                // bytes of each NAL unit's length prefix in the samples
  std::vector<std::vector<std::uint8_t>> conjuntos; // every SPS, then every PPS
};

Resultado<ParametrosAvc> leer_avcc(const AVCodecParameters& p) {
  const std::uint8_t* d = p.extradata;
  std::size_t n = p.extradata_size > 0 ? static_cast<std::size_t>(p.extradata_size) : 0;
  if (p.codec_id != AV_CODEC_ID_H264 || n < 7 || d[0] != 1) return fallo("El video del tramo no es H.264 (avc1)");
  ParametrosAvc avc;
  avc.largo_nal = (d[4] & 3) + 1;
  std::size_t pos = 5;
  for (int lista = 0; lista < 2; ++lista) {
    if (pos >= n) return fallo("El registro avcC del tramo está incompleto");
    unsigned cuantos = lista == 0 ? (d[pos] & 0x1f) : d[pos];
    ++pos;
    if (cuantos == 0) return fallo("El registro avcC del tramo no tiene SPS o PPS");
    for (unsigned i = 0; i < cuantos; ++i) {
      if (pos + 2 > n) return fallo("El registro avcC del tramo está incompleto");
      std::size_t largo = (std::size_t{d[pos]} << 8) | d[pos + 1];
      pos += 2;
      if (largo == 0 || pos + largo > n) return fallo("El registro avcC del tramo está incompleto");
      avc.conjuntos.emplace_back(d + pos, d + pos + largo);
      pos += largo;
    }
  }
  return avc;
}

bool mismos_parametros(const AVCodecParameters& a, const AVCodecParameters& b) {
  return a.extradata_size == b.extradata_size &&
         (a.extradata_size == 0 || std::equal(a.extradata, a.extradata + a.extradata_size, b.extradata));
}

// The AudioSpecificConfig's fields that the output's mp4a entry carries.
Hecho comprobar_aac(const AVCodecParameters& p) {
  if (p.codec_id != AV_CODEC_ID_AAC || p.extradata_size < 2) return fallo("El audio del tramo no es AAC (mp4a)");
  const std::uint8_t* d = p.extradata;
  unsigned objeto = d[0] >> 3;
  unsigned bit = 5;
  if (objeto == 31) bit += 6; // escaped object type
  auto leer = [&](unsigned cuantos) {
    unsigned v = 0;
    for (unsigned i = 0; i < cuantos; ++i, ++bit) {
      unsigned byte = bit / 8;
      unsigned b = byte < static_cast<unsigned>(p.extradata_size) ? (d[byte] >> (7 - bit % 8)) & 1 : 0;
      v = (v << 1) | b;
    }
    return v;
  };
  unsigned frecuencia = leer(4);
  if (frecuencia > 12) return fallo("invalid sampling frequency index");
  unsigned canales = leer(4);
  if (canales == 0 || canales > 7) return fallo("invalid channel configuration");
  return {};
}

// A sample's NAL units, re-framed to the output's length prefix, after the parameter sets when given.
Resultado<std::vector<std::uint8_t>> reenmarcar(const AVPacket& p, int largo_origen, int largo_salida,
                                                const std::vector<std::vector<std::uint8_t>>* conjuntos) {
  std::vector<std::uint8_t> salida;
  auto poner = [&](const std::uint8_t* nal, std::size_t largo) {
    for (int i = largo_salida - 1; i >= 0; --i) salida.push_back(static_cast<std::uint8_t>(largo >> (8 * i)));
    salida.insert(salida.end(), nal, nal + largo);
  };
  if (conjuntos)
    for (const auto& c : *conjuntos) poner(c.data(), c.size());
  std::size_t pos = 0, n = static_cast<std::size_t>(p.size);
  while (pos < n) {
    if (pos + static_cast<std::size_t>(largo_origen) > n) return fallo("Muestra de video mal formada en un tramo");
    std::size_t largo = 0;
    for (int i = 0; i < largo_origen; ++i) largo = (largo << 8) | p.data[pos++];
    if (largo > n - pos) return fallo("Muestra de video mal formada en un tramo");
    poner(p.data + pos, largo);
    pos += largo;
  }
  return salida;
}

// Each sample's length as its track's table gives it: up to the next sample's start, the last one up to
// the track's end. The demuxer leaves the packets of reordered pictures without one (or guesses it from a
// frame rate), which would end a segment where its last picture begins.
class Duraciones {
public:
  explicit Duraciones(AVStream& s) : fin_(s.duration) {
    const int n = avformat_index_get_entries_count(&s);
    inicios_.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) inicios_.push_back(avformat_index_get_entry(&s, i)->timestamp);
  }
  std::int64_t de(const AVPacket& p) const {
    auto it = std::lower_bound(inicios_.begin(), inicios_.end(), p.dts);
    if (it == inicios_.end() || *it != p.dts) return p.duration;
    if (std::next(it) != inicios_.end()) return *std::next(it) - p.dts;
    if (fin_ > p.dts) return fin_ - p.dts;
    // The track's length counts from its first picture shown; after a stall the reordered pictures start
    // decoding well before it, and that length can end before the last sample begins. A last sample of
    // none would fall outside the clip's edit and its picture would never be shown: it keeps the length of
    // the one before it, as the encoder stored it.
    if (it != inicios_.begin()) return p.dts - *std::prev(it);
    return std::max<std::int64_t>(p.duration, 0);
  }

private:
  std::vector<std::int64_t> inicios_;
  std::int64_t fin_;
};

struct Tramo {
  Entrada entrada;
  int video = -1;
  int audio = -1;
};

struct CerrarSalida {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using Salida = std::unique_ptr<AVFormatContext, CerrarSalida>;

struct Retenida {
  Paquete paquete;
  std::uint64_t inicio = 0;
  std::uint64_t duracion = 0;
};

class Union {
public:
  Union(AVFormatContext& salida, std::uint64_t tv, std::uint64_t ta) : salida_(salida), tv_(tv), ta_(ta) {}

  Hecho escribir_video(AVPacket& p, std::uint64_t inicio, std::uint64_t duracion, std::int64_t desfase) {
    p.stream_index = 0;
    p.dts = static_cast<std::int64_t>(inicio);
    p.pts = p.dts + desfase;
    p.duration = static_cast<std::int64_t>(duracion);
    return escribir(p, tv_);
  }
  Hecho escribir_audio(AVPacket& p, std::uint64_t inicio, std::uint64_t duracion) {
    p.stream_index = 1;
    p.dts = p.pts = static_cast<std::int64_t>(inicio);
    p.duration = static_cast<std::int64_t>(duracion);
    p.flags |= AV_PKT_FLAG_KEY;
    return escribir(p, ta_);
  }

private:
  Hecho escribir(AVPacket& p, std::uint64_t escala) {
    av_packet_rescale_ts(&p, AVRational{1, static_cast<int>(escala)}, salida_.streams[p.stream_index]->time_base);
    p.pos = -1;
    if (int r = av_write_frame(&salida_, &p); r < 0) return std::unexpected(error_av(r));
    return {};
  }
  AVFormatContext& salida_;
  std::uint64_t tv_, ta_;
};

} // namespace

Resultado<std::uint32_t> unir_tramos(std::span<const std::filesystem::path> rutas,
                                     const std::filesystem::path& ruta_salida) {
  if (rutas.empty()) return fallo("No hay tramos para unir");
  // Every header first: the audio track is set up from the first segment that has sound, so a clip
  // whose oldest seconds were silent keeps the sound of the rest.
  std::vector<Tramo> tramos;
  for (const auto& ruta : rutas) {
    Tramo t{VQ_TRY(abrir_mp4(ruta))};
    t.video = primera_pista(*t.entrada, AVMEDIA_TYPE_VIDEO);
    if (t.video < 0) return fallo("Tramo sin video");
    t.audio = primera_pista(*t.entrada, AVMEDIA_TYPE_AUDIO);
    tramos.push_back(std::move(t));
  }
  const AVStream& video0 = *tramos[0].entrada->streams[tramos[0].video];
  auto avc0 = VQ_TRY(leer_avcc(*video0.codecpar));
  const std::uint64_t tv = video0.time_base.num == 1 && video0.time_base.den > 0 ? video0.time_base.den : 1;
  const Tramo* con_audio = nullptr;
  for (const auto& t : tramos)
    if (t.audio >= 0) {
      con_audio = &t;
      break;
    }
  std::uint64_t ta = 1;
  if (con_audio) {
    const AVStream& a = *con_audio->entrada->streams[con_audio->audio];
    VQ_TRY(comprobar_aac(*a.codecpar));
    ta = a.time_base.den > 0 ? static_cast<std::uint64_t>(a.time_base.den) : 1;
  }

  AVFormatContext* crudo = nullptr;
  if (int r = avformat_alloc_output_context2(&crudo, nullptr, "mp4", nullptr); r < 0)
    return std::unexpected(error_av(r));
  Salida salida(crudo);
  AVStream* v = avformat_new_stream(salida.get(), nullptr);
  if (!v) return std::unexpected(error_av(AVERROR(ENOMEM)));
  if (int r = avcodec_parameters_copy(v->codecpar, video0.codecpar); r < 0) return std::unexpected(error_av(r));
  v->codecpar->codec_tag = 0;
  v->time_base = AVRational{1, static_cast<int>(tv)};
  if (con_audio) {
    AVStream* a = avformat_new_stream(salida.get(), nullptr);
    if (!a) return std::unexpected(error_av(AVERROR(ENOMEM)));
    if (int r = avcodec_parameters_copy(a->codecpar, con_audio->entrada->streams[con_audio->audio]->codecpar); r < 0)
      return std::unexpected(error_av(r));
    a->codecpar->codec_tag = 0;
    // Not in the sample entry; AAC frames are 1024 samples.
    if (a->codecpar->frame_size == 0 && a->codecpar->codec_id == AV_CODEC_ID_AAC) a->codecpar->frame_size = 1024;
    a->time_base = AVRational{1, static_cast<int>(ta)};
  }
  if (int r = avio_open(&salida->pb, ruta_salida.c_str(), AVIO_FLAG_WRITE); r < 0) return std::unexpected(error_av(r));
  AVDictionary* opciones = nullptr;
  av_dict_set_int(&opciones, "video_track_timescale", static_cast<std::int64_t>(tv), 0);
  int r = avformat_write_header(salida.get(), &opciones);
  av_dict_free(&opciones);
  if (r < 0) return std::unexpected(error_av(r));

  Union u(*salida, tv, ta);
  std::uint64_t o = 0; // where the current segment's video starts, in output video ticks
  // The least decoding time the next picture may have. A segment's first pictures decode before it
  // starts (reordered ones); they are moved up to just after the previous picture, and keep the time
  // they are shown at.
  std::uint64_t dts_libre = 0;
  std::uint64_t p = 0; // end of the audio written or held, in output audio ticks
  bool audio_empezado = false;
  std::optional<Retenida> retenida;
  const AVCodecParameters* parametros_previos = video0.codecpar;
  auto paquete = paquete_nuevo();

  for (auto& t : tramos) {
    AVStream& vs = *t.entrada->streams[t.video];
    const Duraciones duraciones(vs);
    const std::uint64_t s = vs.time_base.num == 1 && vs.time_base.den > 0 ? vs.time_base.den : 1;
    // A segment encoded for another picture size carries its own parameter sets in front of each of its
    // key frames, so the decoder switches size there instead of reading it with the first segment's.
    std::optional<ParametrosAvc> avc;
    const bool otros =
        !mismos_parametros(*vs.codecpar, *video0.codecpar) || !mismos_parametros(*vs.codecpar, *parametros_previos);
    if (&t != &tramos[0]) avc = VQ_TRY(leer_avcc(*vs.codecpar));
    parametros_previos = vs.codecpar;
    const bool llevar_audio = con_audio && t.audio >= 0;
    std::vector<Paquete> audio;
    std::uint64_t e = 0;
    while ((r = av_read_frame(t.entrada.get(), paquete.get())) >= 0) {
      if (paquete->stream_index == t.audio && llevar_audio) {
        audio.push_back(paquete_nuevo());
        av_packet_move_ref(audio.back().get(), paquete.get());
        continue;
      }
      if (paquete->stream_index != t.video) {
        av_packet_unref(paquete.get());
        continue;
      }
      std::uint64_t inicio = escalar(static_cast<std::uint64_t>(std::max<std::int64_t>(paquete->dts, 0)), tv, s);
      std::uint64_t duracion = static_cast<std::uint32_t>(
          escalar(static_cast<std::uint64_t>(std::max<std::int64_t>(duraciones.de(*paquete), 0)), tv, s));
      const std::int64_t pts = paquete->pts == AV_NOPTS_VALUE ? paquete->dts : paquete->pts;
      const std::uint64_t visto = o + escalar(static_cast<std::uint64_t>(std::max<std::int64_t>(pts, 0)), tv, s);
      const std::uint64_t dts = std::max(o + inicio, dts_libre);
      const auto desfase = static_cast<std::int64_t>(std::max(visto, dts) - dts);
      const bool clave = paquete->flags & AV_PKT_FLAG_KEY;
      if (avc && (avc->largo_nal != avc0.largo_nal || (otros && clave))) {
        auto datos =
            VQ_TRY(reenmarcar(*paquete, avc->largo_nal, avc0.largo_nal, otros && clave ? &avc->conjuntos : nullptr));
        auto nuevo = paquete_nuevo();
        if (int rr = av_new_packet(nuevo.get(), static_cast<int>(datos.size())); rr < 0)
          return std::unexpected(error_av(rr));
        std::copy(datos.begin(), datos.end(), nuevo->data);
        av_packet_copy_props(nuevo.get(), paquete.get());
        av_packet_unref(paquete.get());
        std::swap(nuevo, paquete);
      }
      VQ_TRY(u.escribir_video(*paquete, dts, duracion, desfase));
      dts_libre = dts + 1;
      av_packet_unref(paquete.get());
      e = inicio + duracion;
    }
    if (r != AVERROR_EOF) return std::unexpected(error_av(r));

    if (llevar_audio) {
      const std::uint64_t j = escalar(o, ta, tv);
      // The first sound of the clip starts with its segment's video; the silence before it is an empty edit.
      if (!audio_empezado) p = j;
      audio_empezado = true;
      if (retenida) {
        if (p < j) {
          std::uint64_t hueco = std::min(j - p, ta);
          retenida->duracion += hueco;
          p += hueco;
        }
        VQ_TRY(u.escribir_audio(*retenida->paquete, retenida->inicio, retenida->duracion));
        retenida.reset();
      }
      std::uint64_t l = p > j ? p - j : 0;
      const AVStream& as = *t.entrada->streams[t.audio];
      const std::uint64_t a = as.time_base.num == 1 && as.time_base.den > 0 ? as.time_base.den : 1;
      for (auto& muestra : audio) {
        std::uint64_t d = escalar(static_cast<std::uint64_t>(std::max<std::int64_t>(muestra->duration, 0)), ta, a);
        if (2 * l < d || d == 0) {
          if (retenida) VQ_TRY(u.escribir_audio(*retenida->paquete, retenida->inicio, retenida->duracion));
          retenida = Retenida{std::move(muestra), p, d};
          p += d;
          l = 0;
        } else {
          l = l > d ? l - d : 0;
        }
      }
    }
    o += e;
  }
  if (retenida) VQ_TRY(u.escribir_audio(*retenida->paquete, retenida->inicio, retenida->duracion));
  if (r = av_write_trailer(salida.get()); r < 0) return std::unexpected(error_av(r));
  if (r = avio_closep(&salida->pb); r < 0) return std::unexpected(error_av(r));
  return static_cast<std::uint32_t>(escalar(o, 1000, tv));
}

Resultado<DatosVideo> duracion_mp4(const std::filesystem::path& ruta) {
  auto entrada = VQ_TRY(abrir_mp4(ruta));
  int i = primera_pista(*entrada, AVMEDIA_TYPE_VIDEO);
  if (i < 0) return fallo("Sin video");
  const AVStream& s = *entrada->streams[i];
  // A track without a timescale has no length to give.
  if (s.time_base.num != 1 || s.time_base.den <= 0) return fallo("Sin video");
  std::uint64_t duracion = s.duration > 0 ? static_cast<std::uint64_t>(s.duration) : 0;
  std::uint64_t us = escalar(duracion, 1'000'000, static_cast<std::uint64_t>(s.time_base.den));
  return DatosVideo{static_cast<std::uint32_t>(us / 1000), static_cast<std::uint32_t>(std::max(s.codecpar->width, 0)),
                    static_cast<std::uint32_t>(std::max(s.codecpar->height, 0))};
}

} // namespace vq::medios
