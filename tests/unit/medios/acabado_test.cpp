#include "app_prueba.h"
#include "archivos_prueba.h"
#include "core/reloj.h"
#include "fallos_sistema.h"
#include "medios/acabado.h"
#include "medios/medios.h"
#include "medios/mp4_prueba.h"
#include "medios/tramos.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <iostream>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace vq;
namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

using prueba::leer;

std::vector<std::string> nombres(const fs::path& carpeta) {
  std::vector<std::string> n;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
    n.push_back(it->path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

std::size_t con_final(const fs::path& carpeta, std::string_view final_nombre) {
  auto n = nombres(carpeta);
  return static_cast<std::size_t>(
      std::count_if(n.begin(), n.end(), [&](auto& x) { return x.ends_with(final_nombre); }));
}

// The grey a picture of one colour was drawn with, from a decoded picture's brightness (the encoder's
// studio range) or a JPEG's (full range).
int gris_de_luma(int y) { return static_cast<int>(std::lround((y - 16) * 255.0 / 219.0)); }

int gris_de_jpeg(const std::string& jpeg) {
  tjhandle h = tjInitDecompress();
  int ancho = 0, alto = 0, sub = 0, color = 0;
  auto* datos = reinterpret_cast<const unsigned char*>(jpeg.data());
  std::vector<std::uint8_t> bgr;
  if (tjDecompressHeader3(h, datos, jpeg.size(), &ancho, &alto, &sub, &color) == 0) {
    bgr.resize(static_cast<std::size_t>(ancho) * alto * 3);
    if (tjDecompress2(h, datos, jpeg.size(), bgr.data(), ancho, 0, alto, TJPF_BGR, 0) != 0) bgr.clear();
  }
  tjDestroy(h);
  return bgr.empty() ? -1 : bgr[bgr.size() / 2];
}

struct Imagen {
  int ancho = 0, alto = 0;
  int gris = 0;
};
struct Video {
  std::vector<Imagen> imagenes;
  bool audio = false;
};

// Every picture of the file's video decoded strictly (a decoding error fails the test), in order.
Video decodificar_clip(const fs::path& ruta) {
  const auto l = prueba::decodificar_mp4(ruta, true);
  EXPECT_FALSE(l.codec_video.empty()) << "no video in " << ruta;
  EXPECT_EQ(l.errores, 0) << ruta;
  Video v;
  v.audio = l.hay_audio;
  for (const auto& c : l.cuadros) v.imagenes.push_back({c.ancho, c.alto, gris_de_luma(c.y(c.ancho / 2, c.alto / 2))});
  return v;
}

std::vector<std::uint8_t> de_un_gris(std::uint32_t ancho, std::uint32_t alto, std::uint8_t gris) {
  std::vector<std::uint8_t> p(std::size_t{ancho} * alto * 4, gris);
  for (std::size_t i = 3; i < p.size(); i += 4) p[i] = 0xFF;
  return p;
}

// 100 ms of a 440 Hz tone, 48 kHz stereo, continuing where the last call ended.
std::vector<std::uint8_t> tono(std::uint64_t& muestra) {
  std::vector<std::uint8_t> pcm(4800 * 4);
  for (std::size_t k = 0; k < 4800; ++k, ++muestra) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440.0 * muestra / 48000.0));
    for (int canal = 0; canal < 2; ++canal) {
      pcm[k * 4 + canal * 2] = static_cast<std::uint8_t>(v & 0xFF);
      pcm[k * 4 + canal * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
  return pcm;
}

// The real encoder, except that a frame its short queue leaves out (a busy machine) is sent again: the
// files then hold every frame, and their lengths are known to the test.
class SinDescartes : public Codificador {
public:
  explicit SinDescartes(std::unique_ptr<Codificador> real) : real_(std::move(real)) {}
  Hecho enviar_cuadro(const CuadroGrabado& c) override {
    for (;;) {
      const auto antes = real_->descartados();
      VQ_TRY(real_->enviar_cuadro(c));
      if (real_->descartados() == antes) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Hecho enviar_audio(std::span<const std::uint8_t> pcm) override { return real_->enviar_audio(pcm); }
  Hecho finalizar() override { return real_->finalizar(); }
  std::uint64_t descartados() const override { return real_->descartados(); }

private:
  std::unique_ptr<Codificador> real_;
};

Resultado<std::unique_ptr<Codificador>> codificador_sin_descartes(std::uint32_t ancho, std::uint32_t alto,
                                                                  const fs::path& ruta, bool con_audio) {
  auto real = VQ_TRY(crear_codificador_mp4(ancho, alto, ruta, con_audio));
  return std::make_unique<SinDescartes>(std::move(real));
}

// An MP4 as the recorder's encoder writes it: `cuadros` pictures of one grey 100 ms apart, with a tone.
void hacer_mp4(const fs::path& ruta, int cuadros, std::uint8_t gris, std::uint32_t ancho = 64, std::uint32_t alto = 48,
               bool audio = true) {
  auto cod = codificador_sin_descartes(ancho, alto, ruta, audio);
  ASSERT_TRUE(cod) << cod.error().texto;
  const auto pixeles = de_un_gris(ancho, alto, gris);
  std::uint64_t muestra = 0;
  for (int i = 0; i < cuadros; ++i) {
    ASSERT_TRUE((*cod)->enviar_cuadro(CuadroGrabado{ancho, alto, ancho * 4, pixeles, std::int64_t{i} * 1'000'000}));
    if (audio) {
      ASSERT_TRUE((*cod)->enviar_audio(tono(muestra)));
    }
  }
  auto fin = (*cod)->finalizar();
  ASSERT_TRUE(fin) << fin.error().texto;
}

// The game's sound as the capture hands it over: 100 ms of tone on every call.
class TonoFalso : public FuenteAudio {
public:
  std::vector<std::uint8_t> tomar() override { return tono(muestra_); }

private:
  std::uint64_t muestra_ = 0;
};

struct Evento {
  std::string tipo;
  Json datos;
};

// The captures root of a temporary folder, an app over it, and a recorder with the real encoder and
// this finishing, driven frame by frame on a clock of the test's.
class Acabado : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("VELQUORA_CAPTURAS_DIR", raiz().c_str(), 1);
    fs::create_directories(buffer());
    fs::create_directories(juego());
  }
  void TearDown() override {
    ::unsetenv("VELQUORA_CAPTURAS_DIR");
    if (tmp_antes) ::setenv("TMPDIR", tmp_antes->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  fs::path raiz() const { return dir / "caps"; }
  fs::path buffer() const { return raiz() / "_buffer"; }
  fs::path juego() const { return raiz() / "juego-a"; }

  // From now on the shared temporary folder is an empty one of the test's.
  fs::path temporal_vigilado() {
    if (const char* t = std::getenv("TMPDIR")) tmp_antes = t;
    const auto t = dir / "tmp-compartido";
    fs::create_directories(t);
    ::setenv("TMPDIR", t.c_str(), 1);
    return t;
  }

  Grabador& grabador(ModoGrabacion modo, std::string id_juego = "juego-a", bool sonido = true) {
    AjustesGrabador a;
    a.juego = std::move(id_juego);
    a.carpeta = modo == ModoGrabacion::buffer ? buffer() : juego();
    // Without a sound server no process's sound can be taken.
    if (sonido) a.audio = 4242;
    a.emitir = [this](std::string_view tipo, const Json& datos) { eventos.push_back({std::string(tipo), datos}); };
    a.al_terminar = [this] { ++terminados; };
    a.control = control;
    a.modo = modo;
    MediosGrabador m;
    m.crear_codificador = codificador_sin_descartes;
    m.iniciar_audio = [](std::uint32_t) -> Resultado<std::unique_ptr<FuenteAudio>> {
      return std::make_unique<TonoFalso>();
    };
    m.reloj = [this] { return ahora; };
    m.acabado = acabado;
    g.emplace(std::move(a), std::move(m));
    return *g;
  }

  // Frame `i` of the recording, captured and delivered i × 100 ms after its start.
  void cuadro(int i, std::uint8_t gris) {
    ahora = origen + std::chrono::milliseconds(100) * i;
    pixeles = de_un_gris(64, 48, gris);
    g->al_cuadro(CuadroGrabado{64, 48, 64 * 4, pixeles, std::int64_t{i} * 1'000'000}, alto);
  }

  // The capture's idle call i × 100 ms in: nothing drawn since the last frame, whose picture it hands over again.
  void quieto(int i) {
    ahora = origen + std::chrono::milliseconds(100) * i;
    const CuadroGrabado c{64, 48, 64 * 4, pixeles, std::int64_t{i} * 1'000'000};
    g->al_reposo(&c, alto);
  }

  std::vector<std::string> tipos() const {
    std::vector<std::string> t;
    for (auto& e : eventos) t.push_back(e.tipo);
    return t;
  }
  std::optional<std::string> ultimo_error() {
    std::lock_guard b(control->mutex_error);
    return control->ultimo_error;
  }
  // The record of the capture an event announced, read back from its file.
  Item registro_de(const Evento& e) {
    const auto id = e.datos.at("id").get<std::string>();
    auto item = leer_registro(leer(juego() / (id + ".json")), id);
    EXPECT_TRUE(item) << (item ? "" : item.error().texto);
    return item.value_or(Item{});
  }

  prueba::CarpetaTemporal dir;
  prueba::AppPrueba app{dir / "app"};
  std::shared_ptr<AcabadoClips> acabado = crear_acabado_clips(app.app);
  std::shared_ptr<ControlGrabacion> control = std::make_shared<ControlGrabacion>();
  std::vector<Evento> eventos;
  int terminados = 0;
  steady_clock::time_point origen = steady_clock::now();
  steady_clock::time_point ahora = origen;
  std::vector<std::uint8_t> pixeles;
  std::atomic<bool> alto{false};
  std::optional<Grabador> g;
  std::optional<std::string> tmp_antes;
};

} // namespace

TEST_F(Acabado, ClipBecomesACaptureWithItsRecordThumbnailAndOneMp4) {
  auto& gr = grabador(ModoGrabacion::clip);
  const auto parcial = juego() / (nuevo_id_captura() + ".mp4.parcial");
  hacer_mp4(parcial, 20, 120);
  const auto original = leer(parcial);
  const auto antes = ahora_ms();

  acabado->clip(gr, Tramo{parcial, ImagenJpeg{"miniatura", 4, 3}});

  ASSERT_EQ(tipos(), std::vector<std::string>{"clip"});
  const auto item = registro_de(eventos[0]);
  const auto& id = item.id;
  EXPECT_NE(id + ".mp4.parcial", parcial.filename().string()) << "the capture has an id of its own";
  EXPECT_EQ(nombres(juego()), (std::vector<std::string>{id + "-mini.jpg", id + ".json", id + ".mp4"}));
  EXPECT_EQ(item_a_json(item), eventos[0].datos);
  EXPECT_EQ(item.juego, "juego-a");
  EXPECT_EQ(item.tipo, "clip");
  EXPECT_EQ(item.archivo, id + ".mp4");
  EXPECT_EQ(item.miniatura, id + "-mini.jpg");
  EXPECT_EQ(item.ancho, 64u);
  EXPECT_EQ(item.alto, 48u);
  // Twenty pictures 100 ms apart, the last as long as the others.
  EXPECT_EQ(item.duracionMs, 2000u);
  EXPECT_EQ(leer(juego() / item.archivo), original);
  EXPECT_EQ(item.bytes, original.size());
  EXPECT_EQ(leer(juego() / item.miniatura), "miniatura");
  EXPECT_EQ(item.miniaturaBytes, 9u);
  EXPECT_GE(item.creado, antes);
  EXPECT_LE(item.creado, ahora_ms());
  EXPECT_FALSE(item.subido);
  EXPECT_FALSE(ultimo_error());
}

// A clip that cannot become a capture is refused before its move: nothing of it reaches the library, and its
// work file stays where it plays, as it may be the only copy of the recording; one that cannot play goes.
// (Once moved, a clip is kept whatever fails: see the system refusals below.)
TEST_F(Acabado, AClipThatCannotBeMadeKeepsOnlyAWorkFileThatPlays) {
  struct Caso {
    const char* nombre;
    std::string juego;
    bool video;
    bool miniatura;
    std::string error;
  };
  prueba::CarpetaTemporal otra;
  std::ofstream(otra / "basura.mp4") << "no es un mp4";
  auto ilegible = medios::duracion_mp4(otra / "basura.mp4");
  ASSERT_FALSE(ilegible);
  const std::vector<Caso> casos = {
      {"without a thumbnail", "juego-a", true, false, "Sin miniatura"},
      {"an unreadable work file", "juego-a", false, true, ilegible.error().texto},
      {"a game id no folder may have", "Juego A", true, true, "Juego inválido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    eventos.clear();
    auto& gr = grabador(ModoGrabacion::clip, c.juego);
    const auto parcial = juego() / (nuevo_id_captura() + ".mp4.parcial");
    if (c.video) hacer_mp4(parcial, 5, 90);
    else std::ofstream(parcial) << "no es un mp4";
    std::optional<ImagenJpeg> mini;
    if (c.miniatura) mini = ImagenJpeg{"jpeg", 2, 2};

    acabado->clip(gr, Tramo{parcial, mini});

    const auto texto = "No se pudo guardar el clip: " + c.error +
                       (c.video ? " (la grabación quedó en " + parcial.string() + ")" : std::string());
    ASSERT_EQ(tipos(), std::vector<std::string>{"error"});
    EXPECT_EQ(eventos[0].datos, Json(texto));
    EXPECT_EQ(ultimo_error(), texto);
    EXPECT_EQ(nombres(juego()),
              c.video ? std::vector<std::string>{parcial.filename().string()} : std::vector<std::string>{});
    fs::remove(parcial);
  }
  // A work file that is gone: the copy's own system text.
  eventos.clear();
  acabado->clip(grabador(ModoGrabacion::clip), Tramo{juego() / "1-00000000.mp4.parcial", ImagenJpeg{"jpeg", 2, 2}});
  ASSERT_EQ(tipos(), std::vector<std::string>{"error"});
  EXPECT_EQ(eventos[0].datos, Json("No se pudo guardar el clip: " + texto_error_so(ENOENT)));
  EXPECT_EQ(nombres(juego()), std::vector<std::string>{});
}

namespace {

// A report's game folder as JUEGO and every capture id in it as ID, so a table can name the files a run made.
std::string sin_ids(std::string texto, const fs::path& juego) {
  const auto carpeta = juego.string();
  for (std::size_t i; (i = texto.find(carpeta)) != std::string::npos;) texto.replace(i, carpeta.size(), "JUEGO");
  static const std::regex id("[0-9]+-[0-9a-f]{8}");
  return std::regex_replace(texto, id, "ID");
}

} // namespace

// Refusals of the real system, each in a child process: the move (as across file systems, or as on NFS and
// FUSE drives, which know no rename that refuses to replace, some of them no links either), then the copy
// too (a full disk, which a network drive may tell only at the sync), and the record's write after the clip
// is already in place. Both ways to a clip meet each: a manual clip's work file, and the save of the last 30 s,
// whose join is a work file of the game's folder too. Every row leaves the recording in a file that plays
// outside the buffer's folder: a capture, or a file the error names.
TEST_F(Acabado, AMoveRefusedBecomesALinkOrACopyAndNoFailureLosesTheRecording) {
  struct Caso {
    const char* nombre;
    std::vector<std::pair<long, int>> negadas;
    std::string esperado; // FALLO: the way's own words
  };
  const std::string io = texto_error_so(EIO);
  const std::string lleno = texto_error_so(ENOSPC);
  const std::string en_su_lugar = "clip; mp4=1 mini=1 json=1 parcial=0; same bytes; plays";
  const std::vector<Caso> casos = {
      {"no fault", {}, en_su_lugar},
      {"move refused", {{SYS_renameat2, EXDEV}}, en_su_lugar},
      {"no rename that refuses to replace", {{SYS_renameat2, EINVAL}}, en_su_lugar},
      {"no such rename, no links", {{SYS_renameat2, EINVAL}, {SYS_linkat, EPERM}}, en_su_lugar},
      {"no such rename, no links, the disk full",
       {{SYS_renameat2, EINVAL}, {SYS_linkat, EPERM}, {SYS_fsync, ENOSPC}},
       "error FALLO" + lleno +
           " (la grabación quedó en JUEGO/ID.mp4.parcial); mp4=0 mini=0 json=0 parcial=1; same bytes; plays; "
           "the file named plays"},
      {"move and copy refused",
       {{SYS_renameat2, EXDEV}, {SYS_fsync, EIO}},
       "error FALLO" + io +
           " (la grabación quedó en JUEGO/ID.mp4.parcial); mp4=0 mini=0 json=0 parcial=1; same bytes; plays; "
           "the file named plays"},
      {"record refused",
       {{SYS_fsync, EIO}},
       "error FALLONo se pudo guardar: " + io +
           " (la grabación quedó en JUEGO/ID.mp4); mp4=1 mini=1 json=0 parcial=0; same bytes; plays; the file "
           "named plays"},
  };
  // The save's segments, and the file their join makes.
  std::vector<fs::path> tramos;
  ColaTramos cola;
  for (std::uint32_t k = 0; k < 2; ++k) {
    tramos.push_back(buffer() / nombre_tramo(k));
    hacer_mp4(tramos.back(), 5, static_cast<std::uint8_t>(60 + 60 * k));
    cola.push_back({tramos.back(), ImagenJpeg{"jpeg", 2, 2}});
  }
  const auto en_buffer = nombres(buffer());
  ASSERT_TRUE(medios::unir_tramos(tramos, dir / "unido.mp4"));
  const auto unido = leer(dir / "unido.mp4");
  struct Camino {
    const char* nombre;
    std::string prefijo;
    std::function<std::string()> hacer; // the bytes the recording's file must keep
  };
  const std::vector<Camino> caminos = {
      {"a manual clip", "No se pudo guardar el clip: ",
       [&] {
         auto& gr = grabador(ModoGrabacion::clip);
         const auto parcial = juego() / (nuevo_id_captura() + ".mp4.parcial");
         hacer_mp4(parcial, 5, 90);
         auto original = leer(parcial);
         acabado->clip(gr, Tramo{parcial, ImagenJpeg{"jpeg", 2, 2}});
         return original;
       }},
      {"the last 30 s", "No se pudieron guardar los últimos 30 s: ",
       [&] {
         acabado->ultimos_30s(grabador(ModoGrabacion::buffer), cola);
         return unido;
       }},
  };
  for (const auto& camino : caminos) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(camino.nombre) + ", " + c.nombre);
      eventos.clear();
      auto salida = prueba::en_hijo([&]() -> std::string {
        for (auto [llamada, error] : c.negadas)
          if (!prueba::negar_llamada(llamada, error)) return "no seccomp";
        const auto original = camino.hacer();
        std::string r;
        for (auto& e : eventos) r += e.tipo + (e.datos.is_string() ? " " + e.datos.get<std::string>() : "");
        r += "; mp4=" + std::to_string(con_final(juego(), ".mp4")) +
             " mini=" + std::to_string(con_final(juego(), "-mini.jpg")) +
             " json=" + std::to_string(con_final(juego(), ".json")) +
             " parcial=" + std::to_string(con_final(juego(), ".parcial"));
        bool suena = false;
        for (auto& n : nombres(juego())) {
          if (!n.ends_with(".mp4") && !n.ends_with(".parcial")) continue;
          if (leer(juego() / n) == original) r += "; same bytes";
          suena = suena || medios::duracion_mp4(juego() / n).has_value();
        }
        if (suena) r += "; plays";
        const std::string dice = "(la grabación quedó en ";
        if (!eventos.empty() && eventos.back().datos.is_string()) {
          const auto texto = eventos.back().datos.get<std::string>();
          if (auto i = texto.find(dice); i != std::string::npos && texto.ends_with(")")) {
            const fs::path nombrado = texto.substr(i + dice.size(), texto.size() - 1 - i - dice.size());
            if (medios::duracion_mp4(nombrado)) r += "; the file named plays";
          }
        }
        return r;
      });
      if (salida.informe == "no seccomp") GTEST_SKIP() << "the system offers no seccomp";
      EXPECT_TRUE(salida.termino_bien);
      auto esperado = c.esperado;
      if (auto i = esperado.find("FALLO"); i != std::string::npos) esperado.replace(i, 5, camino.prefijo);
      EXPECT_EQ(sin_ids(salida.informe, juego()), esperado);
      EXPECT_EQ(nombres(buffer()), en_buffer) << "the buffer's folder keeps its segments alone";
      for (auto& n : nombres(juego())) fs::remove(juego() / n);
    }
  }
}

// A save whose join the system will not take: the drive read-only or full, the game's folder refused, or a real
// drive with room for the rotating segments but not for a second copy of them. The segments the join was made of are
// kept as second names of their files in a folder the rotation never touches, the game's or, where that refuses,
// one beside the buffer's; the error names it, and its parts play in order after the rotation took the segments.
TEST_F(Acabado, ASaveWhoseJoinCannotBeWrittenKeepsItsSegmentsOutOfTheRotation) {
  struct Caso {
    const char* nombre;
    int al_escribir = 0; // every opening for writing fails so
    std::vector<prueba::Falla> proximas = {};
    bool disco_justo = false; // a drive of its own with room for the segments and little more
    std::string esperado;
    std::vector<std::pair<long, int>> negadas = {}; // every call fails so
  };
  const std::string prefijo = "error No se pudieron guardar los últimos 30 s: ";
  const auto en_juego = [](int error) {
    return "No se pudieron guardar los últimos 30 s: " + texto_error_so(error) +
           " (la grabación quedó en 2 partes en JUEGO/ID-ultimos-30-s); 2 parts play after the rotation, the "
           "segments' bytes in order";
  };
  const std::vector<Caso> casos = {
      {"a read-only drive", EROFS, {}, false, "error " + en_juego(EROFS)},
      {"the folder refused", EACCES, {}, false, "error " + en_juego(EACCES)},
      {"a full drive", ENOSPC, {}, false, "error " + en_juego(ENOSPC)},
      {"a drive with room for the segments only", 0, {}, true, "error " + en_juego(ENOSPC)},
      {"the game's folder refuses a folder of its own",
       EACCES,
       {{SYS_mkdir, EACCES}, {SYS_mkdirat, EACCES}},
       false,
       prefijo + texto_error_so(EACCES) +
           " (la grabación quedó en 2 partes en RAIZ/_ultimos-30-s-ID); 2 parts play after the rotation, the "
           "segments' bytes in order"},
      // A drive without links (the FAT family) or a file at its link limit: the segments are moved instead.
      {"a full drive without links",
       ENOSPC,
       {},
       false,
       "error " + en_juego(ENOSPC),
       {{SYS_link, EPERM}, {SYS_linkat, EPERM}}},
      {"a full drive, links at their limit",
       ENOSPC,
       {},
       false,
       "error " + en_juego(ENOSPC),
       {{SYS_link, EMLINK}, {SYS_linkat, EMLINK}}},
      {"no links, the game's folder on another drive",
       ENOSPC,
       {{SYS_renameat2, EXDEV}},
       false,
       prefijo + texto_error_so(ENOSPC) +
           " (la grabación quedó en 2 partes en RAIZ/_ultimos-30-s-ID); 2 parts play after the rotation, the "
           "segments' bytes in order",
       {{SYS_link, EPERM}, {SYS_linkat, EPERM}}},
      {"no links and no moves anywhere",
       ENOSPC,
       {},
       false,
       prefijo + texto_error_so(ENOSPC) + "; nothing named",
       {{SYS_link, EPERM}, {SYS_linkat, EPERM}, {SYS_renameat2, EPERM}}},
  };
  prueba::CarpetaTemporal fuente;
  std::vector<std::string> bytes;
  std::uintmax_t total = 0;
  for (std::uint32_t k = 0; k < 2; ++k) {
    const auto ruta = fuente / nombre_tramo(k);
    hacer_mp4(ruta, 20, static_cast<std::uint8_t>(60 + 60 * k));
    bytes.push_back(leer(ruta));
    total += (bytes.back().size() + 4095) / 4096 * 4096;
  }
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    eventos.clear();
    auto salida = prueba::en_hijo([&]() -> std::string {
      if (c.disco_justo) {
        // A drive of its own over the captures root, private to this child.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return "no mount namespace";
        const auto tamano = "size=" + std::to_string(total + 8192);
        if (::mount("tmpfs", raiz().c_str(), "tmpfs", 0, tamano.c_str()) != 0) return "no mount namespace";
        fs::create_directories(buffer());
        fs::create_directories(juego());
      }
      ColaTramos cola;
      for (std::uint32_t k = 0; k < 2; ++k) {
        cola.push_back({buffer() / nombre_tramo(k), ImagenJpeg{"jpeg", 2, 2}});
        fs::copy_file(fuente / nombre_tramo(k), cola.back().ruta, fs::copy_options::overwrite_existing);
      }
      if (c.al_escribir && !prueba::negar_abrir_para_escribir(c.al_escribir)) return "no seccomp";
      for (auto [llamada, error] : c.negadas)
        if (!prueba::negar_llamada(llamada, error)) return "no seccomp";
      if (!c.proximas.empty() && !prueba::fallar_las_proximas(c.proximas)) return "no seccomp";
      acabado->ultimos_30s(grabador(ModoGrabacion::buffer), cola);
      std::string r;
      for (auto& e : eventos) r += e.tipo + (e.datos.is_string() ? " " + e.datos.get<std::string>() : "");
      // The rotation takes the segments.
      for (const auto& t : cola) fs::remove(t.ruta);
      const std::string dice = " partes en ";
      const auto texto = eventos.empty() || !eventos.back().datos.is_string() ? std::string()
                                                                              : eventos.back().datos.get<std::string>();
      const auto i = texto.find(dice);
      if (i == std::string::npos || !texto.ends_with(")")) return r + "; nothing named";
      const fs::path nombrada = texto.substr(i + dice.size(), texto.size() - 1 - i - dice.size());
      const auto partes = nombres(nombrada);
      std::size_t suenan = 0;
      bool iguales = partes.size() == bytes.size();
      for (std::size_t k = 0; k < partes.size(); ++k) {
        if (medios::duracion_mp4(nombrada / partes[k])) ++suenan;
        iguales =
            iguales && partes[k] == "parte-" + std::to_string(k + 1) + ".mp4" && leer(nombrada / partes[k]) == bytes[k];
      }
      r += "; " + std::to_string(suenan) + " parts play after the rotation";
      if (iguales) r += ", the segments' bytes in order";
      return r;
    });
    if (salida.informe == "no seccomp") GTEST_SKIP() << "the system offers no seccomp";
    if (salida.informe == "no mount namespace") {
      std::cerr << "skipped: no mount namespace for a drive of its own\n";
      continue;
    }
    EXPECT_TRUE(salida.termino_bien);
    auto informe = sin_ids(salida.informe, juego());
    const auto raiz_texto = raiz().string();
    if (auto i = informe.find(raiz_texto); i != std::string::npos) informe.replace(i, raiz_texto.size(), "RAIZ");
    EXPECT_EQ(informe, c.esperado);
    EXPECT_EQ(con_final(juego(), ".parcial"), 0u) << "a join cut short goes";
    for (auto& n : nombres(juego())) fs::remove_all(juego() / n);
    for (auto& n : nombres(raiz()))
      if (n.starts_with("_ultimos")) fs::remove_all(raiz() / n);
  }
}

// A manual clip from the recorder's first frame to its stop, through the real encoder and this finishing.
TEST_F(Acabado, ClipsOfNoFrameOneFrameAndHalfASecond) {
  struct Caso {
    const char* nombre;
    int cuadros; // delivered before the stop
    std::uint32_t ms;
  };
  const std::vector<Caso> casos = {
      {"stopped before any frame", 0, 0},
      // A lone picture lasts one frame at 60 a second.
      {"one frame, stopped at the next", 1, 16},
      {"half a second", 6, 600},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    eventos.clear();
    terminados = 0;
    control = std::make_shared<ControlGrabacion>();
    grabador(ModoGrabacion::clip);
    for (int i = 0; i < c.cuadros; ++i) cuadro(i, static_cast<std::uint8_t>(40 + 20 * i));
    control->detener = true;
    cuadro(c.cuadros, 250);

    EXPECT_EQ(terminados, 1);
    EXPECT_TRUE(alto.exchange(false));
    if (c.cuadros == 0) {
      EXPECT_EQ(tipos(), std::vector<std::string>{"clip-terminado"});
      EXPECT_EQ(nombres(juego()), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(tipos(), (std::vector<std::string>{"clip-grabando", "clip", "clip-terminado"}))
        << (ultimo_error() ? *ultimo_error() : "");
    const auto item = registro_de(eventos[1]);
    EXPECT_EQ(nombres(juego()), (std::vector<std::string>{item.id + "-mini.jpg", item.id + ".json", item.id + ".mp4"}));
    // Pictures 100 ms apart from the first frame on; the thumbnail is the first of them, the clip being too short
    // for the one taken at a second.
    EXPECT_EQ(item.duracionMs, c.ms);
    EXPECT_NEAR(gris_de_jpeg(leer(juego() / item.miniatura)), 40, 4);
    const auto video = decodificar_clip(juego() / item.archivo);
    ASSERT_FALSE(video.imagenes.empty());
    EXPECT_NEAR(video.imagenes.front().gris, 40, 4);
    EXPECT_NEAR(video.imagenes.back().gris, 40 + 20 * (c.cuadros - 1), 4);
    // The sound begins with the first picture: a lone one has none yet.
    EXPECT_EQ(video.audio, c.cuadros > 1);
    for (auto& n : nombres(juego())) fs::remove(juego() / n);
  }
}

// A game that draws once and then stands still (paused, a menu, a loading screen), one that draws every 2 s, and one
// that draws all the time, with and without a sound server: every clip keeps the picture on screen for its whole
// length, from the press to the stop, and all of its sound. The capture's idle calls hand the picture still shown
// every 100 ms; the stop comes 4 s in.
TEST_F(Acabado, AClipLastsFromThePressToTheStopWhateverTheGameDraws) {
  struct Caso {
    const char* nombre;
    int cada; // a frame every `cada` × 100 ms
  };
  const std::vector<Caso> casos = {{"one frame, then none", 1000}, {"a frame every 2 s", 20}, {"animated", 1}};
  for (const bool sonido : {true, false}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (sonido ? ", with sound" : ", no sound server"));
      eventos.clear();
      control = std::make_shared<ControlGrabacion>();
      grabador(ModoGrabacion::clip, "juego-a", sonido);
      for (int i = 0; i < 40; ++i) {
        if (i % c.cada == 0) cuadro(i, static_cast<std::uint8_t>(40 + i * 5));
        else quieto(i);
      }
      control->detener = true;
      if (40 % c.cada == 0) cuadro(40, 250);
      else quieto(40);

      ASSERT_EQ(tipos(), (std::vector<std::string>{"clip-grabando", "clip", "clip-terminado"}))
          << (ultimo_error() ? *ultimo_error() : "");
      const auto item = registro_de(eventos[1]);
      EXPECT_EQ(item.duracionMs, 4000u);
      const auto leido = prueba::decodificar_mp4(juego() / item.archivo, true);
      EXPECT_EQ(leido.errores, 0);
      EXPECT_NEAR(leido.duracion_video, 4.0, 0.02);
      EXPECT_EQ(leido.hay_audio, sonido);
      if (sonido) {
        // To the last picture recorded, 100 ms before the stop.
        EXPECT_NEAR(static_cast<double>(leido.izquierda.size()) / 48000, 3.9, 0.05);
      }
      ASSERT_FALSE(leido.cuadros.empty());
      // The picture of the last frame drawn is what the clip ends on.
      const int ultimo = (39 / c.cada) * c.cada;
      EXPECT_NEAR(gris_de_luma(leido.cuadros.back().y(32, 24)), 40 + ultimo * 5, 4);
      for (auto& n : nombres(juego())) fs::remove(juego() / n);
    }
  }
}

namespace {

// Segment k of a buffer run is drawn in its own grey.
std::uint8_t gris_tramo(int k) { return static_cast<std::uint8_t>(30 + 25 * k); }
int tramo_de_gris(int gris) { return static_cast<int>(std::lround((gris - 30) / 25.0)); }

} // namespace

// The replay buffer through the real encoder: frame i (every 100 ms) belongs to segment (i - 1) / 50, and
// each segment is drawn in its own grey, so the saved clip tells which segments it joined.
TEST_F(Acabado, BufferSavesTheNewestSegmentsReachingThirtySecondsAndGoesOn) {
  struct Caso {
    const char* nombre;
    int ultimo_cuadro; // the save request comes with the frame after it
    std::vector<int> tramos_unidos;
    int tramo_miniatura;
    std::uint32_t ms; // the joined segments' pictures, 100 ms each
  };
  const std::vector<Caso> casos = {
      // 7 finished segments of 5 s and a current one of 2.1 s: the current and the six newest.
      {"seven segments and two seconds", 370, {1, 2, 3, 4, 5, 6, 7}, 4, 32'100},
      // The first segment holds the frame that started it too.
      {"twelve seconds", 120, {0, 1, 2}, 1, 12'200},
  };
  const auto temporal = temporal_vigilado();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    eventos.clear();
    fs::remove_all(buffer());
    fs::create_directories(buffer());
    auto& gr = grabador(ModoGrabacion::buffer);
    for (int i = 0; i <= c.ultimo_cuadro; ++i) cuadro(i, gris_tramo(std::max(i - 1, 0) / 50));
    const int guardado = c.ultimo_cuadro + 1;
    const auto numero = gr.numero_tramo();
    control->guardar = true;
    cuadro(guardado, gris_tramo((guardado - 1) / 50));

    ASSERT_EQ(tipos(), std::vector<std::string>{"clip"}) << (ultimo_error() ? *ultimo_error() : "");
    const auto item = registro_de(eventos[0]);
    EXPECT_EQ(nombres(juego()), (std::vector<std::string>{item.id + "-mini.jpg", item.id + ".json", item.id + ".mp4"}));
    EXPECT_EQ(item.ancho, 64u);
    EXPECT_EQ(item.alto, 48u);
    EXPECT_EQ(item.duracionMs, c.ms);
    EXPECT_EQ(item.bytes, fs::file_size(juego() / item.archivo));
    EXPECT_EQ(tramo_de_gris(gris_de_jpeg(leer(juego() / item.miniatura))), c.tramo_miniatura);

    const auto video = decodificar_clip(juego() / item.archivo);
    EXPECT_TRUE(video.audio);
    std::vector<int> tramos;
    for (const auto& im : video.imagenes) {
      EXPECT_EQ(std::make_pair(im.ancho, im.alto), std::make_pair(64, 48));
      const int t = tramo_de_gris(im.gris);
      if (tramos.empty() || tramos.back() != t) tramos.push_back(t);
    }
    EXPECT_EQ(tramos, c.tramos_unidos);

    // The segments stay for the next save, the buffer's folder holds nothing else, and the next frame starts a
    // new segment with a file of its own.
    for (const auto& n : nombres(buffer())) EXPECT_TRUE(n.starts_with("tramo-")) << n;
    EXPECT_EQ(gr.cola().size(), std::min<std::size_t>(numero + 1, 8));
    for (const auto& t : gr.cola()) EXPECT_TRUE(fs::exists(t.ruta)) << t.ruta;
    EXPECT_FALSE(gr.terminado());
    cuadro(guardado + 1, 0);
    cuadro(guardado + 2, 0);
    EXPECT_TRUE(fs::exists(buffer() / nombre_tramo(numero + 2)));
    EXPECT_FALSE(gr.terminado());
    EXPECT_EQ(tipos(), std::vector<std::string>{"clip"});
    for (auto& n : nombres(juego())) fs::remove(juego() / n);
  }
  EXPECT_EQ(nombres(temporal), std::vector<std::string>{}) << "work files belong in the launcher's own folders";
}

// A save straight from a queue of segments made beforehand, to pick the thumbnail, skip segments that hold
// nothing, and see failures through.
class Guardado : public Acabado {
protected:
  // Seven segments of 4 s (together below 30 s, so all are joined), segment k drawn in grey 30 + 25k.
  ColaTramos siete(const std::vector<bool>& con_miniatura) {
    ColaTramos cola;
    for (int k = 0; k < 7; ++k) {
      const auto ruta = buffer() / nombre_tramo(static_cast<std::uint32_t>(k));
      if (!fs::exists(ruta)) hacer_mp4(ruta, 40, gris_tramo(k));
      std::optional<ImagenJpeg> mini;
      if (con_miniatura[static_cast<std::size_t>(k)]) mini = ImagenJpeg{"mini-" + std::to_string(k), 2, 2};
      cola.push_back({ruta, mini});
    }
    return cola;
  }
};

TEST_F(Guardado, TheThumbnailIsTheMiddleSegmentsOrTheOldestOneThatHasOne) {
  struct Caso {
    std::vector<bool> con_miniatura;
    std::optional<std::string> miniatura;
  };
  const std::vector<Caso> casos = {
      {{true, true, true, true, true, true, true}, "mini-3"},
      {{true, true, true, false, true, true, true}, "mini-0"},
      {{false, false, false, false, false, true, false}, "mini-5"},
      {{false, false, false, false, false, false, false}, std::nullopt},
  };
  auto& gr = grabador(ModoGrabacion::buffer);
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::PrintToString(c.con_miniatura));
    eventos.clear();
    acabado->ultimos_30s(gr, siete(c.con_miniatura));
    ASSERT_EQ(eventos.size(), 1u);
    if (!c.miniatura) {
      // No capture can be made, but the join plays: it stays, named, as a clip's work file would.
      const auto quedo = nombres(juego());
      ASSERT_EQ(quedo.size(), 1u);
      EXPECT_TRUE(quedo[0].ends_with(".mp4.parcial")) << quedo[0];
      EXPECT_EQ(eventos[0].tipo, "error");
      EXPECT_EQ(eventos[0].datos,
                Json("No se pudieron guardar los últimos 30 s: Sin miniatura (la grabación quedó en " +
                     (juego() / quedo[0]).string() + ")"));
      auto video = medios::duracion_mp4(juego() / quedo[0]);
      EXPECT_EQ(video ? video->ms : 0u, 28'000u);
      fs::remove(juego() / quedo[0]);
      continue;
    }
    ASSERT_EQ(eventos[0].tipo, "clip");
    const auto item = registro_de(eventos[0]);
    EXPECT_EQ(leer(juego() / item.miniatura), *c.miniatura);
    EXPECT_EQ(item.duracionMs, 28'000u);
    for (auto& n : nombres(juego())) fs::remove(juego() / n);
  }
  EXPECT_EQ(nombres(buffer()).size(), 7u) << "the segments are never touched by a save";
}

TEST_F(Guardado, SegmentsThatHoldNothingArePassedOverAndFailuresKeepTheirTexts) {
  prueba::CarpetaTemporal otra;
  const auto basura = otra / "basura.mp4", vacio = otra / "vacio.mp4", bueno = otra / "bueno.mp4",
             mpeg4 = otra / "mpeg4.mp4", ausente = otra / "ausente.mp4";
  std::ofstream(basura) << "no es un mp4";
  hacer_mp4(vacio, 0, 10);
  hacer_mp4(bueno, 20, 200);
  ASSERT_EQ(prueba::ejecutar({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t",
                              "1", "-c:v", "mpeg4", mpeg4.string()}),
            0);
  // A game whose folder cannot be made: a file has its name.
  std::ofstream(raiz() / "juego-b") << "no es una carpeta";
  std::error_code sin_carpeta;
  fs::create_directories(raiz() / "juego-b", sin_carpeta);
  ASSERT_TRUE(sin_carpeta);
  struct Caso {
    const char* nombre;
    std::vector<fs::path> tramos;
    std::string juego = "juego-a";
    std::optional<std::string> error = {}; // none: a clip of the good segment alone
  };
  const std::string prefijo = "No se pudieron guardar los últimos 30 s: ";
  const std::vector<Caso> casos = {
      {"only segments without length", {basura, vacio, ausente}, "juego-a", "Todavía no hay nada grabado"},
      {"the good one among them", {basura, bueno, ausente, vacio}},
      {"a segment that cannot be joined", {bueno, mpeg4}, "juego-a", prefijo + "El video del tramo no es H.264 (avc1)"},
      {"no game folder to join into",
       {bueno},
       "juego-b",
       prefijo + "No se pudo crear la carpeta de capturas: " + texto_error_so(sin_carpeta.value())},
      {"a game id no folder may have", {bueno}, "Juego A", prefijo + "Juego inválido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    eventos.clear();
    auto& gr = grabador(ModoGrabacion::buffer, c.juego);
    ColaTramos cola;
    for (auto& t : c.tramos) cola.push_back({t, ImagenJpeg{"mini", 2, 2}});
    const auto antes = nombres(otra.ruta());

    acabado->ultimos_30s(gr, cola);

    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(nombres(otra.ruta()), antes) << "segments stay as they were";
    EXPECT_EQ(nombres(buffer()), std::vector<std::string>{}) << "nothing is joined in the buffer's folder";
    if (c.error) {
      EXPECT_EQ(eventos[0].tipo, "error");
      EXPECT_EQ(eventos[0].datos, Json(*c.error));
      EXPECT_EQ(ultimo_error(), *c.error);
      EXPECT_EQ(nombres(juego()), std::vector<std::string>{}) << "a join cut short plays nothing, and goes";
      continue;
    }
    ASSERT_EQ(eventos[0].tipo, "clip");
    const auto item = registro_de(eventos[0]);
    const auto video = decodificar_clip(juego() / item.archivo);
    EXPECT_EQ(video.imagenes.size(), 20u);
    for (const auto& im : video.imagenes) EXPECT_NEAR(im.gris, 200, 4);
    for (auto& n : nombres(juego())) fs::remove(juego() / n);
  }
}

// Segments of two picture sizes (a window that changed size between two runs of the buffer) make a clip
// that decodes picture by picture, each at its own size.
TEST_F(Guardado, SegmentsOfTwoSizesJoinIntoAClipThatPlays) {
  hacer_mp4(buffer() / nombre_tramo(0), 20, 60, 320, 240);
  hacer_mp4(buffer() / nombre_tramo(1), 20, 180, 480, 272);
  auto& gr = grabador(ModoGrabacion::buffer);
  ColaTramos cola{{buffer() / nombre_tramo(0), ImagenJpeg{"a", 2, 2}}, {buffer() / nombre_tramo(1), std::nullopt}};

  acabado->ultimos_30s(gr, cola);

  ASSERT_EQ(tipos(), std::vector<std::string>{"clip"}) << (ultimo_error() ? *ultimo_error() : "");
  const auto item = registro_de(eventos[0]);
  EXPECT_EQ(item.ancho, 320u);
  EXPECT_EQ(item.alto, 240u);
  EXPECT_EQ(item.duracionMs, 4'000u);
  const auto video = decodificar_clip(juego() / item.archivo);
  ASSERT_EQ(video.imagenes.size(), 40u);
  for (std::size_t i = 0; i < video.imagenes.size(); ++i) {
    const auto& im = video.imagenes[i];
    const bool primero = i < 20;
    EXPECT_EQ(std::make_pair(im.ancho, im.alto), primero ? std::make_pair(320, 240) : std::make_pair(480, 272)) << i;
    EXPECT_NEAR(im.gris, primero ? 60 : 180, 4) << i;
  }
}

// At start the media area removes, off the start path, the work files of clips an earlier run left
// unfinished, and never one of a clip this run has started.
TEST(AcabadoAlIniciar, WorkFilesOfEarlierRunsAreRemoved) {
  prueba::CarpetaTemporal dir;
  ::setenv("VELQUORA_CAPTURAS_DIR", (dir / "caps").c_str(), 1);
  const auto juego = dir / "caps" / "juego-a";
  fs::create_directories(juego);
  const std::string viejo = id_captura(ahora_ms() - 60'000, 77) + ".mp4.parcial";
  std::ofstream(juego / viejo) << "cut short";
  std::ofstream(juego / "1700000000000-0badcafe.mp4") << "a clip";
  std::ofstream(juego / "1700000000000-0badcafe.json") << "{}";
  std::string nuevo;
  {
    prueba::AppPrueba a(dir / "app");
    iniciar_medios(a.app, {});
    nuevo = nuevo_id_captura() + ".mp4.parcial";
    std::ofstream(juego / nuevo) << "being recorded";
  } // the app's pools finish their work before it goes
  ::unsetenv("VELQUORA_CAPTURAS_DIR");
  EXPECT_EQ(nombres(juego),
            (std::vector<std::string>{"1700000000000-0badcafe.json", "1700000000000-0badcafe.mp4", nuevo}));
}
