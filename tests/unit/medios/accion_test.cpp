/*
 * Tests the steps that turn a clip's frames into a script of crop positions that follows the
 * motion. Raw grey frames go through `centros_accion`, which gives one motion centre per frame as
 * a fraction of the width; `suavizar_accion` calms those into positions, and `texto_accion` writes
 * a line with the left edge for each. The helpers paint synthetic frames in memory and read the
 * script back, so no video is decoded here.
 */
#include "medios/accion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace vq;

namespace {

// One grey frame of 96 × filas bytes, `fondo` everywhere but columns [desde, hasta) at `valor`.
std::string cuadro(std::uint32_t filas, unsigned char fondo, std::uint32_t desde = 0, std::uint32_t hasta = 0,
                   unsigned char valor = 0) {
  std::string c(static_cast<std::size_t>(kColumnasAccion) * filas, static_cast<char>(fondo));
  for (std::uint32_t f = 0; f < filas; ++f)
    for (std::uint32_t j = desde; j < hasta; ++j) c[f * kColumnasAccion + j] = static_cast<char>(valor);
  return c;
}

// Ten still frames, then columns [desde, hasta) flicker between black and white; the rest stays still.
std::string parpadeo(std::uint32_t filas, std::size_t cuantos, std::uint32_t desde, std::uint32_t hasta) {
  std::string todos;
  // The band is already black in the first ten frames, so they are identical. Frame 10 is even and
  // black too, so the first difference appears at frame 11; a count of 11 or less gives no motion.
  for (std::size_t i = 0; i < cuantos; ++i) todos += cuadro(filas, 60, desde, hasta, i >= 10 && i % 2 ? 255 : 0);
  return todos;
}

std::vector<std::uint32_t> bordes(const std::string& guion) {
  std::vector<std::uint32_t> xs;
  std::istringstream in(guion);
  std::string tiempo, filtro, x;
  std::uint32_t v;
  while (in >> tiempo >> filtro >> x >> v) {
    xs.push_back(v);
    // Reading the number stops at the ";". Left there, it would be taken as the next line's time,
    // shift the fields by one and end the loop after the first edge.
    in.ignore(1); // ";"
  }
  return xs;
}

std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> ls;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) ls.push_back(l);
  return ls;
}

// The rows are 96 × alto / ancho, rounded to the nearest whole number, then lowered to an even
// one.
TEST(FilasAccion, KeepTheClipsProportionEvenAndAtLeastTwo) {
  struct Caso {
    std::uint32_t ancho, alto, filas;
  } casos[] = {
      {1920, 1080, 54}, {1280, 720, 54}, {1080, 1920, 170}, // 170.67 → 171 → even
      {96, 1, 2},                                           // 1 → 0 → at least 2
      {1920, 0, 2},     {0, 100, 9600},                     // ancho 0 counts as 1
      {192, 3, 2},                                          // 1.5 → 2
      {192, 5, 2},                                          // 2.5 → 3 → 2
  };
  for (const auto& c : casos) EXPECT_EQ(filas_accion(c.ancho, c.alto), c.filas) << c.ancho << "x" << c.alto;
}

TEST(CentrosAccion, AStillPictureStaysInTheMiddle) {
  std::string cuadros;
  for (int i = 0; i < 30; ++i) cuadros += cuadro(54, 90);
  auto centros = centros_accion(cuadros, 54);
  ASSERT_EQ(centros.size(), 30u);
  for (float c : centros) EXPECT_EQ(c, 0.5f);
  auto guion = texto_accion(suavizar_accion(centros), 3412);
  for (auto x : bordes(guion)) EXPECT_EQ(x, 1166u);
}

// Two thresholds are tested apart. Six levels over half the picture is a large total, yet it
// counts as noise pixel by pixel. In the two-row frames the changed pixels pass that test, but 2 ×
// 48 = 96 is just half a level over 192 pixels; 2 × 49 = 98 passes, centred on column 10.
TEST(CentrosAccion, OnlyDifferencesOfSevenGreyLevelsOrMoreAreMotion) {
  struct Caso {
    std::uint32_t filas;
    std::string segundo;
    float centro;
  } casos[] = {
      // The left half moves by 6 levels: noise; by 7: the centre is the left half's middle.
      {54, cuadro(54, 100, 0, 48, 106), 0.5f},
      {54, cuadro(54, 100, 0, 48, 107), 0.25f},
      {54, cuadro(54, 100, 0, 48, 94), 0.5f},
      {54, cuadro(54, 100, 0, 48, 93), 0.25f},
      // More than half a level per pixel on average: with two rows, a total of exactly 96 is not enough.
      {2, cuadro(2, 0, 10, 11, 48), 0.5f},
      {2, cuadro(2, 0, 10, 11, 49), 10.5f / 96},
  };
  for (const auto& c : casos) {
    // The first frame must share the second's background, or the whole picture would count as
    // motion.
    auto centros = centros_accion(cuadro(c.filas, c.filas == 2 ? 0 : 100) + c.segundo, c.filas);
    ASSERT_EQ(centros.size(), 2u);
    EXPECT_FLOAT_EQ(centros[1], c.centro);
    EXPECT_EQ(centros[0], centros[1]) << "the first sample takes the second's value";
  }
}

TEST(CentrosAccion, OneFrameIsOneCentredLineAndAnIncompleteFrameIsNotRead) {
  auto uno = cuadro(54, 90);
  auto centros = centros_accion(uno + uno.substr(0, 100), 54);
  ASSERT_EQ(centros, std::vector<float>{0.5f});
  EXPECT_EQ(texto_accion(suavizar_accion(centros), 3412), "0.00 crop@acc x 1166;\n");
  // One byte short of a frame gives no centres at all, rather than a default one.
  EXPECT_TRUE(centros_accion(uno.substr(1), 54).empty());
}

// Columns 92 to 96 centre at 94/96, which would put the edge near 2801 in a picture 3412 wide; it
// is held at 3412 − 1080 = 2332.
TEST(CentrosAccion, MotionAtAnEdgeTakesTheWindowThereAndNeverPast) {
  struct Caso {
    std::uint32_t desde, hasta, final;
  } casos[] = {{0, 4, 0}, {92, 96, 2332}};
  for (const auto& c : casos) {
    auto guion = texto_accion(suavizar_accion(centros_accion(parpadeo(54, 100, c.desde, c.hasta), 54)), 3412);
    auto xs = bordes(guion);
    ASSERT_EQ(xs.size(), 100u);
    EXPECT_EQ(xs.front(), 1166u);
    EXPECT_EQ(xs.back(), c.final);
    for (auto x : xs) EXPECT_LE(x, 2332u);
    for (std::size_t i = 1; i < xs.size(); ++i)
      EXPECT_TRUE(c.final == 0 ? xs[i] <= xs[i - 1] : xs[i] >= xs[i - 1]) << "it heads one way only, line " << i;
  }
}

// In the drift case 0.53 is within 0.06 of the target, so nothing moves. 0.57 becomes the target
// and the position gains a quarter of 0.07. 0.61 is only 0.04 from that target, which stays, so
// the last step is a quarter of 0.0525.
TEST(SuavizarAccion, SmallJumpsStayAndLargeOnesAreFollowedCalmly) {
  struct Caso {
    std::vector<float> centros, posiciones;
  } casos[] = {
      {{0.5f, 0.55f, 0.55f, 0.55f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      // 0.04 a sample while more than 0.16 away, then a quarter of what remains.
      {{0.5f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f},
       {0.5f, 0.54f, 0.58f, 0.62f, 0.66f, 0.70f, 0.74f, 0.78f, 0.81f, 0.8325f}},
      {{0.2f, 0.1f}, {0.2f, 0.175f}},
      // The target follows a drift once it adds up to more than 0.06.
      {{0.5f, 0.53f, 0.57f, 0.61f}, {0.5f, 0.5f, 0.5175f, 0.530625f}},
      {{}, {}},
  };
  for (const auto& c : casos) {
    auto p = suavizar_accion(c.centros);
    ASSERT_EQ(p.size(), c.posiciones.size());
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], c.posiciones[i], 1e-5) << i;
  }
}

// The edge is p × ancho − 540, kept between 0 and ancho − 1080: 0.25 × 2560 − 540 = 100. A picture
// narrower than the window gets 0.
TEST(TextoAccion, LeftEdgesWithinThePictureAndTimesInTenths) {
  struct Caso {
    float p;
    std::uint32_t ancho, x;
  } casos[] = {
      {0.0f, 3412, 0},     {0.5f, 3412, 1166}, {1.0f, 3412, 2332}, {0.1f, 3412, 0},
      {0.99f, 3412, 2332}, {1.0f, 1082, 2},    {0.5f, 1000, 0},    {0.25f, 2560, 100},
  };
  for (const auto& c : casos) {
    std::vector<float> p{c.p};
    EXPECT_EQ(texto_accion(p, c.ancho), "0.00 crop@acc x " + std::to_string(c.x) + ";\n") << c.p << " " << c.ancho;
  }
  std::vector<float> seiscientas(600, 0.5f);
  auto ls = lineas(texto_accion(seiscientas, 3412));
  ASSERT_EQ(ls.size(), 600u);
  EXPECT_EQ(ls[1], "0.10 crop@acc x 1166;");
  EXPECT_EQ(ls[599], "59.90 crop@acc x 1166;");
}

// The filter has to agree with the other steps: ten frames a second match the script's tenths, and
// 96 columns of one grey byte per pixel match the layout `centros_accion` reads.
TEST(ArgumentosAnalisis, GreyFramesOfTheSpanOnTheOutput) {
  EXPECT_EQ(argumentos_analisis("1.500", "20.000", "/c/1-a.mp4", 54),
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error", "-ss", "1.500", "-t", "20.000",
                                      "-i", "/c/1-a.mp4", "-an", "-vf", "fps=10,scale=96:54:flags=area,format=gray",
                                      "-f", "rawvideo", "-"}));
}

} // namespace
