#include "medios/jpeg.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <turbojpeg.h>
#include <vector>

namespace vq {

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
  auto limites = [](std::uint32_t n, float r, std::uint32_t tope) {
    std::vector<std::uint32_t> l(n + 1);
    for (std::uint32_t i = 0; i <= n; ++i)
      l[i] = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(static_cast<float>(i) * r)), tope);
    return l;
  };
  const auto cols = limites(nuevo_ancho, rx, ancho);
  const auto filas = limites(nuevo_alto, ry, alto);
  std::vector<std::uint8_t> salida(std::size_t{nuevo_ancho} * nuevo_alto * 4);
  std::vector<std::uint32_t> suma(std::size_t{nuevo_ancho} * 3);
  for (std::uint32_t y = 0; y < nuevo_alto; ++y) {
    std::fill(suma.begin(), suma.end(), 0);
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
  if (necesarios > bgra.size() / 4 || (necesarios * 3) / 3 != necesarios) return fallo("Cuadro inválido");
  if (ancho > 65500 || alto > 65500) return fallo("Maximum supported image dimension is 65,500 pixels");
  if (ancho == 0 || alto == 0) return fallo("Invalid image dimensions");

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

} // namespace vq
