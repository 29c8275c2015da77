#include "app_prueba.h"
#include "escritorio/bandeja.h"

#include <gtest/gtest.h>

using namespace vq;

namespace {

ImagenRgba lisa(int ancho, int alto) {
  ImagenRgba i{ancho, alto, std::vector<std::uint8_t>(static_cast<std::size_t>(ancho) * alto * 4, 7)};
  return i;
}

struct Conteo {
  int rojo = 0, anillo = 0, intactos = 0;
};

Conteo contar(const ImagenRgba& i) {
  Conteo c;
  for (std::size_t k = 0; k < i.pixeles.size(); k += 4) {
    std::array<std::uint8_t, 4> p{i.pixeles[k], i.pixeles[k + 1], i.pixeles[k + 2], i.pixeles[k + 3]};
    if (p == std::array<std::uint8_t, 4>{239, 68, 68, 255}) ++c.rojo;
    else if (p == std::array<std::uint8_t, 4>{90, 10, 10, 255}) ++c.anillo;
    else if (p == std::array<std::uint8_t, 4>{7, 7, 7, 7}) ++c.intactos;
  }
  return c;
}

TEST(Insignia, PaintsTheDotOfTheEmblemSize) {
  auto i = lisa(32, 32);
  pintar_insignia(i);
  auto c = contar(i);
  EXPECT_EQ(c.rojo + c.anillo, 183);
  EXPECT_EQ(c.anillo, 48);
  EXPECT_EQ(c.intactos, 32 * 32 - 183);
  // The dot sits in the bottom-right corner: the top-left pixel is untouched, the one at the centre is red.
  EXPECT_EQ(i.pixeles[0], 7);
  const std::size_t centro = (static_cast<std::size_t>(24) * 32 + 24) * 4; // r = 7.68, centre 23.82
  EXPECT_EQ(i.pixeles[centro], 239);
}

TEST(Insignia, SmallPicturesUseTheMinimumRadius) {
  auto i = lisa(16, 16);
  pintar_insignia(i);
  // r = 4 centred at 11.5: column 7 is just outside, column 8 inside on the centre row.
  auto pixel = [&](int x, int y) { return i.pixeles[(static_cast<std::size_t>(y) * 16 + x) * 4]; };
  EXPECT_EQ(pixel(7, 11), 7);
  EXPECT_EQ(pixel(8, 11), 90);
  EXPECT_EQ(pixel(11, 11), 239);
  auto vacia = lisa(0, 0);
  pintar_insignia(vacia); // nothing to paint, nothing to crash
}

// The shell's desktop services as the area sees them: what it was asked to show.
class EscritorioFalso : public ServiciosEscritorio {
public:
  Resultado<ImagenRgba> emblema() override {
    if (romper_decodificacion) return fallo("imagen dañada");
    return lisa(32, 32);
  }
  bool hay_bandeja() const override { return bandeja; }
  Hecho poner_icono(const ImagenRgba& i, const std::string& t) override {
    ++imagenes;
    ultima = i;
    tooltip = t;
    return {};
  }
  void marcar_presencia(const std::string& estado) override { presencia = estado; }
  void notificar(const std::string&, const std::string&, const std::string&,
                 std::function<void(Hecho)> al_mostrar) override {
    al_mostrar({});
  }
  Hecho abrir_panel(const std::string&, bool) override { return {}; }

  bool bandeja = true;
  bool romper_decodificacion = false;
  int imagenes = 0;
  ImagenRgba ultima;
  std::string tooltip = "Velquora Games";
  std::string presencia;
};

TEST(NoLeidos, BadgeAndTooltipFollowTheCount) {
  Bandeja b;
  EscritorioFalso icono;
  ASSERT_TRUE(bandeja_no_leidos(b, icono, 0)); // equal to the initial count: nothing happens
  EXPECT_EQ(icono.imagenes, 0);
  ASSERT_TRUE(bandeja_no_leidos(b, icono, 3));
  ASSERT_TRUE(bandeja_no_leidos(b, icono, 3));
  EXPECT_EQ(icono.imagenes, 1);
  EXPECT_EQ(icono.tooltip, "Velquora Games \xC2\xB7 3 sin leer");
  EXPECT_EQ(contar(icono.ultima).anillo, 48);
  ASSERT_TRUE(bandeja_no_leidos(b, icono, 1));
  EXPECT_EQ(icono.tooltip, "Velquora Games \xC2\xB7 1 sin leer");
  ASSERT_TRUE(bandeja_no_leidos(b, icono, 0));
  EXPECT_EQ(icono.tooltip, "Velquora Games");
  EXPECT_EQ(contar(icono.ultima).intactos, 32 * 32);
}

TEST(NoLeidos, ADecodingFailureIsReportedButTheCountIsKept) {
  Bandeja b;
  EscritorioFalso icono;
  icono.romper_decodificacion = true;
  EXPECT_EQ(bandeja_no_leidos(b, icono, 2).error().texto, "imagen dañada");
  EXPECT_EQ(b.no_leidos, 2u);
  EXPECT_EQ(icono.imagenes, 0);
}

TEST(Bandeja, PresenceMarksAndMenuEvents) {
  prueba::CarpetaTemporal dir;
  prueba::AppPrueba ap(dir.ruta());
  EscritorioFalso escritorio;

  bandeja_evento_menu(ap.app, escritorio, "estado:invisible");
  EXPECT_EQ(escritorio.presencia, "invisible");
  EXPECT_EQ(ap.anfitrion.mostrada, 0);

  bandeja_evento_menu(ap.app, escritorio, "abrir");
  bandeja_evento_menu(ap.app, escritorio, "salir");
  bandeja_evento_menu(ap.app, escritorio, "desconocido");
  EXPECT_EQ(ap.anfitrion.mostrada, 2);
  ASSERT_EQ(ap.anfitrion.eventos.size(), 2u);
  EXPECT_EQ(ap.anfitrion.eventos[0].nombre, "bandeja-estado");
  EXPECT_EQ(ap.anfitrion.eventos[0].carga, "invisible");
  EXPECT_EQ(ap.anfitrion.eventos[1].nombre, "bandeja");
  EXPECT_EQ(ap.anfitrion.eventos[1].carga, "salir");
}

TEST(Bandeja, CloseHidesUnlessTurnedOffOrQuitting) {
  Bandeja b;
  EXPECT_TRUE(cerrar_oculta(b));
  b.cerrar_a_bandeja = false;
  EXPECT_FALSE(cerrar_oculta(b));
  b.cerrar_a_bandeja = true;
  b.saliendo = true;
  EXPECT_FALSE(cerrar_oculta(b));
}

// A desktop without a tray (plain X, many tiling window managers) has nowhere to hide the window: the
// close asks as the tray's Quit does, so a running game or a download is never ended without a word.
TEST(Bandeja, CloseWithoutATrayGoesThroughTheQuitGuard) {
  struct Caso {
    const char* nombre;
    bool bandeja, cerrar_a_bandeja, saliendo, pagina_atiende;
    Cierre cierre;
  };
  const std::vector<Caso> casos = {
      {"a tray to hide into", true, true, false, true, Cierre::Ocultar},
      {"no tray: the page asks", false, true, false, true, Cierre::Preguntar},
      {"no tray and no page to ask", false, true, false, false, Cierre::Salir},
      {"closing is quitting", false, false, false, true, Cierre::Salir},
      {"closing is quitting, with a tray", true, false, false, true, Cierre::Salir},
      {"a quit already on its way", false, true, true, true, Cierre::Salir},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::CarpetaTemporal dir;
    prueba::AppPrueba ap(dir.ruta());
    EscritorioFalso escritorio;
    escritorio.bandeja = c.bandeja;
    Bandeja b;
    b.cerrar_a_bandeja = c.cerrar_a_bandeja;
    b.saliendo = c.saliendo;
    EXPECT_EQ(cerrar_principal(ap.app, b, escritorio, c.pagina_atiende), c.cierre);
    // Asking is what the tray's Quit does: the window shown and the page told, and nothing else.
    const bool pregunta = c.cierre == Cierre::Preguntar;
    ASSERT_EQ(ap.anfitrion.eventos.size(), pregunta ? 1u : 0u);
    EXPECT_EQ(ap.anfitrion.mostrada, pregunta ? 1 : 0);
    if (pregunta) {
      EXPECT_EQ(ap.anfitrion.eventos[0].nombre, "bandeja");
      EXPECT_EQ(ap.anfitrion.eventos[0].carga, "salir");
    }
  }
}

} // namespace
