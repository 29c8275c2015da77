/*
 * Checks the export of a span of a captured clip as a 1080 × 1920 video. The first half calls each
 * step directly with tables of inputs: the span, the scaled width, the filter graph, the tool's
 * arguments, its progress lines, its errors and the move of the result. The second half runs whole
 * exports through a fixture that holds a temporary captures root and collects the events sent.
 * Most of those runs use a shell script as the tool, which leaves marks in a folder the test then
 * reads; the last ones run the system's ffmpeg and decode what it wrote.
 */
#include "medios/exportacion_vertical.h"

#include "app_prueba.h"
#include "archivos_prueba.h"
#include "core/cripto.h"
#include "core/sha256.h"
#include "core/texto.h"
#include "medios/mp4_prueba.h"
#include "medios/registro.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>
#include <ranges>
#include <sstream>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;

namespace {

using prueba::leer;

using prueba::escribir;

// The end is lowered to the clip's length before the span is measured: 0..90000 on a 30000 ms clip
// gives 30000 ms, while with no length known the same request is over the minute. Both limits are
// inclusive, so 1000 and 60000 ms pass and 999 and 60001 do not.
TEST(TramoVertical, TheEndFollowsTheClipAndTheLengthStaysWithinOneMinute) {
  const char* corto = "El recorte tiene que durar al menos 1 segundo";
  const char* largo = "El recorte puede durar 60 segundos como máximo";
  // A length of 0 is treated like an unknown one: were the end lowered to 0, that row would answer
  // `corto` and not `largo`. An end before its start answers `corto` as well, so the unsigned
  // subtraction must not be left to wrap round to a huge length.
  struct Caso {
    std::uint32_t inicio, fin;
    std::optional<std::uint32_t> duracion;
    std::uint32_t tramo_inicio, tramo_largo;
    const char* error;
  } casos[] = {
      {0, 90000, 30000, 0, 30000, nullptr},
      {0, 90000, std::nullopt, 0, 0, largo},
      {0, 90000, 0, 0, 0, largo},
      {5000, 4000, std::nullopt, 0, 0, corto},
      {40000, 90000, 30000, 0, 0, corto}, // the start is lowered to the clip's end too
      {2000, 2999, std::nullopt, 0, 0, corto},
      {2000, 3000, std::nullopt, 2000, 1000, nullptr},
      {10000, 70000, std::nullopt, 10000, 60000, nullptr},
      {10000, 70001, std::nullopt, 0, 0, largo},
      {10000, 70001, 70000, 10000, 60000, nullptr},
      {0, 20000, 90000, 0, 20000, nullptr}, // a longer clip does not lengthen the span
  };
  for (const auto& c : casos) {
    Opciones o;
    o.inicioMs = c.inicio;
    o.finMs = c.fin;
    auto t = tramo_vertical(o, c.duracion);
    SCOPED_TRACE(std::to_string(c.inicio) + ".." + std::to_string(c.fin));
    if (c.error) {
      // An assertion, because the next line reads the error, which is there only when the call
      // failed.
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().texto, c.error);
    } else {
      ASSERT_TRUE(t) << t.error().texto;
      EXPECT_EQ(t->inicio, c.tramo_inicio);
      EXPECT_EQ(t->largo, c.tramo_largo);
    }
  }
}

// The milliseconds are padded to three digits, so 1001 gives 1.001 and not 1.1. The largest 32-bit
// value keeps its last digit, which a single-precision float could not hold.
TEST(TextoSegundos, ThreeDecimalsAndAPoint) {
  struct Caso {
    std::uint32_t ms;
    const char* texto;
  } casos[] = {{0, "0.000"},   {12345, "12.345"}, {60000, "60.000"},
               {999, "0.999"}, {1001, "1.001"},   {4294967295u, "4294967.295"}};
  for (const auto& c : casos) EXPECT_EQ(texto_segundos(c.ms), c.texto);
}

// The width at a height of 1920 is ancho × 1920 / alto, rounded and then lowered to an even
// number. For 1440 × 1080 that is exactly 2560. The last row's product passes 32 bits: the result
// stops at the largest value, 4294967295, and is then made even.
TEST(AnchoEscalado, RoundedHalvesAwayThenEven) {
  struct Caso {
    std::uint32_t ancho, alto, escalado;
  } casos[] = {
      {1920, 1080, 3412}, // 3413.33 → 3413 → 3412
      {1280, 720, 3412},  {1440, 1080, 2560},
      {1080, 1920, 1080}, {3, 3840, 2}, // 1.5 → 2
      {5, 3840, 2},                     // 2.5 → 3 → 2
      {1, 0, 1920},                     // alto 0 counts as 1
      {0, 1080, 0},       {4294967295u, 1, 4294967294u},
  };
  for (const auto& c : casos) EXPECT_EQ(ancho_escalado(c.ancho, c.alto), c.escalado) << c.ancho << "x" << c.alto;
}

// The width is the one after scaling, and the window cut from it is 1080 wide. At 1080 there is
// nothing to pan over, so the action framing falls back to the centre; at 1082, the next even
// width, it is kept. The text is compared exactly, so a capital letter makes it unknown.
TEST(EncuadreDe, ActionOnlyWithRoomToMoveAndTheCentreForAnyOtherText) {
  struct Caso {
    const char* texto;
    std::uint32_t ancho;
    Encuadre encuadre;
  } casos[] = {
      {"accion", 3412, Encuadre::Accion},     {"accion", 1082, Encuadre::Accion},
      {"accion", 1080, Encuadre::Centro},     {"completo", 1080, Encuadre::Completo},
      {"completo", 3412, Encuadre::Completo}, {"centro", 3412, Encuadre::Centro},
      {"xyz", 3412, Encuadre::Centro},        {"Accion", 3412, Encuadre::Centro},
      {"", 3412, Encuadre::Centro},
  };
  for (const auto& c : casos) EXPECT_EQ(encuadre_de(c.texto, c.ancho), c.encuadre) << c.texto << " " << c.ancho;
}

TEST(DecodificarTextos, OnlyAStrictBase64PngOfAtMostEightMebibytes) {
  const std::string prefijo = "data:image/png;base64,";
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, 'x');
  // Four signature bytes and 8388604 zeros make exactly 8388608 bytes, the largest image taken;
  // `sobra` has one more. The limit is on the decoded bytes, not on the longer base64 text.
  std::string justo = "\x89PNG" + std::string(8388608 - 4, '\0');
  std::string sobra = justo + "y";
  // A line feed inside otherwise good base64. Lenient decoders skip it, but here it must make the
  // whole text invalid.
  auto con_salto = a_base64(png);
  con_salto.insert(8, "\n");
  // Only the first four decoded bytes are compared with the PNG signature: those four alone are
  // accepted, three of them are not, and a JPEG's opening bytes behind the PNG prefix are refused.
  struct Caso {
    std::string texto;
    std::optional<std::string> bytes;
  } casos[] = {
      {prefijo + a_base64(png), png},
      {prefijo + a_base64(justo), justo},
      {prefijo, std::nullopt},
      {prefijo + con_salto, std::nullopt},
      {prefijo + a_base64("\xFF\xD8\xFF\xE0" + std::string(40, 'j')), std::nullopt},
      {prefijo + a_base64(sobra), std::nullopt},
      {prefijo + a_base64("\x89PN"), std::nullopt},
      {prefijo + a_base64("\x89PNG"), std::string("\x89PNG")},
      {"data:image/jpeg;base64," + a_base64(png), std::nullopt},
      {prefijo + a_base64(png).substr(0, a_base64(png).size() - 1), std::nullopt}, // padding cut
      {"", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    auto r = decodificar_textos(casos[i].texto);
    if (casos[i].bytes) {
      ASSERT_TRUE(r) << i;
      // Compared inside EXPECT_TRUE so that a mismatch does not print up to 8 MiB of binary data.
      EXPECT_TRUE(*r == *casos[i].bytes) << i;
    } else {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error().texto, "Textos inválidos");
    }
  }
}

// The graph is a chain of labels: the framing reads [0:v] and writes [m], the text step turns [m]
// into [t], and the tail turns [t] into [v]. Since each part ends on a fixed label, any framing
// joins with either text step.
TEST(GrafoVertical, EachFramingWithAndWithoutTheTextImage) {
  // `increase` scales until the picture covers the whole frame, and the crop then cuts off what
  // sticks out.
  const std::string centro = "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920[m]";
  // The clip is used twice. One copy fills a frame of 270 × 480, a quarter of each side, so the
  // blur works on a sixteenth of the pixels before it is scaled up and darkened. The other copy is
  // fitted whole inside the frame and laid over the middle.
  const std::string completo =
      "[0:v]split[a][b];[a]scale=270:480:force_original_aspect_ratio=increase,crop=270:480,gblur=sigma=10,"
      "scale=1080:1920,drawbox=c=black@0.3:t=fill[f];[b]scale=1080:1920:force_original_aspect_ratio=decrease[c];"
      "[f][c]overlay=(W-w)/2:(H-h)/2[m]";
  // The name crop@acc lets the commands in accion.txt address this one filter. The script's path
  // is relative, so the tool has to run in the folder that holds it. The crop starts at x = 1166,
  // which is (3412 − 1080) / 2, the centred window.
  const std::string accion = "[0:v]scale=3412:1920,sendcmd=f=accion.txt,crop@acc=1080:1920:1166:0[m]";
  const std::string cola = ";[t]setsar=1,fps=30,format=nv12[v]";
  const std::string con = ";[m][1:v]overlay=0:0[t]";
  // Without a text image `null` passes the picture on unchanged, so the tail can read [t] in both
  // cases.
  const std::string sin = ";[m]null[t]";
  struct Caso {
    Encuadre encuadre;
    bool textos;
    std::string grafo;
  } casos[] = {
      {Encuadre::Centro, false, centro + sin + cola},     {Encuadre::Centro, true, centro + con + cola},
      {Encuadre::Completo, false, completo + sin + cola}, {Encuadre::Completo, true, completo + con + cola},
      {Encuadre::Accion, false, accion + sin + cola},     {Encuadre::Accion, true, accion + con + cola},
  };
  for (const auto& c : casos)
    EXPECT_EQ(grafo_vertical(c.encuadre, 3412, 1166, c.textos), c.grafo) << static_cast<int>(c.encuadre);
}

// The tool numbers its inputs in the order given, and the sound is mapped by that number. The clip
// is 0, the text image comes next when there is one, and the silent track last. So silence is 1:a
// on its own and 2:a behind a text image; putting it first would also break the graph, which reads
// the text from [1:v].
TEST(ArgumentosExportacion, TheTextImageAndTheSilentTrackAreInputsInThatOrder) {
  // -ss and -t stand before -i, so they act on the clip as it is read. The span {1250, 30000}
  // appears as 1.250 and 30.000 seconds.
  const std::vector<std::string> inicio = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",          "-ss",
                                           "1.250",        "-t",       "30.000",    "-i",    "/c/j/1-a.mp4"};
  const std::vector<std::string> textos = {"-i", "/t/textos.png"};
  // anullsrc has no end of its own, so it is limited to the span's length too.
  const std::vector<std::string> silencio = {"-f", "lavfi", "-t", "30.000", "-i", "anullsrc=r=48000:cl=stereo"};
  const std::vector<std::string> grafo = {"-filter_complex", "G", "-map", "[v]", "-map"};
  // At the graph's 30 frames a second, -g 60 puts at most two seconds between key frames.
  // -progress pipe:1 writes the out_time_us lines to standard output, where the progress is read,
  // and -nostats leaves out the usual status line.
  const std::vector<std::string> cola =
      {"-c:v",      "libx264", "-preset",  "veryfast", "-profile:v", "high",           "-b:v",
       "10M",       "-g",      "60",       "-c:a",     "aac",        "-b:a",           "160k",
       "-ar",       "48000",   "-ac",      "2",        "-shortest",  "-movflags",      "+faststart",
       "-progress", "pipe:1",  "-nostats", "-f",       "mp4",        "/t/vertical.mp4"};
  // Joins the pieces in the order given, so each row below shows which inputs it has and where
  // they stand.
  auto unir = [](std::initializer_list<std::vector<std::string>> partes) {
    std::vector<std::string> a;
    for (const auto& p : partes) a.insert(a.end(), p.begin(), p.end());
    return a;
  };
  struct Caso {
    bool textos, sonido;
    std::vector<std::string> argumentos;
  } casos[] = {
      {false, true, unir({inicio, grafo, {"0:a"}, cola})},
      {true, true, unir({inicio, textos, grafo, {"0:a"}, cola})},
      {false, false, unir({inicio, silencio, grafo, {"1:a"}, cola})},
      {true, false, unir({inicio, textos, silencio, grafo, {"2:a"}, cola})},
  };
  for (const auto& c : casos) {
    std::optional<fs::path> png;
    if (c.textos) png = "/t/textos.png";
    EXPECT_EQ(argumentos_exportacion({1250, 30000}, "/c/j/1-a.mp4", png, c.sonido, "G", "/t/vertical.mp4", {"libx264"}),
              c.argumentos)
        << c.textos << c.sonido;
  }
}

// Each encoder with its own options; the hardware one encodes on its render node from pictures uploaded to it.
TEST(ArgumentosExportacion, EachEncoderWithItsOptions) {
  // The sound and container options are the same whichever encoder is used; only what comes before
  // them changes.
  const std::vector<std::string> fin =
      {"-c:a", "aac",       "-b:a",           "160k",       "-ar",       "48000",  "-ac",
       "2",    "-shortest", "-movflags",      "+faststart", "-progress", "pipe:1", "-nostats",
       "-f",   "mp4",       "/t/vertical.mp4"};
  auto con = [&](std::vector<std::string> a) {
    a.insert(a.end(), fin.begin(), fin.end());
    return a;
  };
  const std::vector<std::string> entrada = {"-ss", "0.000", "-t", "2.000", "-i", "/c.mp4"};
  auto unir = [](std::initializer_list<std::vector<std::string>> partes) {
    std::vector<std::string> a;
    for (const auto& p : partes) a.insert(a.end(), p.begin(), p.end());
    return a;
  };
  const std::vector<std::string> inicio = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  // The graph handed in ends in format=nv12[v]. For VAAPI, hwupload is put in before that last
  // label, because this encoder takes frames in the device's memory, and the device is named ahead
  // of the input. libopenh264 gets neither the preset nor the profile that libx264 has.
  struct Caso {
    CodificadorVideo codificador;
    std::vector<std::string> argumentos;
  } casos[] = {
      {{"libopenh264"},
       con(unir({inicio,
                 entrada,
                 {"-filter_complex", "[0:v]x,format=nv12[v]", "-map", "[v]", "-map", "0:a", "-c:v", "libopenh264",
                  "-b:v", "10M", "-g", "60"}}))},
      {{"h264_vaapi", "/dev/dri/renderD129"},
       con(unir({inicio,
                 {"-vaapi_device", "/dev/dri/renderD129"},
                 entrada,
                 {"-filter_complex", "[0:v]x,format=nv12,hwupload[v]", "-map", "[v]", "-map", "0:a", "-c:v",
                  "h264_vaapi", "-profile:v", "high", "-b:v", "10M", "-g", "60"}}))},
  };
  for (const auto& c : casos)
    EXPECT_EQ(argumentos_exportacion({0, 2000}, "/c.mp4", std::nullopt, true, "[0:v]x,format=nv12[v]",
                                     "/t/vertical.mp4", c.codificador),
              c.argumentos)
        << c.codificador.nombre;
}

// What the tool lists decides the encoders: the hardware one only with a render node, then the software ones.
TEST(ElegirCodificadores, HardwareWithARenderNodeThenLibx264ThenLibopenh264) {
  // The list names libx264 before h264_vaapi, yet the hardware encoder is expected first: the
  // order of choice is fixed and does not follow the tool's list.
  const std::string todos = "Encoders:\n V..... = Video\n ------\n"
                            " V....D libx264              libx264 H.264 / AVC\n"
                            " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n"
                            " V....D libopenh264          OpenH264 H.264 / AVC\n"
                            " A....D aac                  AAC (Advanced Audio Coding)\n";
  const std::string sin_x264 = " V....D h264_vaapi  H.264/AVC (VAAPI)\n V....D libopenh264  OpenH264\n";
  // A line of the legend or of another type, or a name inside a description, is not an encoder.
  const std::string ninguno =
      " V..... = Video\n A....D libx264   not a video encoder\n V....D mpeg4  MPEG-4 part 2 (like libx264)\n";
  const fs::path nodo = "/dev/dri/renderD128";
  // The chosen entries are compared in order, because an export tries them in that order. Only the
  // hardware entry carries the render node. An empty result is a valid answer that leaves the
  // export to report the missing encoder.
  struct Caso {
    const char* nombre;
    std::string lista;
    std::optional<fs::path> nodo;
    std::vector<CodificadorVideo> elegidos;
  } casos[] = {
      {"everything and a render node", todos, nodo, {{"h264_vaapi", nodo}, {"libx264"}, {"libopenh264"}}},
      {"no render node", todos, std::nullopt, {{"libx264"}, {"libopenh264"}}},
      {"an LGPL build", sin_x264, nodo, {{"h264_vaapi", nodo}, {"libopenh264"}}},
      {"an LGPL build without a render node", sin_x264, std::nullopt, {{"libopenh264"}}},
      {"none of them", ninguno, nodo, {}},
      {"nothing listed", "", nodo, {}},
  };
  for (const auto& c : casos) EXPECT_EQ(elegir_codificadores(c.lista, c.nodo), c.elegidos) << c.nombre;
}

// An empty folder and one that does not exist both answer that there is no node.
TEST(NodoRender, TheFirstRenderNodeOnly) {
  prueba::CarpetaTemporal dri;
  EXPECT_EQ(nodo_render(dri.ruta()), std::nullopt);
  EXPECT_EQ(nodo_render(dri / "no-existe"), std::nullopt);
  // renderD129 is created before renderD128, so the answer must come from comparing names and not
  // from the order of creation. card0 is in the folder too but is not a render node.
  for (const char* n : {"card0", "renderD129", "renderD128"}) escribir(dri / n, "");
  EXPECT_EQ(nodo_render(dri.ruta()), dri / "renderD128");
}

// Progress is the microseconds / 1000 / span in ms, held between 0 and 1: 5000000 µs is 5000 ms,
// half of a 10000 ms span. The number may have blanks around it and one sign, and must fit a
// signed 64-bit integer. The key must open the line. Anything else gives no value, which is
// different from a progress of 0.
TEST(LeerProgreso, ASignedMicrosecondCountKeptWithinTheSpan) {
  struct Caso {
    std::string linea;
    std::uint32_t largo;
    std::optional<double> progreso;
  } casos[] = {
      {"out_time_us=5000000", 10000, 0.5},
      {"out_time_us=+5000000", 10000, 0.5},
      {"out_time_us=-5", 10000, 0.0},
      {"out_time_us=99000000", 10000, 1.0},
      {"out_time_us= 42 ", 10000, 42.0 / 1000 / 10000},
      {"out_time_us=\t7000000\t", 10000, 0.7},
      {"out_time_us=500", 0, 0.5}, // a length of 0 counts as 1 ms
      {"out_time_us=N/A", 10000, std::nullopt},
      {"out_time_us=9223372036854775808", 10000, std::nullopt}, // 2^63
      {"out_time_us=9223372036854775807", 10000, 1.0},
      {"out_time_us=-9223372036854775808", 10000, 0.0},
      {"out_time_us=", 10000, std::nullopt},
      {"out_time_us=+-5", 10000, std::nullopt},
      {"out_time_us=++5", 10000, std::nullopt},
      {"out_time_us=5x", 10000, std::nullopt},
      {"out_time_us=5 5", 10000, std::nullopt},
      {"out_time_ms=5000000", 10000, std::nullopt},
      {" out_time_us=5000000", 10000, std::nullopt},
      {"progress=continue", 10000, std::nullopt},
  };
  for (const auto& c : casos) {
    auto p = leer_progreso(c.linea, c.largo);
    // Both sides must agree on having a value before either is dereferenced below.
    ASSERT_EQ(p.has_value(), c.progreso.has_value()) << c.linea;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, *c.progreso) << c.linea;
    }
  }
}

// The reader gets output in pieces cut anywhere and must put the lines together itself. In the
// first case "out_ti" and "me_us=2000000" become one line worth 0.2 of the 10000 ms span. An
// overlong line costs only itself: 18000 characters in two pieces are dropped and the next line
// still gives 0.4.
TEST(LectorProgreso, LinesAcrossPiecesAndAnUnreadableLineEndsTheProgress) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> trozos;
    std::vector<double> progresos;
  } casos[] = {
      {"crlf, a line cut between pieces, the last line without its end",
       {"frame=1\r\nout_time_us=1000000\r\nout_ti", "me_us=2000000\nprogress=continue\n", "out_time_us=3000000"},
       {0.1, 0.2, 0.3}},
      {"a line that is not utf-8 ends the progress but not the reading",
       {"out_time_us=1000000\n", "x=\xff\xfe\n", "out_time_us=2000000\n", std::string(100000, 'z') + "\n"},
       {0.1}},
      {"an overlong line is skipped",
       {"out_time_us=1000000\n", std::string(9000, 'a'), std::string(9000, 'b') + "\n", "out_time_us=4000000\n"},
       {0.1, 0.4}},
      {"a line feed alone", {"\n\n\n"}, {}},
  };
  for (const auto& c : casos) {
    std::vector<double> vistos;
    LectorProgreso lector(10000, [&](double p) { vistos.push_back(p); });
    for (const auto& t : c.trozos) lector.leer(t);
    // The last line may have no line feed, so it is only handled here. Without this call the first
    // case would miss its 0.3.
    lector.terminar();
    EXPECT_EQ(vistos, c.progresos) << c.nombre;
  }
}

// Only the line end is taken off, so leading and trailing blanks inside the chosen line stay. When
// the last line is not valid UTF-8 the answer is the general text and not the line before it,
// since an earlier line might not be the cause.
TEST(TextoFalloHerramienta, TheLastLineThatIsNotBlankAsWrittenWhenItIsText) {
  struct Caso {
    std::string errores, texto;
  } casos[] = {
      {"", "ffmpeg: error desconocido"},
      {" \n\t\r\n", "ffmpeg: error desconocido"},
      {"primera\nsegunda\n\n  \n", "ffmpeg: segunda"},
      {"  con blancos \r\n", "ffmpeg:   con blancos "},
      {"sin fin de línea", "ffmpeg: sin fin de línea"},
      {"a\nb", "ffmpeg: b"},
      {"bien\n\xff mal\n", "ffmpeg: error desconocido"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_fallo_herramienta(c.errores), c.texto) << c.errores;
}

TEST(MoverResultado, ReplacesInOneStepAndCopiesAcrossFileSystems) {
  prueba::CarpetaTemporal aqui;
  escribir(aqui / "nuevo.mp4", "nuevo");
  escribir(aqui / "r-9x16.mp4", "viejo");
  // The destination already exists here, so the move has to replace it and not fail on it.
  ASSERT_TRUE(mover_resultado(aqui / "nuevo.mp4", aqui / "r-9x16.mp4"));
  EXPECT_EQ(leer(aqui / "r-9x16.mp4"), "nuevo");
  EXPECT_FALSE(fs::exists(aqui / "nuevo.mp4"));

  // A folder in the way fails and keeps both.
  escribir(aqui / "otro.mp4", "otro");
  fs::create_directory(aqui / "carpeta-9x16.mp4");
  EXPECT_FALSE(mover_resultado(aqui / "otro.mp4", aqui / "carpeta-9x16.mp4"));
  EXPECT_EQ(leer(aqui / "otro.mp4"), "otro");

  // Two paths are on the same file system when their st_dev is equal. A rename cannot cross from
  // one to another, so the copy below is only exercised when they differ. The checks above have
  // already run if the rest is skipped.
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat("/dev/shm", &a), 0);
  ASSERT_EQ(::stat(aqui.ruta().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  // mkdtemp writes the folder's final name over the six X's, which is why it gets the string's own
  // buffer.
  std::string plantilla = "/dev/shm/velquora-prueba-XXXXXX";
  ASSERT_TRUE(::mkdtemp(plantilla.data()));
  fs::path lejos = plantilla;
  escribir(lejos / "vertical.mp4", "de lejos");
  auto r = mover_resultado(lejos / "vertical.mp4", aqui / "r-9x16.mp4");
  EXPECT_TRUE(r) << r.error().texto;
  EXPECT_EQ(leer(aqui / "r-9x16.mp4"), "de lejos");
  // The copy goes through a .parcial name beside the destination, and that name must be gone once
  // the result is in place.
  EXPECT_FALSE(fs::exists(aqui / "r-9x16.mp4.parcial"));
  // This folder is outside the fixture's temporary one, so nothing else removes it.
  fs::remove_all(lejos);
}

// The captures root may be a folder of the user's (VELQUORA_CAPTURAS_DIR): only what an export made goes.
TEST(QuitarTrabajosVerticales, OnlyTheWorkFoldersGo) {
  // A folder goes only when everything agrees: it is a real folder and not a link, its name has
  // the form an export gives, it carries the mark or is empty, and it was last written before the
  // given moment. Each entry below fails one of these or meets them all.
  prueba::CarpetaTemporal raiz;
  auto hecho = crear_trabajo_vertical(raiz.ruta());
  ASSERT_TRUE(hecho) << hecho.error().texto;
  const auto viejo = *hecho;
  // The work folder holds the user's video while it is made, so only its owner may enter it.
  EXPECT_EQ(fs::status(viejo).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::create_directories(viejo / "x");
  escribir(viejo / "x" / "vertical.mp4", "medio");
  fs::create_directories(raiz / "_vertical-zzz999"); // cut short before its mark: empty
  // The ending is as long as that of zzz999, so the name cannot tell the two apart; what is inside
  // has to.
  fs::create_directories(raiz / "_vertical-Fotos1"); // the user's, named alike
  escribir(raiz / "_vertical-Fotos1" / "playa.jpg", "suya");
  // The opposite case: it carries the mark, but its ending is not one an export would make.
  fs::create_directories(raiz / "_vertical-de-la-playa");
  escribir(raiz / "_vertical-de-la-playa" / ".velquora-exportacion", "");
  fs::create_directories(raiz / "mi-juego");
  escribir(raiz / "mi-juego" / "1-a.mp4", "clip");
  escribir(raiz / "_verticalx", "no es de una exportación");
  fs::create_directories(raiz / "fuera");
  escribir(raiz / "fuera" / "algo", "suyo");
  // The link points to a folder with content of its own. Following it would delete files that
  // belong elsewhere.
  fs::create_directory_symlink(raiz / "fuera", raiz / "_vertical-enlace");
  // This stands for the moment the launcher started. Writing into the folders has just given them
  // a time close to it, so the loop below sets them one minute back to place them clearly before
  // it.
  const auto ahora = fs::file_time_type::clock::now();
  for (const auto& carpeta :
       {viejo, raiz / "_vertical-zzz999", raiz / "_vertical-Fotos1", raiz / "_vertical-de-la-playa"})
    fs::last_write_time(carpeta, ahora - std::chrono::minutes(1));
  // One of a running export, started after the launcher did.
  auto nuevo = crear_trabajo_vertical(raiz.ruta());
  ASSERT_TRUE(nuevo);
  // Set one second ahead so the result does not depend on how finely the file system stores times.
  fs::last_write_time(*nuevo, ahora + std::chrono::seconds(1));
  quitar_trabajos_verticales(raiz.ruta(), ahora);
  EXPECT_TRUE(fs::exists(*nuevo));
  EXPECT_FALSE(fs::exists(viejo));
  EXPECT_FALSE(fs::exists(raiz / "_vertical-zzz999"));
  EXPECT_EQ(leer(raiz / "_vertical-Fotos1" / "playa.jpg"), "suya") << "no mark, not ours";
  EXPECT_TRUE(fs::exists(raiz / "_vertical-de-la-playa")) << "not a name an export makes";
  EXPECT_TRUE(fs::is_symlink(raiz / "_vertical-enlace"));
  EXPECT_EQ(leer(raiz / "fuera" / "algo"), "suyo") << "a link's target is not touched";
  EXPECT_EQ(leer(raiz / "mi-juego" / "1-a.mp4"), "clip");
  EXPECT_TRUE(fs::exists(raiz / "_verticalx"));
  quitar_trabajos_verticales(raiz / "no-existe", ahora); // nothing to do, nothing thrown
}

// ---- whole exports ----

// Alive as the system sees it: a process that ended but is not reaped yet counts as gone.
bool vivo(std::string_view pid) {
  // The state is read from /proc. A process that is gone has no such file, the text comes back
  // empty, and the check below answers false.
  std::string estado = leer("/proc/" + std::string(pid) + "/stat");
  // The line reads `pid (name) state …`, and the name may itself contain blanks or parentheses.
  // Searching for the last closing one finds the true end of the name; the state letter is two
  // places after it, and Z marks a process not reaped yet.
  auto cierre = estado.rfind(')');
  return cierre != std::string::npos && cierre + 2 < estado.size() && estado[cierre + 2] != 'Z';
}

// Gone within a few seconds: an orphan is reaped by the system, not by us.
bool termina(std::string_view pid) {
  if (pid.empty()) return false; // it never said it ran
  // Up to 100 waits of 50 ms, five seconds in all, and less when the process goes sooner.
  for (int i = 0; i < 100 && vivo(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !vivo(pid);
}

// With the error code a missing folder gives an empty set and no exception. A set makes the
// comparisons independent of the order in which the folder is listed.
std::set<std::string> nombres_en_carpeta(const fs::path& carpeta) {
  std::set<std::string> n;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) n.insert(e.path().filename().string());
  return n;
}

// Gives each test its own captures root, temporary folder and folder of marks, all under one
// temporary folder. A test normally makes a capture, then a tool, calls `exportar`, and afterwards
// looks at the answer, at the events in `cargas` and at the files left behind. `cargas` and the
// cancel flag live as long as the test, so a test that loops over cases resets them itself.
class Exportacion : public ::testing::Test {
protected:
  void SetUp() override {
    // The earlier value is kept because the environment belongs to the whole process, and later
    // tests would otherwise be pointed at a folder already deleted.
    if (auto t = std::getenv("TMPDIR")) tmpdir_ = t;
    fs::create_directories(carpeta / "tmp");
    fs::create_directories(marcas());
    ::setenv("VELQUORA_CAPTURAS_DIR", (carpeta / "caps").c_str(), 1);
    ::setenv("TMPDIR", (carpeta / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VELQUORA_CAPTURAS_DIR");
    // A variable that was not set before is removed, because an empty value is not the same as
    // none.
    if (tmpdir_) ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  fs::path raiz() const { return carpeta / "caps"; }
  fs::path juego() const { return raiz() / "mi-juego"; }
  fs::path marcas() const { return carpeta / "marcas"; }

  // A capture record and, when given, its media file copied from `fuente`.
  Item captura(std::uint32_t ancho, std::uint32_t alto, std::optional<std::uint32_t> duracion,
               const std::string& tipo = "clip", const std::optional<fs::path>& fuente = std::nullopt) {
    Item i;
    // The counter moves the time part on by one for each capture, so two captures in one test get
    // different ids and file names.
    i.id = id_captura(1'750'000'000'000 + ++cuantas_, 7);
    i.juego = "mi-juego";
    i.tipo = tipo;
    i.archivo = i.id + (tipo == "clip" ? ".mp4" : ".jpg");
    i.miniatura = i.id + "-mini.jpg";
    i.ancho = ancho;
    i.alto = alto;
    i.duracionMs = duracion;
    EXPECT_TRUE(guardar_registro(ap.app, i));
    // Without a source the media file is just text. That is enough for the script tools, which do
    // not decode it; tests with the real ffmpeg must pass a real clip.
    if (fuente) fs::copy_file(*fuente, juego() / i.archivo);
    else escribir(juego() / i.archivo, "no es un video");
    return i;
  }

  // A tool that is a shell script; MARCAS in it names the test's folder for what it leaves behind.
  std::unique_ptr<HerramientaVideo> herramienta(std::string guion) {
    // Each search starts from the beginning again, so the path put in must not contain the word
    // MARCAS itself, or the loop would not end. The fixture's folder is named in lower case.
    for (auto p = guion.find("MARCAS"); p != std::string::npos; p = guion.find("MARCAS"))
      guion.replace(p, 6, marcas().string());
    fs::create_directories(carpeta / "herramienta");
    auto ruta = carpeta / "herramienta" / "ffmpeg";
    escribir(ruta, "#!/bin/sh\n" + guion);
    fs::permissions(ruta, fs::perms::owner_all);
    // The digest is taken after the script is written and made executable, so it matches the file
    // that will run. Each call writes over the same path, so a tool from an earlier call with
    // another script no longer matches its digest.
    return herramienta_instalada(ruta, sha256_archivo_hex(ruta).value(), vertical.corridas);
  }

  std::unique_ptr<HerramientaVideo> ffmpeg_real() {
    return herramienta_instalada("/usr/bin/ffmpeg", sha256_archivo_hex("/usr/bin/ffmpeg").value(), vertical.corridas);
  }

  Resultado<ResultadoVertical> exportar(HerramientaVideo& h, const Item& item, std::uint32_t inicio, std::uint32_t fin,
                                        const std::string& encuadre, std::optional<std::string> textos = std::nullopt,
                                        std::chrono::milliseconds sin_avance = kSinAvance) {
    Opciones o;
    o.inicioMs = inicio;
    o.finMs = fin;
    o.encuadre = encuadre;
    o.textos = std::move(textos);
    // Everything but the request comes from the fixture, so a test changes a run by setting
    // `codificadores`, `al_emitir` or `vertical.cancelar` before it calls.
    return preparar_vertical(emitir, vertical, h, ap.app, item.juego, item.id, o, codificadores, sin_avance);
  }
  // One encoder by default, so a failing script runs once and its error is the one answered.
  std::vector<CodificadorVideo> codificadores = {{"libx264"}};

  std::vector<std::string> fases() const {
    std::vector<std::string> f;
    for (const auto& c : cargas) f.push_back(c["fase"].get<std::string>());
    return f;
  }

  // Nothing of an export outlives it: no work folder below the root, nothing in the shared temporary folder.
  void sin_restos() const {
    for (const auto& n : nombres_en_carpeta(raiz())) EXPECT_FALSE(n.starts_with("_vertical")) << n;
    // The fixture points TMPDIR here, so a file that an export put in the shared temporary folder
    // would show up.
    EXPECT_TRUE(nombres_en_carpeta(carpeta / "tmp").empty());
  }

  // A clip made by ffmpeg from a lavfi source (and a second one for sound when given).
  fs::path hacer_clip(const std::string& nombre, const std::string& video, const std::string& sonido = "") {
    auto ruta = carpeta / (nombre + ".mp4");
    // The sound has to follow the picture's input directly: options placed after the last input
    // belong to the output.
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video};
    if (!sonido.empty()) a.insert(a.end(), {"-f", "lavfi", "-i", sonido, "-c:a", "aac"});
    // The lavfi sources can run without end, so -t, placed here for the output, is what makes the
    // clip 1.5 s long.
    a.insert(a.end(), {"-t", "1.5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", ruta.string()});
    EXPECT_EQ(prueba::Hijo(a).esperar(), 0) << video;
    return ruta;
  }

  // Must stay before `ap`, which is built from its path; members are constructed in the order they
  // are declared.
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  Vertical vertical;
  std::vector<Json> cargas;
  std::function<void(const Json&)> al_emitir;
  // The event is recorded before the hook runs, so a hook that cancels the export still leaves its
  // event in `cargas`.
  EmitirVertical emitir = [this](const Json& c) {
    cargas.push_back(c);
    if (al_emitir) al_emitir(c);
  };

private:
  std::optional<std::string> tmpdir_;
  int cuantas_ = 0;
};

// A bad request must be refused before any program starts. The script leaves a mark when it runs,
// and each refused case checks that the mark is absent.
TEST_F(Exportacion, RequestsRefusedBeforeTheToolRuns) {
  auto h = herramienta("touch MARCAS/corrio\n");
  auto clip = captura(1920, 1080, 30000);
  auto foto = captura(1920, 1080, std::nullopt, "captura");
  const std::string png = "data:image/png;base64," + a_base64("\x89PNG\r\n\x1a\n");
  struct Caso {
    std::string juego, id;
    std::uint32_t inicio, fin;
    std::optional<std::string> textos;
    const char* error;
  } casos[] = {
      {"mi-juego", foto.id, 0, 5000, std::nullopt, "Solo los clips se exportan en vertical"},
      {"mi-juego", clip.id, 0, 999, std::nullopt, "El recorte tiene que durar al menos 1 segundo"},
      {"mi-juego", clip.id, 0, 90000, std::nullopt, nullptr}, // lowered to 30 s: reaches the tool
      {"mi-juego", clip.id, 0, 5000, "data:image/png;base64,", "Textos inválidos"},
      {"mi-juego", clip.id, 0, 5000, png + "\n", "Textos inválidos"},
      {"../fuera", clip.id, 0, 5000, std::nullopt, "Juego inválido"},
      {"mi-juego/../otro", clip.id, 0, 5000, std::nullopt, "Juego inválido"},
      {"mi-juego", "../../" + clip.id, 0, 5000, std::nullopt, "Captura inválida"},
      {"mi-juego", "1750000000999-0000000a", 0, 5000, std::nullopt, "Esa captura ya no existe"},
  };
  // Taken once the tool and the captures exist, so any difference at the end was made by a
  // request, such as one whose game or id climbs out of the root.
  auto antes = nombres_en_carpeta(carpeta.ruta());
  for (const auto& c : casos) {
    // One case does reach the tool, and its mark would otherwise make the next one look as if it
    // had run.
    fs::remove(marcas() / "corrio");
    Opciones o;
    o.inicioMs = c.inicio;
    o.finMs = c.fin;
    o.encuadre = "centro";
    o.textos = c.textos;
    auto r = preparar_vertical(emitir, vertical, *h, ap.app, c.juego, c.id, o, codificadores);
    // The case that reaches the tool fails as well: the script ends well but writes no result
    // file, so only its mark tells it apart from the others.
    ASSERT_FALSE(r) << c.juego << " " << c.id;
    if (c.error) {
      EXPECT_EQ(r.error().texto, c.error);
      EXPECT_FALSE(fs::exists(marcas() / "corrio")) << c.error;
    } else {
      EXPECT_TRUE(fs::exists(marcas() / "corrio"));
    }
    sin_restos();
  }
  EXPECT_EQ(nombres_en_carpeta(carpeta.ruta()), antes) << "nothing written beside the captures root";
  EXPECT_EQ(nombres_en_carpeta(raiz()), std::set<std::string>{"mi-juego"});
}

TEST_F(Exportacion, AClipReplacedByALinkIsNotHandedToTheTool) {
  auto h = herramienta("touch MARCAS/corrio\n");
  auto clip = captura(1920, 1080, 30000);
  escribir(carpeta / "secreto.mp4", "de otro");
  // The record still names this file, but the name now leads to another file outside the game's
  // folder.
  fs::remove(juego() / clip.archivo);
  fs::create_symlink(carpeta / "secreto.mp4", juego() / clip.archivo);
  auto r = exportar(*h, clip, 0, 5000, "centro");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No se pudo leer el clip");
  EXPECT_FALSE(fs::exists(marcas() / "corrio"));
}

TEST_F(Exportacion, ARunIsFollowedToItsEndInAPrivateFolderAndItsResultMovedBesideTheClip) {
  // A line that is not UTF-8 ends the progress, and far more output than a pipe holds comes after it:
  // the run must still be read to its end.
  auto h = herramienta(R"(pwd > MARCAS/carpeta
printf '%s\n' "$@" > MARCAS/argumentos
for a; do ultimo=$a; done
printf 'out_time_us=500000\r\nx=\377\376\n'
head -c 300000 /dev/zero | tr '\0' a
printf '\nout_time_us=900000\n'
echo hecho > "$ultimo"
)");
  // Scaled to a height of 1920 this clip is 1080 wide, so the requested action framing has no room
  // to move and becomes the centred one.
  auto clip = captura(1080, 1920, 30000);
  auto r = exportar(*h, clip, 2000, 3000, "accion");
  ASSERT_TRUE(r) << r.error().texto;
  // The result takes the clip's id with -9x16 added and lies beside the clip, as an absolute path.
  const auto destino = fs::absolute(juego()) / (clip.id + "-9x16.mp4");
  EXPECT_EQ(r->ruta, destino.string());
  EXPECT_EQ(leer(destino), "hecho\n");
  EXPECT_EQ(r->bytes, 6u);
  EXPECT_EQ(r->duracionMs, 1000u);
  // The span is 1000 ms, so 500000 µs is 0.5. The later 900000 must not appear, because the
  // unreadable line before it has ended the progress.
  EXPECT_EQ(cargas, std::vector<Json>{carga_exportando(0.5)}) << "a tall clip is framed centred, not analysed";

  // `pwd` ends its output with a line feed, which has to be trimmed before the text is used as a
  // path. Having the work folder below the captures root keeps the result on the file system it is
  // finally moved within.
  auto trabajo = fs::path(recortar(leer(marcas() / "carpeta")));
  EXPECT_EQ(trabajo.parent_path(), fs::absolute(raiz()));
  EXPECT_TRUE(trabajo.filename().string().starts_with("_vertical-"));
  auto argumentos = leer(marcas() / "argumentos");
  // The script printed one argument to a line, so the leading line feed proves that the graph
  // argument starts exactly here.
  EXPECT_NE(argumentos.find("\n[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920[m];"),
            std::string::npos);
  // The clip's path must be absolute because the tool runs in its own work folder.
  EXPECT_NE(argumentos.find("\n" + (fs::absolute(juego()) / clip.archivo).string() + "\n"), std::string::npos);
  sin_restos();
  EXPECT_EQ(nombres_en_carpeta(juego()),
            (std::set<std::string>{clip.id + ".json", clip.archivo, clip.id + "-9x16.mp4"}));
}

TEST_F(Exportacion, AFailedRunKeepsTheEarlierResultAndAnswersItsLastErrorLine) {
  // The errors are given as the shell writes them. The first ends in a line of blanks, which must
  // be passed over to reach the one before it; a run ended by a signal has written nothing and
  // gets the general text.
  struct Caso {
    const char* guion;
    const char* error;
  } casos[] = {
      {"echo primera >&2\necho 'la última' >&2\necho '  ' >&2\nexit 1\n", "ffmpeg: la última"},
      {"exit 3\n", "ffmpeg: error desconocido"},
      {"kill -9 $$\n", "ffmpeg: error desconocido"},
      // Success is the exit status, not what came out.
      {"echo 'out_time_us=1000000'\nfor a; do u=$a; done\necho x > \"$u\"\nexit 1\n", "ffmpeg: error desconocido"},
  };
  auto clip = captura(1920, 1080, 30000);
  // Stands for the result of an earlier export. A failed one may not touch it, so the new file has
  // to be made elsewhere and moved only after success.
  escribir(juego() / (clip.id + "-9x16.mp4"), "anterior");
  for (const auto& c : casos) {
    auto h = herramienta(c.guion);
    auto r = exportar(*h, clip, 0, 2000, "centro");
    ASSERT_FALSE(r) << c.guion;
    EXPECT_EQ(r.error().texto, c.error);
    EXPECT_EQ(leer(juego() / (clip.id + "-9x16.mp4")), "anterior");
    sin_restos();
  }
}

TEST_F(Exportacion, ACancelEndsTheRunsGroupInEachPhaseAndLeavesNothing) {
  // Each run leaves its process id and a child's, then writes what its phase writes, slowly, forever.
  auto h = herramienta(R"(sleep 1000 &
echo $! > MARCAS/hijo
echo $$ > MARCAS/pid
case "$*" in
*rawvideo*) touch MARCAS/analisis; while :; do head -c 5184 /dev/zero; sleep 0.05; done ;;
*) touch MARCAS/codificacion; i=0; while :; do i=$((i+100000)); echo "out_time_us=$i"; sleep 0.05; done ;;
esac
)");
  // The script knows its phase from its arguments: rawvideo means the analysis. There it writes
  // 5184 bytes at a time, one grey frame of 96 × 54; otherwise it writes growing progress lines.
  // Both go on until ended, so only the cancel can finish the run.
  struct Caso {
    const char* encuadre;
    const char* fase; // the event after which the user cancels
    bool codificacion;
  } casos[] = {{"accion", "analizando", false}, {"centro", "exportando", true}, {"completo", "exportando", true}};
  auto clip = captura(1920, 1080, 30000);
  const auto antes = nombres_en_carpeta(juego());
  for (const auto& c : casos) {
    fs::remove_all(marcas());
    fs::create_directories(marcas());
    cargas.clear();
    // The case before left this true, which would cancel the new export at once.
    vertical.cancelar = false;
    // Once the run has shown it is there, so the test knows the processes a cancel must end.
    std::jthread usuario;
    // The hook is called for every event, so the thread is started only at the first one of the
    // wanted phase.
    al_emitir = [&](const Json& carga) {
      if (carga["fase"] != c.fase || usuario.joinable()) return;
      usuario = std::jthread([this] {
        // Waits up to four seconds for the script to write its process id. Cancelling earlier
        // would leave nothing to check below.
        for (int i = 0; i < 200 && leer(marcas() / "pid").empty(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        vertical.cancelar = true;
      });
    };
    auto r = exportar(*h, clip, 0, 10000, c.encuadre);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().clase, Clase::Cancelado);
    EXPECT_EQ(r.error().texto, kCancelado);
    // Cancelling during the analysis must also keep the encode from starting.
    EXPECT_EQ(fs::exists(marcas() / "codificacion"), c.codificacion) << c.encuadre;
    EXPECT_TRUE(termina(recortar(leer(marcas() / "pid")))) << c.encuadre;
    EXPECT_TRUE(termina(recortar(leer(marcas() / "hijo")))) << "the whole group ends: " << c.encuadre;
    EXPECT_EQ(nombres_en_carpeta(juego()), antes);
    sin_restos();
    // The hook refers to this pass's case and thread, so it is dropped before they go out of
    // scope.
    al_emitir = nullptr;
  }
}

// When a run fails for any reason but a cancel, the next encoder gets a second run, its progress from 0; never
// a third, and never after a cancel.
TEST_F(Exportacion, ASecondRunWithTheNextEncoderWhenTheFirstFails) {
  const CodificadorVideo vaapi{"h264_vaapi", "/dev/dri/renderD128"}, x264{"libx264"}, openh264{"libopenh264"};
  // Each run leaves its encoder; REHUSA names those that fail.
  const std::string guion = R"(for a; do ultimo=$a; done
prev=
for a; do [ "$prev" = -c:v ] && cod=$a; prev=$a; done
echo "$cod" >> MARCAS/corridas
case " REHUSA " in *" $cod "*)
  echo 'out_time_us=500000'
  [ "$cod" = h264_vaapi ] && kill -9 $$
  echo "Unknown encoder '$cod'" >&2; exit 1 ;;
esac
echo 'out_time_us=250000'
echo hecho > "$ultimo"
)";
  // `corridas` is the list of encoders in the order they ran. Its length shows whether a second
  // run was made, and the expected error belongs to the last run.
  struct Caso {
    const char* nombre;
    std::vector<CodificadorVideo> codificadores;
    const char* rehusa;
    std::vector<std::string> corridas;
    const char* error; // none: exported
  } casos[] = {
      {"the first refused, the second accepted", {x264, openh264}, "libx264", {"libx264", "libopenh264"}, nullptr},
      {"the hardware encoder's run killed", {vaapi, x264, openh264}, "h264_vaapi", {"h264_vaapi", "libx264"}, nullptr},
      {"both refused: the second's text",
       {x264, openh264},
       "libx264 libopenh264",
       {"libx264", "libopenh264"},
       "ffmpeg: Unknown encoder 'libopenh264'"},
      {"a third is never tried",
       {vaapi, x264, openh264},
       "h264_vaapi libx264",
       {"h264_vaapi", "libx264"},
       "ffmpeg: Unknown encoder 'libx264'"},
      {"one encoder only", {x264}, "libx264", {"libx264"}, "ffmpeg: Unknown encoder 'libx264'"},
      {"no encoder at all",
       {},
       "",
       {},
       "La herramienta de video no trae un codificador H.264 que se pueda usar "
       "(libx264 o libopenh264)."},
  };
  auto clip = captura(1920, 1080, 30000);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The script adds to this file, so what an earlier case wrote would count as runs of this one.
    fs::remove(marcas() / "corridas");
    fs::remove(juego() / (clip.id + "-9x16.mp4"));
    cargas.clear();
    std::string g = guion;
    // The script compares with blanks on both sides of each name, so a name matches only as a
    // whole. An empty list refuses none.
    g.replace(g.find("REHUSA"), 6, c.rehusa);
    auto h = herramienta(g);
    codificadores = c.codificadores;
    auto r = exportar(*h, clip, 0, 1000, "centro");
    std::vector<std::string> corridas;
    // With no encoder the tool does not run and the file is missing; the text is then empty and
    // the list stays empty.
    for (std::istringstream lineas(leer(marcas() / "corridas"));
         std::string l : std::views::istream<std::string>(lineas))
      corridas.push_back(l);
    EXPECT_EQ(corridas, c.corridas);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().texto, c.error);
      EXPECT_FALSE(fs::exists(juego() / (clip.id + "-9x16.mp4")));
    } else {
      ASSERT_TRUE(r) << r.error().texto;
      EXPECT_EQ(leer(juego() / (clip.id + "-9x16.mp4")), "hecho\n");
      // The first run reports 500000 µs of a 1000 ms span, 0.5, and fails. The 0 is sent when the
      // second run starts, so the progress shown goes back, and 0.25 comes from that run.
      EXPECT_EQ(cargas, (std::vector<Json>{carga_exportando(0.5), carga_exportando(0), carga_exportando(0.25)}));
    }
    sin_restos();
  }

  // A cancel during the first run is the answer: no second run.
  auto h = herramienta(R"(echo x >> MARCAS/cancelada
while :; do echo 'out_time_us=100000'; sleep 0.05; done
)");
  codificadores = {x264, openh264};
  // Cancels at the first progress line. The script would go on without end and there is a second
  // encoder waiting, so ending here with one run shows that a cancel is not taken for a failure.
  al_emitir = [&](const Json&) { vertical.cancelar = true; };
  auto r = exportar(*h, clip, 0, 1000, "centro");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::Cancelado);
  EXPECT_EQ(leer(marcas() / "cancelada"), "x\n");
  sin_restos();
}

// The encoders are asked of the tool once and kept under the program's size and time: a new program is asked
// again, and a tool whose list cannot be had says so.
TEST_F(Exportacion, TheToolsEncodersAreAskedOnceAndKept) {
  const std::string lista = " V....D libopenh264   OpenH264\n";
  // Each run adds a line to `listas`, which counts how often the tool was asked. The list is
  // printed only for exactly the expected arguments. `extra` changes nothing but the script's
  // size.
  auto con_lista = [&](const std::string& extra) {
    return herramienta("echo x >> MARCAS/listas\n" + extra +
                       "[ \"$*\" = '-hide_banner -nostdin -loglevel error "
                       "-encoders' ] && printf ' V....D libopenh264   OpenH264\\n'\n");
  };
  const auto programa = carpeta / "herramienta" / "ffmpeg";
  const auto guardada = carpeta / "codificadores";
  std::atomic<bool> cancelar = false;
  auto h = con_lista("");
  // The first call asks the tool and keeps the answer; the second must give the same text from the
  // kept file, so the count below stays at one.
  EXPECT_EQ(lista_codificadores(*h, programa, guardada, cancelar), lista);
  EXPECT_EQ(lista_codificadores(*h, programa, guardada, cancelar), lista);
  EXPECT_EQ(leer(marcas() / "listas"), "x\n");
  // Another program (another size) is asked again.
  h = con_lista("true\n");
  EXPECT_EQ(lista_codificadores(*h, programa, guardada, cancelar), lista);
  EXPECT_EQ(leer(marcas() / "listas"), "x\nx\n");
  // Nothing kept: asked every time.
  EXPECT_EQ(lista_codificadores(*h, programa, {}, cancelar), lista);
  EXPECT_EQ(leer(marcas() / "listas"), "x\nx\nx\n");

  // This script's size differs from that of the program whose list was kept, so the old list must
  // not be used and the failure has to come through.
  h = herramienta("echo 'Unrecognized option encoders' >&2\nexit 1\n");
  auto r = lista_codificadores(*h, programa, guardada, cancelar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "ffmpeg: Unrecognized option encoders");
}

TEST_F(Exportacion, ARunThatStopsWritingIsEndedByTheWatchdog) {
  // Both scripts write their process id last and then become `sleep` through exec, which keeps the
  // id, so the mark names the silent process. In the second one the outputs are closed: the end of
  // the output alone must not be taken for the end of the run, nor leave the wait without a limit.
  const char* casos[] = {
      // Silent with its output open.
      "sleep 1000 &\necho $! > MARCAS/hijo\necho 'out_time_us=100000'\necho $$ > MARCAS/pid\nexec sleep 1000\n",
      // Its outputs closed, still running.
      "sleep 1000 >/dev/null 2>&1 &\necho $! > MARCAS/hijo\necho 'out_time_us=100000'\necho $$ > MARCAS/pid\n"
      "exec sleep 1000 >&- 2>&-\n",
  };
  auto clip = captura(1920, 1080, 30000);
  // Marks of a run that has not written them yet are none, never an earlier run's.
  auto sin_marcas = [&] {
    fs::remove_all(marcas());
    fs::create_directories(marcas());
  };
  for (const char* guion : casos) {
    cargas.clear();
    sin_marcas();
    auto h = herramienta(guion);
    // Long enough for a shell on a loaded machine to write its first line.
    auto r = exportar(*h, clip, 0, 2000, "centro", std::nullopt, std::chrono::milliseconds(1500));
    ASSERT_FALSE(r) << guion;
    EXPECT_EQ(r.error().texto, "La herramienta de video dejó de avanzar");
    // One progress line came out before the silence, so the run had begun and was ended for
    // stopping, not for failing to start.
    EXPECT_EQ(fases(), std::vector<std::string>{"exportando"});
    EXPECT_TRUE(termina(recortar(leer(marcas() / "pid"))));
    EXPECT_TRUE(termina(recortar(leer(marcas() / "hijo"))));
    sin_restos();
  }
  // A cancel is honoured while it is silent, long before the watchdog.
  sin_marcas();
  // The script with closed outputs, where there is nothing left to read that could wake the wait
  // and let it notice the cancel.
  auto h = herramienta(casos[1]);
  vertical.cancelar = false;
  // Once the run has gone silent with its outputs closed.
  std::jthread cancelar([&] {
    for (int i = 0; i < 500 && leer(marcas() / "pid").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The id is written just before the exec; this pause gives the shell time to become the silent
    // process.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vertical.cancelar = true;
  });
  // The usual limit applies here and not the 1.5 s above, so the cancel is what ends the run.
  auto r = exportar(*h, clip, 0, 2000, "centro");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::Cancelado);
  EXPECT_TRUE(termina(recortar(leer(marcas() / "pid"))));
}

// The analysis is judged by the whole frames it gave and not by how the tool ended. 5284 bytes are
// one frame of 5184 and 100 bytes over, enough to go on despite the failing exit; 5183 are one
// byte short of a frame, and the export stops although the tool ended well.
TEST_F(Exportacion, TheActionAnalysisUsesTheFramesThatCameOut) {
  // 96 × 54 grey bytes a frame for a 1920 × 1080 clip.
  struct Caso {
    const char* analisis;
    const char* guion;  // the crop script the encode found, or none
    const char* filtro; // the crop in the encode's graph
    const char* error;
  } casos[] = {
      // One frame and a piece of another, then a failure: the frame is analysed, the piece is not.
      {"head -c 5284 /dev/zero; exit 1", "0.00 crop@acc x 1166;\n", "crop@acc=1080:1920:1166:0[m]", nullptr},
      {"head -c 5183 /dev/zero; exit 0", nullptr, nullptr, "No se pudo leer el clip"},
      {"exit 1", nullptr, nullptr, "No se pudo leer el clip"},
  };
  auto clip = captura(1920, 1080, 30000);
  for (const auto& c : casos) {
    fs::remove_all(marcas());
    fs::create_directories(marcas());
    cargas.clear();
    // Each analysis command exits by itself, so the lines after `esac` run only in the encode.
    // Copying accion.txt by its bare name works because the tool is started in the work folder,
    // where the script was written.
    auto h = herramienta(std::string("case \"$*\" in *rawvideo*) ") + c.analisis + ";; esac\n" + R"(
cp accion.txt MARCAS/accion.txt
printf '%s\n' "$@" > MARCAS/argumentos
for a; do u=$a; done
echo x > "$u"
)");
    auto r = exportar(*h, clip, 0, 3000, "accion");
    ASSERT_EQ(r.has_value(), c.error == nullptr) << c.analisis;
    ASSERT_FALSE(cargas.empty());
    EXPECT_EQ(cargas[0], carga_analizando());
    if (c.error) {
      EXPECT_EQ(r.error().texto, c.error);
      EXPECT_FALSE(fs::exists(marcas() / "argumentos")) << "no encode after a failed analysis";
    } else {
      // A single frame has nothing to be compared with, so there is no motion and the window stays
      // in the centre: (3412 − 1080) / 2 = 1166 from the first moment on.
      EXPECT_EQ(leer(marcas() / "accion.txt"), c.guion);
      EXPECT_NE(leer(marcas() / "argumentos")
                    .find("[0:v]scale=3412:1920,sendcmd=f=accion.txt," + std::string(c.filtro)),
                std::string::npos);
    }
    sin_restos();
  }
}

// ---- with the real tool (Debian's ffmpeg, held to its digest like the downloaded one) ----

TEST_F(Exportacion, RealTextImageOverASilentClipThenASecondExportReplacesIt) {
  auto fuente = hacer_clip("negro", "color=c=black:s=1920x1080:r=30");
  auto png = carpeta / "textos.png";
  // Transparent but for a red square at x 100…199, y 300…399.
  ASSERT_EQ(prueba::Hijo({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "nullsrc=s=1080x1920,format=rgba,geq=r='255*between(X,100,199)*between(Y,300,399)':g=0:b=0:"
                          "a='255*between(X,100,199)*between(Y,300,399)'",
                          "-frames:v", "1", png.string()})
                .esperar(),
            0);
  auto clip = captura(1920, 1080, 1500, "clip", fuente);
  auto h = ffmpeg_real();
  // The span 200..1200 is one second long, and the image travels as the same kind of data text
  // that a request carries.
  auto r = exportar(*h, clip, 200, 1200, "centro", "data:image/png;base64," + a_base64(leer(png)));
  ASSERT_TRUE(r) << r.error().texto;
  auto l = prueba::decodificar_mp4(r->ruta);
  EXPECT_EQ(l.codec_video, "h264");
  EXPECT_EQ(l.ancho, 1080);
  EXPECT_EQ(l.alto, 1920);
  // The limit is a little over the length of one frame at 30 frames a second, because the cut can
  // fall either side of a frame.
  EXPECT_NEAR(l.duracion_video, 1.0, 1.05 / 30);
  EXPECT_TRUE(l.hay_audio) << "a silent clip gets a silent track";
  EXPECT_EQ(l.codec_audio, "aac");
  EXPECT_EQ(l.muestras_por_segundo, 48000);
  EXPECT_EQ(l.canales, 2);
  ASSERT_FALSE(l.cuadros.empty());
  float pico = 0;
  // The peak of the left channel must be nearly zero. Encoding may leave tiny values, so it is not
  // compared with exact silence.
  for (float m : l.izquierda) pico = std::max(pico, std::fabs(m));
  EXPECT_LT(pico, 1e-3f);
  // A frame from the middle stays clear of any effects at the ends. In limited-range video black
  // has a brightness of 16 and pure red about 81; the first point is inside the square and the
  // other two are outside, which shows both where the image lies and that the rest of it is
  // transparent.
  const auto& cuadro = l.cuadros[l.cuadros.size() / 2];
  EXPECT_NEAR(cuadro.y(150, 350), 81, 12) << "red";
  EXPECT_NEAR(cuadro.y(50, 50), 16, 8) << "the clip's black";
  EXPECT_NEAR(cuadro.y(250, 350), 16, 8);
  EXPECT_EQ(r->bytes, fs::file_size(r->ruta));
  ASSERT_FALSE(cargas.empty());
  for (const auto& c : cargas) {
    EXPECT_EQ(c["fase"], "exportando");
    EXPECT_GE(c["progreso"].get<double>(), 0.0);
    EXPECT_LE(c["progreso"].get<double>(), 1.0);
  }
  sin_restos();

  // The same clip with another span: the path stays the same and the longer duration proves that
  // the file is the new one.
  auto otra = exportar(*h, clip, 0, 1400, "centro");
  ASSERT_TRUE(otra) << otra.error().texto;
  EXPECT_EQ(otra->ruta, r->ruta);
  EXPECT_EQ(otra->duracionMs, 1400u);
  EXPECT_NEAR(prueba::decodificar_mp4(otra->ruta).duracion_video, 1.4, 1.05 / 30);
  EXPECT_EQ(nombres_en_carpeta(juego()),
            (std::set<std::string>{clip.id + ".json", clip.archivo, clip.id + "-9x16.mp4"}));
  sin_restos();
}

TEST_F(Exportacion, RealFullPictureOverItsBlurredSelf) {
  auto fuente = hacer_clip("prueba", "testsrc2=s=1920x1080:r=30", "sine=f=440:r=48000");
  auto clip = captura(1920, 1080, 1500, "clip", fuente);
  auto h = ffmpeg_real();
  auto r = exportar(*h, clip, 0, 1000, "completo");
  ASSERT_TRUE(r) << r.error().texto;
  auto l = prueba::decodificar_mp4(r->ruta);
  EXPECT_EQ(l.ancho, 1080);
  EXPECT_EQ(l.alto, 1920);
  EXPECT_TRUE(l.hay_audio);
  ASSERT_FALSE(l.cuadros.empty());
  const auto& cuadro = l.cuadros.back();
  // Fitted to a width of 1080 the whole picture is about 607 high, so it covers roughly y 656 to
  // 1263. All four corners are therefore background, and above 24 they are brighter than video
  // black at 16.
  for (auto [x, y] : {std::pair{4, 4}, {1075, 4}, {4, 1915}, {1075, 1915}})
    EXPECT_GT(cuadro.y(x, y), 24) << "the blurred background, not black, at " << x << "," << y;
  sin_restos();
}

// A build that describes no archive: the launcher's own two steps export with the system's ffmpeg, downloading
// nothing, its encoders listed once and kept in the tools folder.
TEST_F(Exportacion, RealTheLaunchersStepsWithTheSystemsTool) {
  auto fuente = hacer_clip("prueba", "testsrc2=s=1280x720:r=30", "sine=f=440:r=48000");
  auto clip = captura(1280, 720, 1500, "clip", fuente);
  auto pasos = pasos_vertical();
  std::atomic<bool> cancelar = false;
  // The first step only finds the program; its path is then handed to the second, which does the
  // export.
  auto programa = pasos.herramienta(ap.app, emitir, cancelar);
  ASSERT_TRUE(programa) << programa.error().texto;
  EXPECT_EQ(*programa, fs::canonical(kFfmpegSistema));
  Opciones o;
  o.inicioMs = 0;
  o.finMs = 1000;
  o.encuadre = "centro";
  auto r = pasos.exportar(ap.app, emitir, vertical, *programa, clip.juego, clip.id, o);
  ASSERT_TRUE(r) << r.error().texto;
  auto l = prueba::decodificar_mp4(r->ruta);
  EXPECT_EQ(l.ancho, 1080);
  EXPECT_EQ(l.alto, 1920);
  EXPECT_TRUE(l.hay_audio);
  // No other phase may be reported, since the tool is already on the system and this framing needs
  // no analysis.
  for (const auto& f : fases()) EXPECT_EQ(f, "exportando");
  const auto guardada = carpeta_ffmpeg(ap.app.rutas()).parent_path() / "ffmpeg-sistema.codificadores";
  // The tool's own list is kept as text, with blanks around the encoder's name as in its column.
  EXPECT_NE(leer(guardada).find(" libx264 "), std::string::npos);
  sin_restos();
}

TEST_F(Exportacion, RealActionFramingFollowsMotionOnOneSide) {
  // Grey, with a white band at the right edge that flickers every 0.1 s.
  auto fuente = hacer_clip(
      "accion", "color=c=gray:s=1920x1080:r=30,drawbox=x=1600:y=0:w=320:h=1080:c=white:t=fill:enable='lt(mod(n,6),3)'");
  auto clip = captura(1920, 1080, 1500, "clip", fuente);
  auto h = ffmpeg_real();
  auto r = exportar(*h, clip, 0, 1500, "accion");
  ASSERT_TRUE(r) << r.error().texto;
  auto f = fases();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.front(), "analizando");
  // The analysis is announced once, before any encoding progress.
  EXPECT_EQ(std::count(f.begin(), f.end(), "analizando"), 1);
  auto l = prueba::decodificar_mp4(r->ruta);
  EXPECT_EQ(l.ancho, 1080);
  EXPECT_EQ(l.alto, 1920);
  // Centred, the window shows only grey; at the right edge the band is in its right half.
  int brillo = 0;
  // Scaled by 3412 / 1920, the band begins at x ≈ 2843. A window at the right edge begins at 3412
  // − 1080 = 2332, so the band starts near 511 inside it and x = 900 falls on it. The centred
  // window ends at 2246 and would miss it. The band flickers, so the brightest frame decides.
  for (const auto& c : l.cuadros) brillo = std::max<int>(brillo, c.y(900, 960));
  EXPECT_GT(brillo, 200);
  // At x = 100 even a window at the right edge shows the grey left of the band, in every frame.
  for (const auto& c : l.cuadros) EXPECT_LT(c.y(100, 960), 200);
  sin_restos();
}

} // namespace
