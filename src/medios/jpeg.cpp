/*
 * Turns BGRA pixels into JPEG bytes along two separate paths. The still path, `codificar_jpeg`,
 * checks the picture, shrinks it by block averages if asked, and encodes it with a compressor made
 * and destroyed within the call. The frame path, `codificar_cuadro`, picks the target size, then
 * either encodes the frame's own pixels or resizes them into YCbCr planes and encodes those. Both
 * of its branches share one thread's compressor and output buffer, which must be reserved for the
 * size and sampling before each encode and whose bytes are copied out before the next one.
 */
#include "medios/jpeg.h"

#include "medios/tamanos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <turbojpeg.h>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace vq {

// Width 1920, height 1080 and a limit of 400 give 400·1080/1920 = 225. A very flat picture, 4000×2
// at 400, rounds to 0 and is raised to 1, so the reduced picture still has a row.
std::uint32_t alto_reducido(std::uint32_t ancho, std::uint32_t alto, std::uint32_t ancho_max) {
  if (ancho <= ancho_max || ancho == 0) return alto;
  double h = std::round(static_cast<double>(ancho_max) * alto / ancho);
  return static_cast<std::uint32_t>(std::clamp(h, 1.0, 4294967295.0));
}

namespace {

// Each target pixel is the mean of the source block between ceil(x·rx) and ceil((x+1)·rx), and the
// same for rows.
std::vector<std::uint8_t> reducir(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                  std::uint32_t nuevo_ancho, std::uint32_t nuevo_alto) {
  const float rx = static_cast<float>(ancho) / static_cast<float>(nuevo_ancho);
  const float ry = static_cast<float>(alto) / static_cast<float>(nuevo_alto);
  // Returns n + 1 edges, each closing one block and opening the next, so neighbouring blocks
  // neither overlap nor leave gaps. Five columns into two give r = 2.5 and edges 0, 3, 5: columns
  // 0-2, then 3-4. The cap keeps a product rounded up in float from passing the source's end.
  auto limites = [](std::uint32_t n, float r, std::uint32_t tope) {
    std::vector<std::uint32_t> l(n + 1);
    for (std::uint32_t i = 0; i <= n; ++i)
      l[i] = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(static_cast<float>(i) * r)), tope);
    return l;
  };
  const auto cols = limites(nuevo_ancho, rx, ancho);
  const auto filas = limites(nuevo_alto, ry, alto);
  std::vector<std::uint8_t> salida(std::size_t{nuevo_ancho} * nuevo_alto * 4);
  // One target row of running sums, three per pixel, lets the source be read row by row in memory
  // order; it must be zeroed for each target row.
  std::vector<std::uint32_t> suma(std::size_t{nuevo_ancho} * 3);
  for (std::uint32_t y = 0; y < nuevo_alto; ++y) {
    std::fill(suma.begin(), suma.end(), 0);
    // Even if two edges coincide, the block keeps one row; columns get the same treatment below.
    const std::uint32_t y0 = filas[y], y1 = std::max(filas[y + 1], y0 + 1);
    for (std::uint32_t sy = y0; sy < y1 && sy < alto; ++sy) {
      const std::uint8_t* fila = bgra.data() + std::size_t{sy} * ancho * 4;
      for (std::uint32_t x = 0; x < nuevo_ancho; ++x) {
        const std::uint32_t x0 = cols[x], x1 = std::max(cols[x + 1], x0 + 1);
        for (std::uint32_t sx = x0; sx < x1 && sx < ancho; ++sx)
          for (int c = 0; c < 3; ++c) suma[x * 3 + c] += fila[sx * 4 + c];
      }
    }
    for (std::uint32_t x = 0; x < nuevo_ancho; ++x) {
      const std::uint32_t x0 = cols[x], x1 = std::max(cols[x + 1], x0 + 1);
      // Counts the pixels the loops above added, with the same clipping at the picture's edge, so
      // the mean is not darkened there. Adding n / 2 rounds to nearest: a sum of 11 over 4 gives
      // 13 / 4 = 3, not 2.
      const std::uint32_t n = (std::min(x1, ancho) - x0) * (std::min(y1, alto) - y0);
      std::uint8_t* p = salida.data() + (std::size_t{y} * nuevo_ancho + x) * 4;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((suma[x * 3 + c] + n / 2) / n);
      p[3] = 0xff;
    }
  }
  return salida;
}

struct CerrarTj {
  void operator()(void* h) const { tjDestroy(h); }
};

} // namespace

Resultado<ImagenJpeg> codificar_jpeg(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                     bool limitar, std::uint32_t ancho_max, std::uint8_t calidad) {
  const std::uint64_t necesarios = std::uint64_t{ancho} * alto;
  if (ancho != 0 && necesarios / ancho != alto) return fallo("Cuadro inválido");
  // Dividing the buffer's size avoids multiplying the pixel count by 4: 15 bytes hold 3 whole
  // pixels, so a 2×2 picture is refused. A side of 0 needs no pixels, passes here and is refused
  // below.
  if (necesarios > bgra.size() / 4 || (necesarios * 3) / 3 != necesarios) return fallo("Cuadro inválido");
  // Applies to the source's sides, so a wider picture is refused even when `limitar` would have
  // reduced it.
  if (ancho > 65500 || alto > 65500) return fallo("Maximum supported image dimension is 65,500 pixels");
  if (ancho == 0 || alto == 0) return fallo("Invalid image dimensions");

  // Declared outside the branch because `pixeles` may point into it until the encode is done.
  std::vector<std::uint8_t> reducida;
  const std::uint8_t* pixeles = bgra.data();
  std::uint32_t w = ancho, h = alto;
  if (limitar && ancho_max < ancho && ancho_max > 0) {
    h = alto_reducido(ancho, alto, ancho_max);
    w = ancho_max;
    reducida = reducir(bgra, ancho, alto, w, h);
    pixeles = reducida.data();
  }
  std::unique_ptr<void, CerrarTj> tj(tjInitCompress());
  if (!tj) return fallo(tjGetErrorStr2(nullptr));
  // Starting from null lets the encoder allocate the output itself; it is released with `tjFree`
  // on both the failed and the successful path.
  unsigned char* salida = nullptr;
  unsigned long largo = 0;
  int q = std::clamp<int>(calidad, 1, 100);
  if (tjCompress2(tj.get(), pixeles, static_cast<int>(w), 0, static_cast<int>(h), TJPF_BGRX, &salida, &largo,
                  TJSAMP_444, q, TJFLAG_ACCURATEDCT) != 0) {
    std::string e = tjGetErrorStr2(tj.get());
    tjFree(salida);
    return fallo(e);
  }
  ImagenJpeg imagen{std::string(reinterpret_cast<char*>(salida), largo), w, h};
  tjFree(salida);
  return imagen;
}

namespace {

// One per thread, kept for its next frame: a share encodes dozens a second on each of its workers.
struct Compresor {
  tjhandle tj = tjInitCompress();
  unsigned char* salida = nullptr;
  unsigned long capacidad = 0;
  ~Compresor() {
    tjFree(salida);
    if (tj) tjDestroy(tj);
  }

  // Room for the worst case, so the encoder never reallocates behind our back.
  Hecho reservar(std::uint32_t ancho, std::uint32_t alto, int muestreo) {
    if (!tj) return fallo(tjGetErrorStr2(nullptr));
    const unsigned long hace_falta = tjBufSize(static_cast<int>(ancho), static_cast<int>(alto), muestreo);
    if (hace_falta == static_cast<unsigned long>(-1)) return fallo(tjGetErrorStr2(nullptr));
    // The buffer only grows, so a smaller frame after a larger one reuses it.
    if (capacidad >= hace_falta) return {};
    tjFree(salida);
    salida = tjAlloc(static_cast<int>(hace_falta));
    // A failed allocation records no room, so the next frame tries again instead of writing
    // through null.
    capacidad = salida ? hace_falta : 0;
    if (!salida) return fallo("Sin memoria para el cuadro");
    return {};
  }
  // `largo` as the encoder left it: the bytes written, not the room it had.
  Resultado<std::string> resultado(int codigo, unsigned long largo) const {
    if (codigo != 0) return fallo(tjGetErrorStr2(tj));
    return std::string(reinterpret_cast<const char*>(salida), largo);
  }
};
thread_local Compresor compresor;

int muestreo_de(int calidad) { return calidad < 90 ? TJSAMP_420 : TJSAMP_444; }

Resultado<std::string> comprimir(const std::uint8_t* bgra, std::uint32_t ancho, std::uint32_t alto, int calidad) {
  auto& c = compresor;
  const int muestreo = muestreo_de(calidad);
  VQ_TRY(c.reservar(ancho, alto, muestreo));
  // With reallocation off, `salida` stays the same buffer and `capacidad` goes on describing it.
  unsigned long largo = c.capacidad;
  const int codigo = tjCompress2(c.tj, bgra, static_cast<int>(ancho), 0, static_cast<int>(alto), TJPF_BGRX, &c.salida,
                                 &largo, muestreo, calidad, TJFLAG_NOREALLOC);
  return c.resultado(codigo, largo);
}

// The frame resized straight into the encoder's own full-range YCbCr planes: one pass over the frame does the
// resize and the colour conversion, which the encoder then skips. Remade only when a size or the sampling
// changes.
struct Escalador {
  SwsContext* contexto = nullptr;
  std::array<std::uint32_t, 5> clave{};
  std::vector<std::uint8_t> planos;
  std::vector<std::uint8_t> cola;
  ~Escalador() { sws_freeContext(contexto); }
};
thread_local Escalador escalador;

Resultado<std::string> reducir_y_comprimir(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                           std::uint32_t nuevo_ancho, std::uint32_t nuevo_alto, int calidad) {
  // A row's byte count, four per pixel, must fit the int strides handed to the resizer.
  if (ancho > INT32_MAX / 4 || alto > INT32_MAX || nuevo_ancho > INT32_MAX / 4 || nuevo_alto > INT32_MAX)
    return fallo("No se pudo preparar la escala del cuadro");
  const int muestreo = muestreo_de(calidad);
  auto& e = escalador;
  const std::array<std::uint32_t, 5> clave{ancho, alto, nuevo_ancho, nuevo_alto, static_cast<std::uint32_t>(muestreo)};
  if (!e.contexto || e.clave != clave) {
    sws_freeContext(e.contexto);
    // The key is cleared first and set only once the colour setup has succeeded. A failure in
    // between leaves a key of zeros, which no frame with real sides matches, so the next call
    // builds the context again.
    e.clave = {};
    e.contexto =
        sws_getContext(static_cast<int>(ancho), static_cast<int>(alto), AV_PIX_FMT_BGRA, static_cast<int>(nuevo_ancho),
                       static_cast<int>(nuevo_alto), muestreo == TJSAMP_420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P,
                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!e.contexto) return fallo("No se pudo preparar la escala del cuadro");
    // JPEG's YCbCr is BT.601 over the full 0-255 range, not video's narrower one.
    const int* coeficientes = sws_getCoefficients(SWS_CS_ITU601);
    // The ones select full range for source and target; 0 and 1 << 16 leave brightness, contrast
    // and saturation unchanged, the latter two being 16.16 fixed point.
    if (sws_setColorspaceDetails(e.contexto, coeficientes, 1, coeficientes, 1, 0, 1 << 16, 1 << 16) < 0)
      return fallo("No se pudo preparar la escala del cuadro");
    e.clave = clave;
  }
  // Halving loses nothing because the caller passes even sides.
  const std::uint32_t ancho_croma = muestreo == TJSAMP_420 ? nuevo_ancho / 2 : nuevo_ancho;
  const std::uint32_t alto_croma = muestreo == TJSAMP_420 ? nuevo_alto / 2 : nuevo_alto;
  // The resizer's vector code writes whole blocks past a row's end: rows padded to 64 bytes, and slack after
  // the last plane.
  constexpr std::uint32_t kBloque = 64;
  // A width of 854 gets luma rows of 896 bytes, and its 427 chroma samples get rows of 448.
  const std::uint32_t paso_luma = (nuevo_ancho + kBloque - 1) / kBloque * kBloque;
  const std::uint32_t paso_croma = (ancho_croma + kBloque - 1) / kBloque * kBloque;
  const std::size_t luma = std::size_t{paso_luma} * nuevo_alto, croma = std::size_t{paso_croma} * alto_croma;
  e.planos.resize(luma + 2 * croma + kBloque);
  std::uint8_t* destino[4] = {e.planos.data(), e.planos.data() + luma, e.planos.data() + luma + croma, nullptr};
  const int pasos[4] = {static_cast<int>(paso_luma), static_cast<int>(paso_croma), static_cast<int>(paso_croma), 0};
  // The resizer reads a little past the last pixel it uses. The frame's last rows go from a padded copy, so
  // those reads stay inside the frame's own bytes or the copy's.
  const std::size_t fila = std::size_t{ancho} * 4;
  // Enough rows to cover 64 bytes, rounded up, but no more than the frame has: one row at 1920
  // pixels wide, eight at 2 pixels wide (8 bytes each).
  const std::uint32_t filas_cola = static_cast<std::uint32_t>(std::min<std::size_t>(alto, (kBloque + fila - 1) / fila));
  e.cola.assign(fila * filas_cola + kBloque, 0);
  std::copy_n(bgra.data() + fila * (alto - filas_cola), fila * filas_cola, e.cola.data());
  const int paso_origen[4] = {static_cast<int>(fila), 0, 0, 0};
  int hechas = 0;
  // A frame no taller than the tail goes entirely from the copy.
  if (alto > filas_cola) {
    const std::uint8_t* cuerpo[4] = {bgra.data(), nullptr, nullptr, nullptr};
    hechas = sws_scale(e.contexto, cuerpo, paso_origen, 0, static_cast<int>(alto - filas_cola), destino, pasos);
  }
  const std::uint8_t* cola[4] = {e.cola.data(), nullptr, nullptr, nullptr};
  // The slices must go in top to bottom, the second starting where the first stopped. Target rows
  // that need source rows from the tail come out only now, so just the sum of both calls can equal
  // the new height.
  hechas += sws_scale(e.contexto, cola, paso_origen, static_cast<int>(alto - filas_cola), static_cast<int>(filas_cola),
                      destino, pasos);
  if (hechas != static_cast<int>(nuevo_alto)) return fallo("No se pudo cambiar la escala del cuadro");

  auto& c = compresor;
  // The sampling must be the one the planes were laid out for, since the encoder derives the
  // chroma planes' sizes from it.
  VQ_TRY(c.reservar(nuevo_ancho, nuevo_alto, muestreo));
  const unsigned char* planos[3] = {destino[0], destino[1], destino[2]};
  unsigned long largo = c.capacidad;
  const int codigo =
      tjCompressFromYUVPlanes(c.tj, planos, static_cast<int>(nuevo_ancho), pasos, static_cast<int>(nuevo_alto),
                              muestreo, &c.salida, &largo, calidad, TJFLAG_NOREALLOC);
  return c.resultado(codigo, largo);
}

} // namespace

Resultado<std::string> codificar_cuadro(std::span<const std::uint8_t> bgra, std::uint32_t ancho, std::uint32_t alto,
                                        std::uint32_t alto_max, std::uint8_t calidad) {
  if (ancho == 0 || alto == 0 || std::uint64_t{ancho} * alto > bgra.size() / 4) return fallo("Cuadro inválido");
  const double ancho_max = static_cast<double>(std::uint64_t{alto_max} * 16 / 9);
  // fmin takes the other side when one is not a number.
  const double escala = std::fmin(std::fmin(static_cast<double>(alto_max) / alto, ancho_max / ancho), 1.0);
  const std::uint32_t nuevo_ancho = lado_par(ancho * escala), nuevo_alto = lado_par(alto * escala);
  const int q = std::clamp<int>(calidad, 1, 100);
  // An odd side differs from its even target, so such a frame goes through the resizer even at
  // scale 1.
  if (nuevo_ancho == ancho && nuevo_alto == alto) return comprimir(bgra.data(), ancho, alto, q);
  return reducir_y_comprimir(bgra, ancho, alto, nuevo_ancho, nuevo_alto, q);
}

} // namespace vq
