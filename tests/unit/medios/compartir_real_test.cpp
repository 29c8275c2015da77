// The live share with the real pieces: the test game's window on a private X server captured, paced, made
// JPEG by the workers and streamed to a channel; the frames read back and decoded.
#include "app_prueba.h"
#include "medios/canal_prueba.h"
#include "medios/compartir_vivo.h"
#include "medios/x_prueba.h"
#include "juego/cuadros_numerados.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <future>
#include <set>

using namespace vq;
using namespace std::chrono_literals;

namespace {

struct Imagen {
  int ancho = 0, alto = 0;
  std::vector<std::uint8_t> bgr;
};

Imagen decodificar_jpeg(const std::vector<std::uint8_t>& mensaje) {
  Imagen d;
  tjhandle h = tjInitDecompress();
  int sub = 0, color = 0;
  const auto* datos = mensaje.data() + 4;
  const auto n = mensaje.size() - 4;
  if (tjDecompressHeader3(h, datos, n, &d.ancho, &d.alto, &sub, &color) == 0) {
    d.bgr.resize(static_cast<std::size_t>(d.ancho) * d.alto * 3);
    if (tjDecompress2(h, datos, n, d.bgr.data(), d.ancho, 0, d.alto, TJPF_BGR, 0) != 0) d.bgr.clear();
  }
  tjDestroy(h);
  return d;
}

// The game's own frame number in a decoded picture.
std::optional<std::uint32_t> numero_del_juego(const Imagen& i) {
  if (i.bgr.empty()) return std::nullopt;
  return prueba::cuadros::leer(i.ancho, i.alto, [&](int x, int y) {
    const auto* p = &i.bgr[(static_cast<std::size_t>(y) * i.ancho + x) * 3];
    return (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8;
  });
}

class CompartirReal : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.listo()) << "Xvfb did not start";
    fuentes = plataforma::fuentes_de_pantalla(x.pantalla());
    compartir = &ap.app.estados().registrar<Compartir>();
    registrar_compartir_vivo(tabla, *fuentes);
    emisor = std::make_shared<prueba::EmisorFalso>();
    canales->abrir("a", emisor);
  }
  void TearDown() override { terminar_compartir(*compartir, prueba::kLimite); }

  Respuesta llamar(const std::string& nombre, Json args = Json::object()) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    despachar_comando(tabla, Llamada{nombre, std::move(args), nullptr, canales, "main"},
                      Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), ap.app);
    return f.get();
  }
  Respuesta compartir_ventana(std::uint32_t id, std::uint32_t alto, std::uint32_t fps) {
    return llamar("pantalla_iniciar",
                  Json{{"pedido",
                        Json{{"tipo", "ventana"}, {"id", std::to_string(id)}, {"altoMax", alto}, {"fps", fps}}},
                       {"canal", "__CHANNEL__:a"}});
  }

  prueba::ServidorX x;
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  std::unique_ptr<plataforma::Fuentes> fuentes;
  TablaComandos tabla;
  Compartir* compartir = nullptr;
  std::shared_ptr<CanalesPagina> canales = std::make_shared<CanalesPagina>();
  std::shared_ptr<prueba::EmisorFalso> emisor;
};

TEST_F(CompartirReal, AGameWindowStreamsNumberedPicturesOfItsOwnPixels) {
  auto [juego, ventana] = prueba::juego_de_prueba(x, 1600, 900, {"--fps", "60"});
  ASSERT_NE(ventana, 0u);
  // From before the start to after the end: every frame sent falls within it.
  const auto inicio = std::chrono::steady_clock::now();
  auto r = compartir_ventana(ventana, 720, 30);
  ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<Error>(r).texto;
  ASSERT_TRUE(emisor->esperar_cuadros(20));
  // Another window over the game's numbers: the share goes on showing the game's own picture. The frames
  // taken as the cover appears may still show it: the capture moves to the window's off-screen picture when
  // it notices the change, at the latest half a second later; 40 frames at 30 per second are well past that.
  auto [tapa, id_tapa] = prueba::ventana_de_prueba(x, 800, 400, "patron");
  ASSERT_NE(id_tapa, 0u);
  const auto antes_de_tapar = emisor->numeros().size();
  ASSERT_TRUE(emisor->esperar_cuadros(antes_de_tapar + 40));
  ASSERT_TRUE(std::holds_alternative<Json>(llamar("pantalla_detener")));
  ASSERT_TRUE(emisor->esperar_fin());
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();

  auto mensajes = emisor->mensajes();
  ASSERT_TRUE(mensajes.back().empty());
  mensajes.pop_back();
  // Paced to 30 per second: never more, whatever the game draws (two frames of slack for where the count
  // started and stopped).
  EXPECT_LE(static_cast<double>(mensajes.size()), segundos * 30 + 2);
  std::ranges::sort(mensajes, {}, prueba::numero_de);
  std::set<std::uint32_t> vistos;
  std::uint32_t ultimo_juego = 0;
  for (std::size_t i = 0; i < mensajes.size(); ++i) {
    const auto& m = mensajes[i];
    EXPECT_TRUE(vistos.insert(prueba::numero_de(m)).second) << "number sent twice";
    const auto imagen = decodificar_jpeg(m);
    ASSERT_FALSE(imagen.bgr.empty());
    EXPECT_EQ(imagen.alto, 720);
    EXPECT_EQ(imagen.ancho, 1280);
    const auto numero = numero_del_juego(imagen);
    const bool tapandose = i >= antes_de_tapar - 2 && i < mensajes.size() - 20;
    if (!tapandose) {
      EXPECT_TRUE(numero.has_value()) << "frame " << prueba::numero_de(m) << " shows no game frame";
    }
    if (!numero) continue;
    // A later share number never shows an older game frame.
    EXPECT_GE(*numero, ultimo_juego);
    ultimo_juego = *numero;
  }
  EXPECT_EQ(emisor->tras_fin(), 0);
}

TEST_F(CompartirReal, StoppingAWindowThatDrawsNothingEndsTheStream) {
  // ventana_prueba draws its picture once and then nothing.
  auto [quieta, ventana] = prueba::ventana_de_prueba(x, 320, 200, "patron");
  ASSERT_NE(ventana, 0u);
  ASSERT_TRUE(std::holds_alternative<Json>(compartir_ventana(ventana, 1080, 30)));
  ASSERT_TRUE(emisor->esperar_cuadros(1));
  ASSERT_TRUE(std::holds_alternative<Json>(llamar("pantalla_detener")));
  // No frame will ever come to carry the stop: the end arrives because the capture is halted directly.
  EXPECT_TRUE(emisor->esperar_fin());
  EXPECT_TRUE(compartir->vivas->esperar(prueba::kLimite));
  EXPECT_EQ(emisor->fines(), 1);
  // Its own height when under the one asked for.
  const auto imagen = decodificar_jpeg(emisor->mensajes().front());
  EXPECT_EQ(imagen.alto, 200);
}

} // namespace
