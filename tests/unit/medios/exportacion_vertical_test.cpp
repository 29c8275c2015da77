#include "medios/exportacion_vertical.h"

#include "app_prueba.h"
#include "core/cripto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void escribir(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(TramoVertical, TheEndFollowsTheClipAndTheLengthStaysWithinOneMinute) {
  const char* corto = "El recorte tiene que durar al menos 1 segundo";
  const char* largo = "El recorte puede durar 60 segundos como máximo";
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
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().texto, c.error);
    } else {
      ASSERT_TRUE(t) << t.error().texto;
      EXPECT_EQ(t->inicio, c.tramo_inicio);
      EXPECT_EQ(t->largo, c.tramo_largo);
    }
  }
}

TEST(TextoSegundos, ThreeDecimalsAndAPoint) {
  struct Caso {
    std::uint32_t ms;
    const char* texto;
  } casos[] = {{0, "0.000"},   {12345, "12.345"}, {60000, "60.000"},
               {999, "0.999"}, {1001, "1.001"},   {4294967295u, "4294967.295"}};
  for (const auto& c : casos) EXPECT_EQ(texto_segundos(c.ms), c.texto);
}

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
  std::string justo = "\x89PNG" + std::string(8388608 - 4, '\0');
  std::string sobra = justo + "y";
  auto con_salto = a_base64(png);
  con_salto.insert(8, "\n");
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
      EXPECT_TRUE(*r == *casos[i].bytes) << i;
    } else {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error().texto, "Textos inválidos");
    }
  }
}

TEST(GrafoVertical, EachFramingWithAndWithoutTheTextImage) {
  const std::string centro = "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920[m]";
  const std::string completo =
      "[0:v]split[a][b];[a]scale=270:480:force_original_aspect_ratio=increase,crop=270:480,gblur=sigma=10,"
      "scale=1080:1920,drawbox=c=black@0.3:t=fill[f];[b]scale=1080:1920:force_original_aspect_ratio=decrease[c];"
      "[f][c]overlay=(W-w)/2:(H-h)/2[m]";
  const std::string accion = "[0:v]scale=3412:1920,sendcmd=f=accion.txt,crop@acc=1080:1920:1166:0[m]";
  const std::string cola = ";[t]setsar=1,fps=30,format=nv12[v]";
  const std::string con = ";[m][1:v]overlay=0:0[t]";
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

TEST(ArgumentosExportacion, TheTextImageAndTheSilentTrackAreInputsInThatOrder) {
  const std::vector<std::string> inicio = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",          "-ss",
                                           "1.250",        "-t",       "30.000",    "-i",    "/c/j/1-a.mp4"};
  const std::vector<std::string> textos = {"-i", "/t/textos.png"};
  const std::vector<std::string> silencio = {"-f", "lavfi", "-t", "30.000", "-i", "anullsrc=r=48000:cl=stereo"};
  const std::vector<std::string> grafo = {"-filter_complex", "G", "-map", "[v]", "-map"};
  const std::vector<std::string> cola =
      {"-c:v",      "libx264", "-preset",  "veryfast", "-profile:v", "high",           "-b:v",
       "10M",       "-g",      "60",       "-c:a",     "aac",        "-b:a",           "160k",
       "-ar",       "48000",   "-ac",      "2",        "-shortest",  "-movflags",      "+faststart",
       "-progress", "pipe:1",  "-nostats", "-f",       "mp4",        "/t/vertical.mp4"};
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
    EXPECT_EQ(argumentos_exportacion({1250, 30000}, "/c/j/1-a.mp4", png, c.sonido, "G", "/t/vertical.mp4"),
              c.argumentos)
        << c.textos << c.sonido;
  }
}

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
    ASSERT_EQ(p.has_value(), c.progreso.has_value()) << c.linea;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, *c.progreso) << c.linea;
    }
  }
}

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
    lector.terminar();
    EXPECT_EQ(vistos, c.progresos) << c.nombre;
  }
}

TEST(TextoFalloHerramienta, TheLastLineThatIsNotBlankAsWritten) {
  struct Caso {
    std::string errores, texto;
  } casos[] = {
      {"", "ffmpeg: error desconocido"},
      {" \n\t\r\n", "ffmpeg: error desconocido"},
      {"primera\nsegunda\n\n  \n", "ffmpeg: segunda"},
      {"  con blancos \r\n", "ffmpeg:   con blancos "},
      {"sin fin de línea", "ffmpeg: sin fin de línea"},
      {"a\nb", "ffmpeg: b"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_fallo_herramienta(c.errores), c.texto) << c.errores;
}

TEST(MoverResultado, ReplacesInOneStepAndCopiesAcrossFileSystems) {
  prueba::CarpetaTemporal aqui;
  escribir(aqui / "nuevo.mp4", "nuevo");
  escribir(aqui / "r-9x16.mp4", "viejo");
  ASSERT_TRUE(mover_resultado(aqui / "nuevo.mp4", aqui / "r-9x16.mp4"));
  EXPECT_EQ(leer(aqui / "r-9x16.mp4"), "nuevo");
  EXPECT_FALSE(fs::exists(aqui / "nuevo.mp4"));

  // A folder in the way fails and keeps both.
  escribir(aqui / "otro.mp4", "otro");
  fs::create_directory(aqui / "carpeta-9x16.mp4");
  EXPECT_FALSE(mover_resultado(aqui / "otro.mp4", aqui / "carpeta-9x16.mp4"));
  EXPECT_EQ(leer(aqui / "otro.mp4"), "otro");

  struct stat a {
  }, b{};
  ASSERT_EQ(::stat("/dev/shm", &a), 0);
  ASSERT_EQ(::stat(aqui.ruta().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  std::string plantilla = "/dev/shm/velquora-prueba-XXXXXX";
  ASSERT_TRUE(::mkdtemp(plantilla.data()));
  fs::path lejos = plantilla;
  escribir(lejos / "vertical.mp4", "de lejos");
  auto r = mover_resultado(lejos / "vertical.mp4", aqui / "r-9x16.mp4");
  EXPECT_TRUE(r) << r.error().texto;
  EXPECT_EQ(leer(aqui / "r-9x16.mp4"), "de lejos");
  EXPECT_FALSE(fs::exists(aqui / "r-9x16.mp4.parcial"));
  fs::remove_all(lejos);
}

TEST(QuitarTrabajosVerticales, OnlyTheWorkFoldersGo) {
  prueba::CarpetaTemporal raiz;
  fs::create_directories(raiz / "_vertical-abc123" / "x");
  escribir(raiz / "_vertical-abc123" / "x" / "vertical.mp4", "medio");
  fs::create_directories(raiz / "_vertical-zzz999");
  fs::create_directories(raiz / "mi-juego");
  escribir(raiz / "mi-juego" / "1-a.mp4", "clip");
  escribir(raiz / "_verticalx", "no es de una exportación");
  fs::create_directories(raiz / "fuera");
  fs::create_directory_symlink(raiz / "fuera", raiz / "_vertical-enlace");
  quitar_trabajos_verticales(raiz.ruta());
  EXPECT_FALSE(fs::exists(raiz / "_vertical-abc123"));
  EXPECT_FALSE(fs::exists(raiz / "_vertical-zzz999"));
  EXPECT_FALSE(fs::is_symlink(raiz / "_vertical-enlace"));
  EXPECT_TRUE(fs::exists(raiz / "fuera")) << "a link's target is not removed";
  EXPECT_EQ(leer(raiz / "mi-juego" / "1-a.mp4"), "clip");
  EXPECT_TRUE(fs::exists(raiz / "_verticalx"));
  quitar_trabajos_verticales(raiz / "no-existe"); // nothing to do, nothing thrown
}

} // namespace
