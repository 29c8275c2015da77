#include "app_prueba.h"
#include "archivos_prueba.h"
#include "medios/codificador.h"
#include "medios/mp4_prueba.h"
#include "medios/tramos.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <thread>

using namespace vq;
using namespace vq::medios;
namespace fs = std::filesystem;

namespace {

struct Muestra {
  std::int64_t dts, pts, duracion;
  bool clave;
};
struct Pista {
  AVMediaType tipo;
  int escala;
  int ancho, alto;
  std::vector<Muestra> muestras;
};

// Every track of a file as stored (edit lists not applied), in file order.
std::vector<Pista> leer_pistas(const fs::path& ruta, bool crudo = true) {
  AVFormatContext* c = nullptr;
  AVDictionary* o = nullptr;
  if (crudo) av_dict_set(&o, "ignore_editlist", "1", 0);
  EXPECT_EQ(avformat_open_input(&c, ruta.c_str(), nullptr, &o), 0) << ruta;
  av_dict_free(&o);
  std::vector<Pista> pistas;
  if (!c) return pistas;
  for (unsigned i = 0; i < c->nb_streams; ++i) {
    auto* p = c->streams[i]->codecpar;
    pistas.push_back({p->codec_type, c->streams[i]->time_base.den, p->width, p->height, {}});
  }
  AVPacket* pk = av_packet_alloc();
  while (av_read_frame(c, pk) >= 0) {
    pistas[pk->stream_index].muestras.push_back(
        {pk->dts, pk->pts, pk->duration, static_cast<bool>(pk->flags & AV_PKT_FLAG_KEY)});
    av_packet_unref(pk);
  }
  av_packet_free(&pk);
  avformat_close_input(&c);
  return pistas;
}

const Pista* pista(const std::vector<Pista>& ps, AVMediaType tipo) {
  auto it = std::find_if(ps.begin(), ps.end(), [&](const Pista& p) { return p.tipo == tipo; });
  return it == ps.end() ? nullptr : &*it;
}

// Decodes every video frame strictly (a decoding error fails); the size of each picture, in order.
std::vector<std::pair<int, int>> decodificar_video(const fs::path& ruta) {
  const auto l = prueba::decodificar_mp4(ruta, true);
  EXPECT_EQ(l.errores, 0) << ruta;
  std::vector<std::pair<int, int>> tamanos;
  for (const auto& c : l.cuadros) tamanos.emplace_back(c.ancho, c.alto);
  return tamanos;
}

using prueba::leer;

// Segments made once for the whole suite with the ffmpeg program, as the recorder's encoder makes them:
// H.264 with B-frames, AAC at 48 kHz, 5 s each.
class Tramos : public ::testing::Test {
protected:
  static void SetUpTestSuite() { carpeta_ = new prueba::CarpetaTemporal(); }
  static void TearDownTestSuite() {
    delete carpeta_;
    carpeta_ = nullptr;
  }
  // A segment made on first use with the ffmpeg program (each test may run in a process of its own).
  static fs::path tramo(const std::string& nombre) {
    const auto ruta = *carpeta_ / (nombre + ".mp4");
    if (fs::exists(ruta)) return ruta;
    struct Receta {
      std::string tamano;
      bool audio;
      int escala;
      std::string codec = "libx264";
    };
    static const std::map<std::string, Receta> recetas{{"a", {"320x240", true, 15360}},
                                                       {"b", {"320x240", true, 15360}},
                                                       {"mudo", {"320x240", false, 15360}},
                                                       {"grande", {"480x272", true, 15360}},
                                                       {"escala90k", {"320x240", true, 90000}},
                                                       {"corto", {"320x240", false, 0}},
                                                       {"mpeg4", {"320x240", false, 15360, "mpeg4"}}};
    if (auto r = recetas.find(nombre); r != recetas.end()) {
      std::vector<std::string> a{"ffmpeg", "-v",    "error", "-y",
                                 "-f",     "lavfi", "-i",    "testsrc2=size=" + r->second.tamano + ":rate=30"};
      if (r->second.audio) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
      a.insert(a.end(), {"-t", "5", "-c:v", r->second.codec, "-pix_fmt", "yuv420p"});
      if (r->second.codec == "libx264") a.insert(a.end(), {"-preset", "superfast"});
      if (r->second.audio) a.insert(a.end(), {"-c:a", "aac", "-b:a", "160k", "-ac", "2"});
      if (r->second.escala) a.insert(a.end(), {"-video_track_timescale", std::to_string(r->second.escala)});
      if (nombre == "corto") a.insert(a.end(), {"-frames:v", "149", "-r", "30000/1001"});
      a.push_back(ruta.string());
      EXPECT_EQ(prueba::ejecutar(a), 0) << nombre;
    } else if (nombre == "solo_audio") {
      EXPECT_EQ(prueba::ejecutar({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "1",
                                  "-c:a", "aac", ruta.string()}),
                0);
    } else {
      // An AAC configuration with a sampling-frequency index or channel layout no decoder knows, patched
      // into a copy of a good segment: the decoder-specific descriptor, its length, then AAC LC at 48 kHz
      // in stereo.
      std::string copia = leer(tramo("a"));
      auto pos = copia.find(std::string("\x05\x80\x80\x80", 4));
      if (pos == std::string::npos || copia.substr(pos + 5, 2) != "\x11\x90") {
        ADD_FAILURE() << "no AAC configuration where expected";
        return ruta;
      }
      copia.replace(pos + 5, 2, nombre == "frecuencia13" ? "\x16\x90" : "\x11\x80");
      std::ofstream(ruta, std::ios::binary) << copia;
    }
    return ruta;
  }
  fs::path salida() const { return salida_.ruta() / "clip.mp4"; }

  static prueba::CarpetaTemporal* carpeta_;
  prueba::CarpetaTemporal salida_;
};
prueba::CarpetaTemporal* Tramos::carpeta_ = nullptr;

std::int64_t fin(const Pista& p) {
  std::int64_t f = 0;
  for (const auto& m : p.muestras) f = std::max(f, m.dts + m.duracion);
  return f;
}

// Audio laid end to end: each sample starts where the one before it ended.
void audio_continuo(const Pista& a) {
  for (std::size_t i = 1; i < a.muestras.size(); ++i)
    ASSERT_EQ(a.muestras[i].dts, a.muestras[i - 1].dts + a.muestras[i - 1].duracion) << "muestra " << i;
}

TEST_F(Tramos, TwoSegmentsJoinBackToBackWithContinuousAudio) {
  auto ms = unir_tramos(std::vector{tramo("a"), tramo("b")}, salida());
  ASSERT_TRUE(ms) << ms.error().texto;
  EXPECT_EQ(*ms, 10000u);

  auto entrada = leer_pistas(tramo("a"));
  auto ps = leer_pistas(salida());
  ASSERT_EQ(ps.size(), 2u);
  ASSERT_EQ(ps[0].tipo, AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(ps[1].tipo, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(ps[0].escala, 15360);
  EXPECT_EQ(ps[1].escala, 48000);
  EXPECT_EQ(ps[0].muestras.size(), 300u);
  EXPECT_EQ(fin(ps[0]), 2 * 5 * 15360);
  // The second segment starts where the first one's video ends, with its own rendering offsets kept.
  const auto& v1 = pista(entrada, AVMEDIA_TYPE_VIDEO)->muestras;
  for (std::size_t i = 0; i < v1.size(); ++i) {
    EXPECT_EQ(ps[0].muestras[150 + i].dts, v1[i].dts + 5 * 15360);
    EXPECT_EQ(ps[0].muestras[150 + i].pts - ps[0].muestras[150 + i].dts, v1[i].pts - v1[i].dts);
    EXPECT_EQ(ps[0].muestras[150 + i].clave, v1[i].clave);
  }
  audio_continuo(ps[1]);
  // The first segment's audio runs past its video by one priming sample, so the second's first sample
  // (the overlap) is dropped and the rest follow.
  const auto& a1 = pista(entrada, AVMEDIA_TYPE_AUDIO)->muestras;
  EXPECT_EQ(fin(*pista(entrada, AVMEDIA_TYPE_AUDIO)) - 5 * 48000, 1024);
  EXPECT_EQ(ps[1].muestras.size(), 2 * a1.size() - 1);
  EXPECT_NEAR(static_cast<double>(fin(ps[1])) / 48000, 10.0, 0.05);

  auto d = duracion_mp4(salida());
  ASSERT_TRUE(d) << d.error().texto;
  EXPECT_EQ(d->ms, 10000u);
  EXPECT_EQ(d->ancho, 320u);
  EXPECT_EQ(d->alto, 240u);

  auto cuadros = decodificar_video(salida());
  EXPECT_EQ(cuadros.size(), 300u);
  // The file type the players expect.
  EXPECT_EQ(leer(salida()).substr(4, 28), std::string("ftypisom\0\0\x02\0isomiso2avc1mp41", 28));
}

TEST_F(Tramos, ASegmentOfAnotherPictureSizeDecodesAtItsOwnSize) {
  auto ms = unir_tramos(std::vector{tramo("a"), tramo("grande"), tramo("b")}, salida());
  ASSERT_TRUE(ms) << ms.error().texto;
  EXPECT_EQ(*ms, 15000u);
  auto cuadros = decodificar_video(salida());
  ASSERT_EQ(cuadros.size(), 450u);
  for (std::size_t i = 0; i < cuadros.size(); ++i) {
    auto esperado = i >= 150 && i < 300 ? std::pair{480, 272} : std::pair{320, 240};
    ASSERT_EQ(cuadros[i], esperado) << "cuadro " << i;
  }
}

TEST_F(Tramos, AudioGapsAndLateSound) {
  {
    // A segment without sound between two with sound: the last sample before the gap is lengthened by
    // the gap, at most one second.
    ASSERT_TRUE(unir_tramos(std::vector{tramo("a"), tramo("mudo"), tramo("b")}, salida()));
    auto ps = leer_pistas(salida());
    const auto* a = pista(ps, AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    audio_continuo(*a);
    auto largas =
        std::count_if(a->muestras.begin(), a->muestras.end(), [](const Muestra& m) { return m.duracion > 1024; });
    EXPECT_EQ(largas, 1);
    auto larga =
        std::find_if(a->muestras.begin(), a->muestras.end(), [](const Muestra& m) { return m.duracion > 1024; });
    EXPECT_EQ(larga->duracion, 384 + 48000);
    EXPECT_EQ(fin(*pista(ps, AVMEDIA_TYPE_VIDEO)), 15 * 15360);
  }
  {
    // The oldest segment silent: the sound of the later ones is kept and starts with its own video.
    ASSERT_TRUE(unir_tramos(std::vector{tramo("mudo"), tramo("a")}, salida()));
    auto ps = leer_pistas(salida(), false);
    const auto* a = pista(ps, AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    ASSERT_FALSE(a->muestras.empty());
    EXPECT_NEAR(static_cast<double>(a->muestras.front().pts) / a->escala, 5.0, 0.03);
    EXPECT_NEAR(static_cast<double>(fin(*a)) / a->escala, 10.0, 0.05);
    EXPECT_EQ(decodificar_video(salida()).size(), 300u);
  }
  {
    // No segment with sound: no audio track at all.
    ASSERT_TRUE(unir_tramos(std::vector{tramo("mudo"), tramo("mudo")}, salida()));
    auto ps = leer_pistas(salida());
    EXPECT_EQ(ps.size(), 1u);
    EXPECT_EQ(pista(ps, AVMEDIA_TYPE_AUDIO), nullptr);
  }
}

TEST_F(Tramos, AnotherVideoTimescaleIsConvertedToTheFirstOne) {
  auto ms = unir_tramos(std::vector{tramo("a"), tramo("escala90k")}, salida());
  ASSERT_TRUE(ms) << ms.error().texto;
  EXPECT_EQ(*ms, 10000u);
  auto ps = leer_pistas(salida());
  EXPECT_EQ(ps[0].escala, 15360);
  EXPECT_EQ(ps[0].muestras[150].dts, 5 * 15360);
  EXPECT_EQ(ps[0].muestras[151].dts - ps[0].muestras[150].dts, 512); // one 30 fps frame
  EXPECT_EQ(fin(ps[0]), 10 * 15360);
  EXPECT_EQ(decodificar_video(salida()).size(), 300u);
}

// Segments of the recorder's own encoder from a capture that stalled at the start: the pictures held for
// reordering decode long before the first is shown, longer than the last picture lasts. The join still
// gives every picture a decoding time after the one before, and each is shown in its place, also when the
// capture then skipped frames in bursts (a busy machine) and a segment's stated length ends before its
// last sample begins.
TEST_F(Tramos, SegmentsThatStartAfterAStallJoin) {
  // Which frames of each segment's capture reach the encoder ('x').
  const std::vector<std::array<std::string, 2>> capturas{
      {std::string(60, 'x'), std::string(60, 'x')},
      {"xxxxx___x_xxxxxxxxxxxxxxxxxxxxxx______x______xx________xxxxx",
       "x______x_____xxxxx________xxxxxxxxx________xxxxxxxxx_______x"},
  };
  std::vector<std::uint8_t> pixeles(64 * 48 * 4);
  for (std::size_t caso = 0; caso < capturas.size(); ++caso) {
    SCOPED_TRACE("captura " + std::to_string(caso));
    std::vector<fs::path> rutas;
    for (std::size_t n = 0; n < 2; ++n) {
      rutas.push_back(salida_.ruta() / ("tramo-" + std::to_string(n) + ".mp4"));
      auto c = crear_codificador_mp4(64, 48, rutas.back(), false);
      ASSERT_TRUE(c) << c.error().texto;
      for (int i = 0; i < 60; ++i) {
        if (capturas[caso][n][static_cast<std::size_t>(i)] != 'x') continue;
        const std::int64_t tiempo = i < 3 ? i * 1'000'000 : 3'000'000 + (i - 3) * 166'667;
        for (std::size_t p = 0; p < pixeles.size(); ++p) pixeles[p] = static_cast<std::uint8_t>(p * 7 + i * 13);
        ASSERT_TRUE((*c)->enviar_cuadro(CuadroGrabado{64, 48, 64 * 4, pixeles, tiempo}));
        // Tiny pictures keep the encoder's queue short; any it still leaves out only make another pattern.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_TRUE((*c)->finalizar());
    }
    auto ms = unir_tramos(rutas, salida());
    ASSERT_TRUE(ms) << ms.error().texto;
    const auto pistas = leer_pistas(salida());
    const auto* v = pista(pistas, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(v);
    for (std::size_t i = 1; i < v->muestras.size(); ++i) EXPECT_LT(v->muestras[i - 1].dts, v->muestras[i].dts) << i;
    // Decoded as a player shows the clip, within its edit: every stored sample is a picture shown.
    EXPECT_EQ(decodificar_video(salida()).size(), v->muestras.size());
  }
}

TEST_F(Tramos, LengthIsTruncatedNeverRounded) {
  // 149 frames at 30000/1001: 4971.6 ms.
  auto d = duracion_mp4(tramo("corto"));
  ASSERT_TRUE(d) << d.error().texto;
  EXPECT_EQ(d->ms, 4971u);
  EXPECT_EQ(d->ancho, 320u);
}

TEST_F(Tramos, FailuresKeepTheirTexts) {
  std::ofstream(salida_ / "texto.mp4") << "no es un mp4";
  struct Caso {
    std::vector<fs::path> tramos;
    std::string texto;
    Clase clase;
  };
  for (const auto& c : std::vector<Caso>{
           {{}, "No hay tramos para unir", Clase::General},
           {{salida_ / "falta.mp4"}, "No such file or directory (os error 2)", Clase::Sistema},
           {{tramo("a"), salida_ / "falta.mp4"}, "No such file or directory (os error 2)", Clase::Sistema},
           {{salida_ / "texto.mp4"}, "Invalid data found when processing input", Clase::General},
           {{tramo("a"), tramo("solo_audio")}, "Tramo sin video", Clase::General},
           {{tramo("mpeg4"), tramo("a")}, "El video del tramo no es H.264 (avc1)", Clase::General},
           {{tramo("frecuencia13")}, "invalid sampling frequency index", Clase::General},
           {{tramo("canales0"), tramo("a")}, "invalid channel configuration", Clase::General},
       }) {
    fs::remove(salida());
    auto r = unir_tramos(c.tramos, salida());
    ASSERT_FALSE(r) << c.texto;
    EXPECT_EQ(r.error().texto, c.texto);
    EXPECT_EQ(r.error().clase, c.clase) << c.texto;
  }
  EXPECT_FALSE(fs::exists(salida()));

  auto sin_video = duracion_mp4(tramo("solo_audio"));
  ASSERT_FALSE(sin_video);
  EXPECT_EQ(sin_video.error().texto, "Sin video");
  auto falta = duracion_mp4(salida_ / "falta.mp4");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().clase, Clase::Sistema);

  // The output cannot be created: the system's text.
  auto r = unir_tramos(std::vector{tramo("a")}, salida_ / "no" / "clip.mp4");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No such file or directory (os error 2)");
}

} // namespace
