#pragma once
// The action framing: one pass of the video tool over the span gives small grey frames; where consecutive
// frames differ gives the motion's centre per tenth of a second; the centres, smoothed into a calm
// movement, become the crop script the encode's sendcmd filter follows.
#include "core/resultado.h"
#include "medios/herramienta_video.h"
#include "medios/vertical.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Halves away from zero, within the range of u32 (a value not above 0 is 0); the framings' sizes round so.
std::uint32_t redondear_u32(double v);

// The analysis frames' width whatever the clip's; their height keeps the clip's proportion.
inline constexpr std::uint32_t kColumnasAccion = 96;

// Rows of an analysis frame: alto × 96 / ancho rounded, even, at least 2 (ancho 0 counts as 1).
std::uint32_t filas_accion(std::uint32_t ancho, std::uint32_t alto);

// The motion's horizontal centre per frame (0 left edge, 1 right edge) from frames of 96 × `filas` grey
// bytes laid one after the other; a trailing incomplete frame is not read. A frame pair that hardly
// differs keeps the previous centre; the first sample takes the second's value.
std::vector<float> centros_accion(std::string_view cuadros, std::uint32_t filas);

// The window's positions: it heads for a centre only after a jump of more than 6 % of the width, and
// moves a quarter of the remaining way per sample, at most 4 % of the width.
std::vector<float> suavizar_accion(std::span<const float> centros);

// The sendcmd script: per position, "<n/10 with two decimals> crop@acc x <left edge>;" and a line feed,
// the left edge kept within 0 … ancho_escalado − 1080.
std::string texto_accion(std::span<const float> posiciones, std::uint32_t ancho_escalado);

// The analysis pass's arguments: the span at 10 frames a second, grey, 96 × `filas`, raw on the output.
std::vector<std::string> argumentos_analisis(std::string_view inicio, std::string_view largo,
                                             const std::filesystem::path& clip, std::uint32_t filas);

// Sends "analizando", runs the pass, writes "accion.txt" into `trabajo` and answers the crop's first left
// edge. Frames that came out before the tool failed are used; none at all is "No se pudo leer el clip".
Resultado<std::uint32_t> analizar_accion(const EmitirVertical& emitir, const Vertical& vertical,
                                         HerramientaVideo& herramienta, const std::filesystem::path& clip,
                                         std::uint32_t inicio_ms, std::uint32_t largo_ms, std::uint32_t ancho,
                                         std::uint32_t alto, std::uint32_t ancho_escalado,
                                         const std::filesystem::path& trabajo, std::chrono::milliseconds sin_avance);

} // namespace vq
