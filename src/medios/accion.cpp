/*
 * Finds where a clip's motion lies horizontally and turns it into a script that moves a 1080-wide
 * crop after it. analizar_accion drives the chain: the video tool's grey frames gather in memory,
 * centros_accion turns them into one centre per frame, suavizar_accion calms these, and
 * texto_accion writes one crop command per position. Sample n stands for n tenths of a second
 * throughout, so the filter's frame rate and the script's times must change together. The frame
 * height from filas_accion must likewise be the one given to both the tool and the frame reader.
 */
#include "medios/accion.h"

#include "core/archivos.h"
#include "medios/exportacion_vertical.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vq {

namespace fs = std::filesystem;

std::uint32_t redondear_u32(double v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0)) return 0;
  double r = std::round(v);
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

namespace {

// The crop's left edge that centres the window on position p, kept within the scaled picture.
std::uint32_t borde_accion(float p, std::uint32_t ancho_escalado) {
  // The widths are unsigned: without this case, a picture narrower than 1080 would wrap to a huge
  // limit.
  const float tope = ancho_escalado < 1080 ? 0.0f : static_cast<float>(ancho_escalado - 1080);
  return redondear_u32(std::min(std::max(p * static_cast<float>(ancho_escalado) - 540.0f, 0.0f), tope));
}

} // namespace

std::uint32_t filas_accion(std::uint32_t ancho, std::uint32_t alto) {
  double filas = static_cast<double>(alto) * kColumnasAccion / (ancho == 0 ? 1.0 : static_cast<double>(ancho));
  // Clearing the lowest bit makes the count even: 2560 × 1080 gives 40.5, rounded to 41, then 40.
  return std::max<std::uint32_t>(redondear_u32(filas) & ~1u, 2);
}

std::vector<float> centros_accion(std::string_view cuadros, std::uint32_t filas) {
  const std::size_t tamano = static_cast<std::size_t>(kColumnasAccion) * filas;
  const std::size_t cuantos = tamano == 0 ? 0 : cuadros.size() / tamano;
  std::vector<float> centros;
  centros.reserve(cuantos);
  float centro = 0.5f;
  // Half a grey level per pixel on average: with 54 rows, a pair must differ by more than 2592 in
  // total. This also keeps the division below away from zero.
  const double umbral = static_cast<double>(filas) * kColumnasAccion * 0.5;
  for (std::size_t i = 0; i < cuantos; ++i) {
    if (i >= 1) {
      auto a = reinterpret_cast<const unsigned char*>(cuadros.data() + (i - 1) * tamano);
      auto b = reinterpret_cast<const unsigned char*>(cuadros.data() + i * tamano);
      double total = 0, ponderado = 0;
      for (std::uint32_t j = 0; j < kColumnasAccion; ++j) {
        std::uint32_t m = 0;
        for (std::uint32_t f = 0; f < filas; ++f) {
          std::size_t k = static_cast<std::size_t>(f) * kColumnasAccion + j;
          int d = std::abs(static_cast<int>(a[k]) - static_cast<int>(b[k]));
          // Below 7 grey levels is the encoder's noise, not motion.
          if (d >= 7) m += static_cast<std::uint32_t>(d);
        }
        total += m;
        // Weighted by the column's middle: motion in column 47 alone gives 47.5 / 96, about 0.495.
        ponderado += (j + 0.5) * m;
      }
      if (total > umbral) centro = static_cast<float>(ponderado / total / kColumnasAccion);
    }
    centros.push_back(centro);
  }
  // The first frame has no predecessor and holds only the 0.5 placeholder, which would start the
  // crop off the motion.
  if (centros.size() >= 2) centros[0] = centros[1];
  return centros;
}

std::vector<float> suavizar_accion(std::span<const float> centros) {
  std::vector<float> posiciones;
  if (centros.empty()) return posiciones;
  posiciones.reserve(centros.size());
  float destino = centros[0];
  float pos = centros[0];
  for (float s : centros) {
    // Compared with the target, not the current position, so slow drift still counts once it adds
    // up to more than 0.06.
    if (std::fabs(s - destino) > 0.06f) destino = s;
    // For a jump from 0.5 to 0.9, a quarter is 0.1, held to 0.04, so the next position is 0.54.
    float paso = std::clamp((destino - pos) * 0.25f, -0.04f, 0.04f);
    pos += paso;
    posiciones.push_back(std::clamp(pos, 0.0f, 1.0f));
  }
  return posiciones;
}

std::string texto_accion(std::span<const float> posiciones, std::uint32_t ancho_escalado) {
  std::string texto;
  for (std::size_t n = 0; n < posiciones.size(); ++n) {
    char linea[64];
    std::snprintf(linea, sizeof linea, "%.2f crop@acc x %u;\n", static_cast<double>(static_cast<float>(n) / 10.0f),
                  borde_accion(posiciones[n], ancho_escalado));
    texto += linea;
  }
  return texto;
}

std::vector<std::string> argumentos_analisis(std::string_view inicio, std::string_view largo, const fs::path& clip,
                                             std::uint32_t filas) {
  return {"-hide_banner",
          "-nostdin",
          "-loglevel",
          "error",
          "-ss",
          std::string(inicio),
          "-t",
          std::string(largo),
          "-i",
          clip.string(),
          "-an",
          "-vf",
          "fps=10,scale=" + std::to_string(kColumnasAccion) + ":" + std::to_string(filas) + ":flags=area,format=gray",
          "-f",
          "rawvideo",
          "-"};
}

Resultado<std::uint32_t> analizar_accion(const EmitirVertical& emitir, const Vertical& vertical,
                                         HerramientaVideo& herramienta, const fs::path& clip, std::uint32_t inicio_ms,
                                         std::uint32_t largo_ms, std::uint32_t ancho, std::uint32_t alto,
                                         std::uint32_t ancho_escalado, const fs::path& trabajo,
                                         std::chrono::milliseconds sin_avance) {
  emitir(carga_analizando());
  const std::uint32_t filas = filas_accion(ancho, alto);
  auto proceso = VQ_TRY(herramienta.iniciar(
      {argumentos_analisis(texto_segundos(inicio_ms), texto_segundos(largo_ms), clip, filas), trabajo, false}));
  std::string cuadros;
  std::string errores;
  // The tool's exit status does not matter: the frames that came out are the analysis.
  VQ_TRY(seguir_corrida(
      *proceso, {vertical.cancelar, sin_avance}, [&](std::string_view t) { cuadros += t; }, errores));
  auto centros = centros_accion(cuadros, filas);
  // Also guards posiciones[0] below, as there is one position per centre.
  if (centros.empty()) return fallo("No se pudo leer el clip");
  auto posiciones = suavizar_accion(centros);
  auto guion = texto_accion(posiciones, ancho_escalado);
  VQ_TRY(escribir_atomico(trabajo / "accion.txt", guion, 0600));
  return borde_accion(posiciones[0], ancho_escalado);
}

} // namespace vq
