/*
 * Checks three helpers of the desktop panel with fixed inputs: the portal address that carries a
 * one-time code, the rule that decides which download URLs are accepted, and the name and PNG test
 * behind the save dialog. Each test is a table or a run of direct comparisons with no shared
 * state, so they can run in any order. The site origin and a code of the shortest accepted length
 * are common to the first two tests or their rows.
 */
#include "escritorio/panel.h"

#include <gtest/gtest.h>

using namespace vq;

namespace {

const std::string kOrigen = "https://velquoragames.com";
const std::string kCodigo20(20, 'a');

// Codes of 20 and 100 characters pass while 19 and 101 fail, so both ends of the length range are
// pinned. The row with a bad code and a bad section expects the code's error, which fixes the
// order of the two checks.
TEST(Panel, BuildsThePortalAddressWithTheCodeInTheFragment) {
  struct Caso {
    std::string codigo;
    bool admin;
    std::optional<std::string> ir;
    std::string esperado; // address, or the error text
  };
  const std::string c100(100, 'Z');
  std::vector<Caso> casos = {
      {kCodigo20, false, std::nullopt, kOrigen + "/portal#panel=" + kCodigo20},
      {c100, true, std::nullopt, kOrigen + "/portal/admin#panel=" + c100},
      {"aZ09_-aZ09_-aZ09_-aZ", false, "estadisticas", kOrigen + "/portal#panel=aZ09_-aZ09_-aZ09_-aZ&ir=estadisticas"},
      {std::string(19, 'a'), false, std::nullopt, "código inválido"},
      {std::string(101, 'a'), false, std::nullopt, "código inválido"},
      {std::string(19, 'a') + ".", false, "Estadisticas", "código inválido"},
      {std::string(19, 'a') + " ", false, std::nullopt, "código inválido"},
      {kCodigo20, false, "Estadisticas", "sección inválida"},
      {kCodigo20, false, "", "sección inválida"},
  };
  for (const auto& c : casos) {
    auto r = url_portal(kOrigen, c.codigo, c.admin, c.ir);
    // One column serves both outcomes: the address when the result holds one, otherwise the
    // error's text.
    EXPECT_EQ(r ? *r : r.error().texto, c.esperado) << c.codigo;
  }
}

TEST(Panel, DownloadsOnlyFromTheSiteOrPageData) {
  struct Caso {
    const char* url;
    bool permitida;
  };
  // Scheme, host and port must all match the origin: an upper-case host and an explicit 443 are
  // still the same origin, but port 8443 or a host that merely begins with the site's name is not.
  for (auto [url, permitida] : std::vector<Caso>{{"https://velquoragames.com/descargas/a.png", true},
                                                 {"https://VELQUORAGAMES.com:443/a", true},
                                                 {"blob:https://velquoragames.com/123", true},
                                                 {"data:image/png;base64,AAAA", true},
                                                 {"http://velquoragames.com/a.png", false},
                                                 {"https://velquoragames.com:8443/a.png", false},
                                                 {"https://otro.com/a.png", false},
                                                 {"https://velquoragames.com.otro.com/a.png", false},
                                                 {"file:///etc/passwd", false}})
    EXPECT_EQ(descarga_permitida(url, kOrigen), permitida) << url;
}

TEST(Panel, SaveDialogNameAndFilter) {
  EXPECT_EQ(nombre_para_guardar("/home/u/Descargas/grafico.PNG"), "grafico.PNG");
  // An empty path and one ending in a slash both leave no file name, so the default stands in.
  EXPECT_EQ(nombre_para_guardar(""), "imagen.png");
  EXPECT_EQ(nombre_para_guardar("/home/u/Descargas/"), "imagen.png");
  EXPECT_TRUE(es_png("grafico.PNG"));
  EXPECT_FALSE(es_png("datos.csv"));
  // Without a dot, "png" is a bare name and not an extension.
  EXPECT_FALSE(es_png("png"));
}

} // namespace
