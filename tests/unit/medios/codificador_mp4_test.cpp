#include "app_prueba.h"
#include "medios/codificador.h"
#include "medios/mp4_prueba.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

using namespace vq;
namespace fs = std::filesystem;
using prueba::CuadroLeido;
using prueba::decodificar_mp4;
using prueba::potencia;

namespace {

// A picture whose top band carries its number in 16 blocks, white for a set bit.
constexpr std::uint32_t ancho_numerado = 320, alto_numerado = 240, bloque = ancho_numerado / 16;

std::vector<std::uint8_t> numerado(std::uint32_t numero) {
  std::vector<std::uint8_t> p(std::size_t{ancho_numerado} * alto_numerado * 4, 0x60);
  for (std::uint32_t y = 0; y < 2 * bloque; ++y)
    for (std::uint32_t x = 0; x < ancho_numerado; ++x) {
      const bool uno = (numero >> (x / bloque)) & 1;
      std::fill_n(p.begin() + (std::size_t{y} * ancho_numerado + x) * 4, 3, uno ? 0xFF : 0x00);
    }
  return p;
}

int numero_de(const CuadroLeido& c) {
  int n = 0;
  for (int b = 0; b < 16; ++b)
    if (c.y(b * static_cast<int>(bloque) + static_cast<int>(bloque) / 2, static_cast<int>(bloque)) > 128) n |= 1 << b;
  return n;
}

} // namespace

TEST(CodificadorMp4, WritesNumberedFramesAndAToneThatReadBack) {
  prueba::CarpetaTemporal carpeta;
  // Nothing of the encoder's may land in the shared temporary folder.
  const fs::path temporal = carpeta / "tmp";
  fs::create_directories(temporal);
  const char* antes = std::getenv("TMPDIR");
  const std::string tmp_antes = antes ? antes : "";
  setenv("TMPDIR", temporal.c_str(), 1);

  const auto ruta = carpeta / "clip" / "prueba.mp4";
  fs::create_directories(ruta.parent_path());
  auto cod = crear_codificador_mp4(ancho_numerado, alto_numerado, ruta, true);
  ASSERT_TRUE(cod) << cod.error().texto;

  constexpr int total = 120;
  constexpr std::int64_t base = 987'654'321;
  const auto inicio = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> tono(800 * 4);
  std::uint64_t muestra = 0;
  for (int i = 0; i < total; ++i) {
    // At the frame rate a game would give, so the queue is not the thing tested here.
    std::this_thread::sleep_until(inicio + std::chrono::microseconds(i * 1'000'000 / 60));
    auto pixeles = numerado(static_cast<std::uint32_t>(i));
    CuadroGrabado c{ancho_numerado, alto_numerado, ancho_numerado * 4, pixeles, base + i * 10'000'000 / 60};
    ASSERT_TRUE((*cod)->enviar_cuadro(c));
    for (std::size_t k = 0; k < 800; ++k, ++muestra) {
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * muestra / 48000.0));
      for (int canal = 0; canal < 2; ++canal) {
        tono[k * 4 + canal * 2] = static_cast<std::uint8_t>(v & 0xFF);
        tono[k * 4 + canal * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      }
    }
    ASSERT_TRUE((*cod)->enviar_audio(tono));
  }
  auto fin = (*cod)->finalizar();
  ASSERT_TRUE(fin) << fin.error().texto;
  // A loaded machine may leave the encoder behind; every frame is then either in the file or counted out.
  const auto descartados = (*cod)->descartados();
  cod->reset();
  if (antes) {
    setenv("TMPDIR", tmp_antes.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(fs::is_empty(temporal));
  EXPECT_EQ(std::distance(fs::directory_iterator(ruta.parent_path()), fs::directory_iterator()), 1);

  const auto l = decodificar_mp4(ruta);
  EXPECT_EQ(l.codec_video, "h264");
  EXPECT_EQ(l.ancho, 320);
  EXPECT_EQ(l.alto, 240);
  EXPECT_EQ(l.cuadros.size() + descartados, static_cast<std::size_t>(total));
  ASSERT_GE(l.cuadros.size(), static_cast<std::size_t>(total / 2));
  int anterior = -1;
  for (auto& c : l.cuadros) {
    const int n = numero_de(c);
    EXPECT_GT(n, anterior) << "frames out of order";
    anterior = n;
  }
  EXPECT_EQ(numero_de(l.cuadros.front()), 0) << "the first frame is never left out";
  // The video lasts until its last frame's end, that frame as long as the gap before it; frames left out at
  // the end on a loaded machine shorten it with them.
  const int ultimo = numero_de(l.cuadros.back());
  const int penultimo = l.cuadros.size() > 1 ? numero_de(l.cuadros[l.cuadros.size() - 2]) : ultimo - 1;
  EXPECT_NEAR(l.duracion_video, (ultimo + (ultimo - penultimo)) / 60.0, 1.0 / 60 + 1e-3);

  ASSERT_TRUE(l.hay_audio);
  EXPECT_EQ(l.codec_audio, "aac");
  EXPECT_EQ(l.muestras_por_segundo, 48000);
  EXPECT_EQ(l.canales, 2);
  ASSERT_GE(l.izquierda.size(), 48000u);
  const double en_tono = potencia(l.izquierda, 24000, 19200, 440);
  const double fuera = potencia(l.izquierda, 24000, 19200, 1000);
  EXPECT_GT(en_tono, 1000 * fuera);
}

TEST(CodificadorMp4, FramesOfAnotherSizeGoTopLeftOnBlack) {
  prueba::CarpetaTemporal carpeta;
  const auto ruta = carpeta / "tamanos.mp4";
  auto cod = crear_codificador_mp4(64, 48, ruta, false);
  ASSERT_TRUE(cod) << cod.error().texto;
  auto liso = [](std::uint32_t ancho, std::uint32_t alto, std::uint8_t v) {
    return std::vector<std::uint8_t>(std::size_t{ancho} * alto * 4, v);
  };
  auto gris = liso(64, 48, 0x80);
  auto chico = liso(32, 24, 0xFF);
  // Larger, with a row pitch wider than its pixels: only its top-left 64 × 48 is white.
  const std::uint32_t paso = 128 * 4 + 64;
  std::vector<std::uint8_t> grande(std::size_t{paso} * 96, 0);
  for (std::uint32_t y = 0; y < 48; ++y) std::fill_n(grande.begin() + std::size_t{paso} * y, 64 * 4, 0xFF);
  std::int64_t t = 0;
  // A frame that finds the encoder's queue full is left out: sent again until it is taken.
  auto enviar = [&](CuadroGrabado c) {
    for (;;) {
      const auto antes = (*cod)->descartados();
      ASSERT_TRUE((*cod)->enviar_cuadro(c));
      if ((*cod)->descartados() == antes) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    enviar({64, 48, 64 * 4, gris, t += 166'667});
    enviar({32, 24, 32 * 4, chico, t += 166'667});
    enviar({128, 96, paso, grande, t += 166'667});
  }
  EXPECT_FALSE((*cod)->enviar_audio(std::vector<std::uint8_t>(16, 0))) << "a file without sound refuses it";
  ASSERT_TRUE((*cod)->finalizar());

  const auto l = decodificar_mp4(ruta);
  EXPECT_FALSE(l.hay_audio);
  ASSERT_EQ(l.cuadros.size(), 9u);
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    const auto& chico_leido = l.cuadros[static_cast<std::size_t>(vuelta * 3 + 1)];
    EXPECT_GT(chico_leido.y(8, 6), 200);
    EXPECT_LT(chico_leido.y(56, 40), 40);
    EXPECT_LT(chico_leido.y(8, 40), 40);
    EXPECT_LT(chico_leido.y(56, 6), 40);
    const auto& grande_leido = l.cuadros[static_cast<std::size_t>(vuelta * 3 + 2)];
    EXPECT_GT(grande_leido.y(8, 6), 200);
    EXPECT_GT(grande_leido.y(56, 40), 200);
  }
}

TEST(CodificadorMp4, FailuresAreValues) {
  prueba::CarpetaTemporal carpeta;
  auto sin_carpeta = crear_codificador_mp4(64, 48, carpeta / "no-existe" / "x.mp4", false);
  ASSERT_FALSE(sin_carpeta);
  EXPECT_FALSE(sin_carpeta.error().texto.empty());
  EXPECT_FALSE(crear_codificador_mp4(0, 48, carpeta / "x.mp4", false));

  // Dropped unfinished, with frames still queued: nothing is left running.
  auto cod = crear_codificador_mp4(64, 48, carpeta / "y.mp4", true);
  ASSERT_TRUE(cod);
  std::vector<std::uint8_t> p(64 * 48 * 4, 0x33);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE((*cod)->enviar_cuadro({64, 48, 64 * 4, p, i * 166'667}));
  EXPECT_FALSE((*cod)->enviar_cuadro({64, 48, 64 * 4, std::span(p).first(100), 0})) << "a short frame is refused";
  cod->reset();
  EXPECT_TRUE(fs::exists(carpeta / "y.mp4"));
}
