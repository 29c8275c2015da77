#include "app_prueba.h"
#include "firma_prueba.h"
#include "llamada_prueba.h"
#include "seguridad/pase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vq;
using namespace vq::prueba;

namespace {

std::string desde_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

Json motivo(const char* m) { return Json{{"ok", false}, {"motivo", m}}; }

class PasePrueba : public ::testing::Test {
protected:
  Clave clave = clave_nueva();
  std::string clave_texto = publica(clave.get());
  static constexpr std::uint64_t ahora = 1'750'000'000'000;

  std::string pase(std::string_view carga) { return b64url(carga) + "." + b64url(firmar(clave.get(), carga)); }
  std::string pase_json(const Json& contenido) { return pase(contenido.dump()); }
  Json verificar(std::string_view p, std::uint64_t reloj = ahora) { return verificar_pase(clave_texto, p, reloj); }
};

TEST_F(PasePrueba, PaseValidoDevuelveElContenidoFirmado) {
  Json contenido = {{"v", 1}, {"vence", ahora}, {"sub", "u-42"}, {"extra", {{"anidado", {1, 2, 3}}}}};
  EXPECT_EQ(verificar(pase_json(contenido)), (Json{{"ok", true}, {"contenido", contenido}}));
  EXPECT_EQ(verificar(pase_json(contenido), ahora + 1), motivo("vencido"));
  // A clock before 1970 reads as 0.
  EXPECT_EQ(verificar(pase_json({{"v", 1}, {"vence", 0}}), 0)["ok"], true);
}

TEST_F(PasePrueba, RechazosPorFormaYFirma) {
  const Json valido = {{"v", 1}, {"vence", ahora + 1000}, {"sub", "u"}};
  const std::string texto = valido.dump();
  const std::string firma = firmar(clave.get(), texto);
  const std::string bueno = pase(texto);

  // "???>>>" encodes with "_" and "-" at any alignment: swap in "/" and "+".
  const std::string con_simbolos = pase_json({{"v", 1}, {"vence", ahora}, {"r", std::string(3, '?') + ">>>"}});
  ASSERT_LT(con_simbolos.find('-'), con_simbolos.find('.'));
  ASSERT_LT(con_simbolos.find('_'), con_simbolos.find('.'));
  std::string con_mas = con_simbolos, con_barra = con_simbolos;
  std::replace(con_mas.begin(), con_mas.end(), '-', '+');
  std::replace(con_barra.begin(), con_barra.end(), '_', '/');

  // A payload of 3k+1 bytes ends in a character with 4 unused bits: set one of them.
  std::string corto;
  for (std::string relleno; corto.size() % 3 != 1; relleno += "z")
    corto = Json{{"v", 1}, {"vence", ahora}, {"a", relleno}}.dump();
  std::string sobrante = pase(corto);
  auto fin_carga = sobrante.find('.') - 1;
  sobrante[fin_carga] = static_cast<char>(sobrante[fin_carga] + 1);

  std::string firma_alterada = firma;
  firma_alterada[10] = static_cast<char>(firma_alterada[10] ^ 0x20);

  struct Caso {
    const char* que;
    std::string pase;
    Json esperado;
  } casos[] = {
      {"firma sobre el base64", b64url(texto) + "." + b64url(firmar(clave.get(), b64url(texto))), motivo("firma")},
      {"firma alterada", b64url(texto) + "." + b64url(firma_alterada), motivo("firma")},
      {"carga cambiada", b64url(Json{{"v", 1}, {"vence", ahora + 9999}, {"sub", "u"}}.dump()) + "." + b64url(firma),
       motivo("firma")},
      {"firma de otra clave", b64url(texto) + "." + b64url(firmar(clave_nueva().get(), texto)), motivo("firma")},
      {"'=' en la carga", b64url(texto) + "=." + b64url(firma), motivo("formato")},
      {"'=' en la firma", bueno + "=", motivo("formato")},
      {"'+' en vez de '-'", con_mas, motivo("formato")},
      {"'/' en vez de '_'", con_barra, motivo("formato")},
      {"bits sobrantes", sobrante, motivo("formato")},
      {"dos puntos", bueno + ".", motivo("formato")},
      {"sin punto", b64url(texto), motivo("formato")},
      {"vacío", "", motivo("formato")},
      {"firma de 63 bytes", b64url(texto) + "." + b64url(firma.substr(0, 63)), motivo("formato")},
      {"firma de 65 bytes", b64url(texto) + "." + b64url(firma + '\0'), motivo("formato")},
      {"carga vacía", pase(""), motivo("formato")},
      {"no es JSON", pase("{\"v\":1,"), motivo("formato")},
      {"no es UTF-8", pase("{\"v\":1,\"vence\":1,\"s\":\"\xC3\x28\"}"), motivo("formato")},
      {"arreglo", pase_json({1, 2}), motivo("formato")},
      {"vence texto", pase_json({{"v", 1}, {"vence", std::to_string(ahora)}}), motivo("formato")},
      {"vence negativo", pase_json({{"v", 1}, {"vence", -1}}), motivo("formato")},
      {"sin vence", pase_json({{"v", 1}}), motivo("formato")},
      {"v 1.0", pase("{\"v\":1.0,\"vence\":1750000001000}"), motivo("formato")},
      {"v 1e0", pase("{\"v\":1e0,\"vence\":1750000001000}"), motivo("formato")},
      {"v 2", pase_json({{"v", 2}, {"vence", ahora}}), motivo("formato")},
      {"sin v", pase_json({{"vence", ahora}}), motivo("formato")},
      {"vence enorme", pase("{\"v\":1,\"vence\":18446744073709551616}"), motivo("formato")},
      {"válido", bueno, Json{{"ok", true}, {"contenido", valido}}},
  };
  for (const auto& c : casos) EXPECT_EQ(verificar(c.pase), c.esperado) << c.que << ": " << c.pase;
  EXPECT_EQ(verificar(con_simbolos)["ok"], true);
}

TEST_F(PasePrueba, ClaveDeVerificacionInservible) {
  const std::string p = pase_json({{"v", 1}, {"vence", ahora}});
  std::string fuera_de_curva(32, '\0');
  fuera_de_curva[0] = 2; // y = 2 has no x on the curve
  std::string cero_con_signo(32, '\0');
  cero_con_signo[0] = 1; // y = 1 gives x = 0, which cannot carry the sign bit
  cero_con_signo[31] = static_cast<char>(0x80);
  std::string y_mayor_que_p(32, '\xFF');
  y_mayor_que_p[31] = 0x7F;
  auto no_canonica = clave_texto;
  no_canonica[42] = static_cast<char>(no_canonica[42] + 1); // the last character's two unused bits

  struct Caso {
    const char* que;
    std::string clave;
  } casos[] = {
      {"vacía", ""},
      {"43 caracteres", clave_texto.substr(0, 43)},
      {"45 caracteres", clave_texto + "A"},
      {"base64url", b64url(desde_hex("fbff" + std::string(60, '0'))) + "="},
      {"bits de relleno", no_canonica},
      {"fuera de la curva", base64(fuera_de_curva, false)},
      {"x cero con signo", base64(cero_con_signo, false)},
      {"y no reducida", base64(y_mayor_que_p, false)},
      {"31 bytes", base64(std::string(31, 'a'), false)},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(verificar_pase(c.clave, p, ahora), motivo("sin_clave")) << c.que;
    EXPECT_EQ(verificar_pase(c.clave, "", ahora), motivo("sin_clave")) << c.que;
  }
  EXPECT_EQ(verificar_pase("  " + clave_texto + "\n", p, ahora)["ok"], true);
  EXPECT_EQ(verificar_pase(base64(cero_con_signo.substr(0, 31) + '\0', false), "", ahora), motivo("formato"));
}

// RFC 8032 section 7.1, tests 1 to 3: the signatures verify (so the check gets as far as the payload,
// which is not JSON), and one flipped bit does not.
TEST(PaseEd25519, VectoresDelRfc8032) {
  struct Vector {
    const char* publica;
    const char* mensaje;
    const char* firma;
  } vectores[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& v : vectores) {
    SCOPED_TRACE(v.publica);
    auto clave = base64(desde_hex(v.publica), false);
    auto mensaje = desde_hex(v.mensaje);
    auto firma = desde_hex(v.firma);
    EXPECT_EQ(verificar_pase(clave, b64url(mensaje) + "." + b64url(firma), 0), motivo("formato"));
    for (std::size_t byte : {0u, 31u, 32u, 63u}) {
      auto mala = firma;
      mala[byte] = static_cast<char>(mala[byte] ^ 0x01);
      EXPECT_EQ(verificar_pase(clave, b64url(mensaje) + "." + b64url(mala), 0), motivo("firma")) << byte;
    }
    EXPECT_EQ(verificar_pase(clave, b64url(mensaje + "x") + "." + b64url(firma), 0), motivo("firma"));
  }
}

TEST(PaseComando, UsaLaClaveConfigurada) {
  prueba::CarpetaTemporal casa;
  TablaComandos tabla;
  registrar_pase(tabla);
  auto clave = clave_nueva();
  Json contenido = {{"v", 1}, {"vence", 32503680000000}, {"sub", "u"}};
  auto texto = contenido.dump();
  auto p = b64url(texto) + "." + b64url(firmar(clave.get(), texto));

  prueba::AppPrueba sin_clave(casa.ruta());
  EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, sin_clave.app, "pase_verificar", {{"pase", p}})),
            motivo("sin_clave"));
  EXPECT_EQ(prueba::error_de(prueba::llamar_comando(tabla, sin_clave.app, "pase_verificar", Json::object())),
            "invalid args `pase` for command `pase_verificar`: command pase_verificar missing required key pase");
  EXPECT_NE(prueba::error_de(prueba::llamar_comando(tabla, sin_clave.app, "pase_verificar", {{"pase", 7}})), "");

  auto configuracion = prueba::configuracion_prueba();
  configuracion.clave_publica_pase = publica(clave.get());
  prueba::AnfitrionPrueba anfitrion;
  Aplicacion app(configuracion, sin_clave.app.rutas(), anfitrion);
  EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, app, "pase_verificar", {{"pase", p}})),
            (Json{{"ok", true}, {"contenido", contenido}}));

#ifdef VELQUORA_CON_RECURSOS
  // The demo key the launcher ships with decodes to a usable key.
  auto incorporada = leer_configuracion(configuracion_incorporada());
  ASSERT_TRUE(incorporada);
  EXPECT_EQ(verificar_pase(incorporada->clave_publica_pase_demo, "", 0), motivo("formato"));
#endif
}

} // namespace
