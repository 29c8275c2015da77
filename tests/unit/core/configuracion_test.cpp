/*
 * Checks how configured values are overridden from the environment and what is then derived from
 * them: the real-time address, the page's content policy and the signing keys in force. The steps
 * are called directly on hand-made values: an override takes a base and a JSON text and gives a
 * merged copy or an error, and con_tiempo_real and politica_contenido work on the result.
 * Overrides have to come before the derivation, which follows the API address in force. Tests on
 * embedded resources and the built-in configuration are compiled only when the build carries them.
 */
#include "core/configuracion.h"
#include "core/url.h"

#include <gtest/gtest.h>

#ifdef VELQUORA_CON_RECURSOS
#include "recursos/recursos.h"
#endif

using namespace vq;

namespace {

TEST(Servicios, EnvironmentReplacesOnlyWhatItNames) {
  // Filled by position, so the order must follow the fields of Servicios: api first, then
  // tiempo_real, then portal.
  Servicios base{"https://api.x", "wss://rt.x", "https://portal.x", "https://m.x", "https://up.x", "https://x"};
  // Plain http and ws are accepted here because both hosts are loopback.
  auto s = aplicar_servicios(base, R"({"api":"http://127.0.0.1:8080","tiempoReal":"ws://localhost:8080/ws"})");
  ASSERT_TRUE(s) << s.error().texto;
  EXPECT_EQ(s->api, "http://127.0.0.1:8080");
  EXPECT_EQ(s->tiempo_real, "ws://localhost:8080/ws");
  EXPECT_EQ(s->portal, "https://portal.x");
}

TEST(Servicios, RefusesMalformedOrPlainRemoteAddresses) {
  // One reason each: not JSON, not an object, a value that is not text, plain http to a remote
  // host, plain ws to a private network host (only loopback is exempt), an unsupported scheme, and
  // user information in the address.
  for (const char* malo :
       {"no es json", "[]", R"({"api":5})", R"({"api":"http://api.velquoragames.com"})",
        R"({"tiempoReal":"ws://10.0.0.1/ws"})", R"({"api":"ftp://127.0.0.1"})", R"({"api":"https://user@host"})"})
    EXPECT_FALSE(aplicar_servicios({}, malo)) << malo;
}

// A hash must have 64 lowercase hex digits: 63 digits, capitals or a "g" are refused. The size
// must be a non-negative integer, so 0 passes while -1, 1.5 and "1" do not. A good hash next to a
// bad size is refused as well, so no half-applied description comes out.
TEST(HerramientaVideo, TheEnvironmentDescribesTheToolOrIsRefusedWhole) {
  const std::string a(64, 'a'), b(64, 'b');
  const HerramientaConfigurada base{a, b, 7};
  struct Caso {
    std::string json;
    std::optional<HerramientaConfigurada> esperada;
  };
  const Caso casos[] = {
      {R"({"sha256":")" + b + R"(","sha256Programa":")" + a + R"(","bytes":42})", HerramientaConfigurada{b, a, 42}},
      {R"({"bytes":0})", HerramientaConfigurada{a, b, 0}},
      {R"({"sha256":"","sha256Programa":""})", HerramientaConfigurada{"", "", 7}},
      {"{}", base},
      {R"({"sha256":")" + std::string(64, 'A') + R"("})", std::nullopt},
      {R"({"sha256":")" + std::string(63, 'a') + R"("})", std::nullopt},
      {R"({"sha256Programa":")" + std::string(64, 'g') + R"("})", std::nullopt},
      {R"({"sha256":5})", std::nullopt},
      {R"({"bytes":-1})", std::nullopt},
      {R"({"bytes":1.5})", std::nullopt},
      {R"({"bytes":"1"})", std::nullopt},
      {R"({"sha256":")" + b + R"(","bytes":-1})", std::nullopt},
      {"[]", std::nullopt},
      {"no es json", std::nullopt},
  };
  for (const auto& k : casos) {
    auto r = aplicar_herramienta_video(base, k.json);
    // Both sides must agree on success or refusal. That is why the continue below can skip refused
    // cases, which have nothing to compare, and why reading k.esperada after it is valid.
    ASSERT_EQ(r.has_value(), k.esperada.has_value()) << k.json;
    if (!r) continue;
    EXPECT_EQ(r->sha256, k.esperada->sha256) << k.json;
    EXPECT_EQ(r->sha256_programa, k.esperada->sha256_programa) << k.json;
    EXPECT_EQ(r->bytes, k.esperada->bytes) << k.json;
  }
}

// The scheme follows the API's, https giving wss and http giving ws, and the socket path is
// appended without doubling a final slash, so "/v1/" becomes "/v1/comunidad/ws". An address
// already set is kept, and with no API none is derived.
TEST(Servicios, RealTimeAddressComesFromTheApiWhenNoneIsSet) {
  struct Caso {
    const char* api;
    const char* tiempo_real;
    const char* esperada;
  } casos[] = {
      {"https://api.x", "", "wss://api.x/comunidad/ws"},
      {"https://api.x/v1/", "", "wss://api.x/v1/comunidad/ws"},
      {"http://127.0.0.1:8080", "", "ws://127.0.0.1:8080/comunidad/ws"},
      {"http://[::1]:9", "", "ws://[::1]:9/comunidad/ws"},
      {"https://api.x", "wss://rt.x/ws", "wss://rt.x/ws"},
      {"", "", ""},
  };
  for (const auto& c : casos) {
    Servicios s;
    s.api = c.api;
    s.tiempo_real = c.tiempo_real;
    EXPECT_EQ(con_tiempo_real(s).tiempo_real, c.esperada) << c.api;
  }
}

// The environment's API is the one the address follows, and the page's policy lets it through.
TEST(Servicios, DerivedRealTimeAddressIsInThePagePolicy) {
  Servicios sin_tiempo_real;
  sin_tiempo_real.api = "https://api.velquoragames.com";
  auto local = aplicar_servicios(sin_tiempo_real, R"({"api":"http://127.0.0.1:4567"})");
  ASSERT_TRUE(local) << local.error().texto;
  // Done after the override: deriving first would have fixed the address to the remote API and
  // kept it, since an address already set is not replaced.
  auto s = con_tiempo_real(*local);
  EXPECT_EQ(s.tiempo_real, "ws://127.0.0.1:4567/comunidad/ws");

  // Cuts out the connect-src directive up to its semicolon, so a match in another directive cannot
  // satisfy the checks. If the directive is missing, substr throws and the test fails.
  auto conectar = [](const std::string& politica) {
    auto desde = politica.find("connect-src ");
    return politica.substr(desde, politica.find(';', desde) - desde);
  };
  auto politica = conectar(politica_contenido(s, "http://127.0.0.1:3000"));
  // The leading space makes the match start at the beginning of an entry.
  EXPECT_NE(politica.find(" ws://127.0.0.1:4567"), std::string::npos) << politica;
  EXPECT_NE(politica.find(" http://127.0.0.1:4567"), std::string::npos) << politica;
  EXPECT_NE(politica.find(" http://127.0.0.1:3000"), std::string::npos) << politica;
  // Without the derivation, a plain local socket is not let through.
  EXPECT_EQ(conectar(politica_contenido(*local)).find("ws://127.0.0.1"), std::string::npos);
  // The first "ws:/" in the directive must be the API's own socket, so no other plain socket comes
  // before it. Entries with wss do not match this search.
  EXPECT_EQ(politica.find("ws:/"), politica.find("ws://127.0.0.1:4567"));
  // The byte channels' entry is let through to connect, and only that.
  auto completa = politica_contenido(s, "http://127.0.0.1:3000", "ws://127.0.0.1:3001");
  EXPECT_NE(conectar(completa).find(" http://127.0.0.1:3000 ws://127.0.0.1:3001"), std::string::npos) << completa;
  // The first and last positions are equal only if the entry occurs once in the whole policy, and
  // so in no other directive.
  EXPECT_EQ(completa.find("ws://127.0.0.1:3001"), completa.rfind("ws://127.0.0.1:3001"));
}

// The demo key needs plain http and a loopback host together: https on a loopback address still
// gets the platform's key, and so does an empty API.
TEST(Configuracion, TheDemoPassKeyCountsOnlyAgainstALocalPlatform) {
  Configuracion c;
  c.clave_publica_pase = "plataforma";
  c.clave_publica_pase_demo = "demo";
  for (auto [api, clave] :
       std::vector<std::pair<std::string, std::string>>{{"http://127.0.0.1:4000", "demo"},
                                                        {"http://localhost:4000", "demo"},
                                                        {"https://api.velquoragames.com", "plataforma"},
                                                        {"https://127.0.0.1", "plataforma"},
                                                        {"", "plataforma"}}) {
    c.servicios.api = api;
    EXPECT_EQ(clave_pase_vigente(c), clave) << api;
  }
}

TEST(Configuracion, TheDemoUpdateKeyCountsOnlyAgainstALocalUpdateService) {
  Configuracion c;
  c.clave_publica_actualizaciones = "plataforma";
  c.clave_publica_actualizaciones_demo = "demo";
  // The API stays local throughout, so the remote case proves that the choice looks at the update
  // service's address and not at this one.
  c.servicios.api = "http://127.0.0.1:4000";
  for (auto [servicio, clave] :
       std::vector<std::pair<std::string, std::string>>{{"http://127.0.0.1:4000", "demo"},
                                                        {"https://api.velquoragames.com", "plataforma"},
                                                        {"https://127.0.0.1", "plataforma"}}) {
    c.servicios.actualizaciones = servicio;
    EXPECT_EQ(clave_actualizaciones_vigente(c), clave) << servicio;
  }
}

// The whole 127 block counts as loopback, but 128 is outside it. The host is compared after
// parsing, so a remote name that merely begins with a loopback one is not accepted.
TEST(Url, LoopbackRecognition) {
  struct Caso {
    const char* url;
    bool loopback;
  };
  for (auto [url, loopback] : std::vector<Caso>{{"http://127.0.0.1:1", true},
                                                {"http://127.8.9.1", true},
                                                {"http://[::1]:80/x", true},
                                                {"http://localhost/", true},
                                                {"http://127.0.0.1.evil.com", false},
                                                {"http://128.0.0.1", false},
                                                {"http://localhost.evil.com", false}}) {
    auto u = analizar_url(url);
    ASSERT_TRUE(u) << url;
    EXPECT_EQ(es_loopback(u->anfitrion), loopback) << url;
  }
}

#ifdef VELQUORA_CON_RECURSOS
TEST(Recursos, ExactPathLookupAndTypes) {
  const Recurso* indice = buscar_recurso("/index.html");
  ASSERT_NE(indice, nullptr);
  auto html = descomprimir(*indice);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<div id=\"root\">"), std::string::npos);
  // Lookup is by exact text: a shortened extension or a missing leading slash finds nothing, and
  // ".." is not resolved.
  EXPECT_EQ(buscar_recurso("/index.htm"), nullptr);
  EXPECT_EQ(buscar_recurso("index.html"), nullptr);
  EXPECT_EQ(buscar_recurso("/../index.html"), nullptr);
  // Goes through the whole table, so a single entry that does not decompress fails the build's
  // tests.
  for (const auto& r : tabla_recursos()) EXPECT_TRUE(descomprimir(r)) << r.ruta;

  struct Caso {
    const char* ruta;
    const char* mime;
  };
  // The type comes from the extension regardless of case. A dot in a folder name does not count,
  // so "/assets.d/sin-extension" falls back to the generic binary type.
  for (auto [ruta, mime] : std::vector<Caso>{{"/index.html", "text/html; charset=utf-8"},
                                             {"/assets/a-1.js", "text/javascript; charset=utf-8"},
                                             {"/assets/a.CSS", "text/css; charset=utf-8"},
                                             {"/f/inter.woff2", "font/woff2"},
                                             {"/icons.svg", "image/svg+xml"},
                                             {"/assets.d/sin-extension", "application/octet-stream"}})
    EXPECT_EQ(tipo_mime(ruta), mime) << ruta;
}

TEST(Configuracion, TheBuiltInConfigurationIsComplete) {
  auto c = leer_configuracion(configuracion_incorporada());
  ASSERT_TRUE(c) << c.error().texto;
  EXPECT_EQ(c->producto, "Velquora Games");
  // Compared with the version compiled into the tests, so the two cannot drift apart unnoticed.
  EXPECT_EQ(c->version, VELQUORA_VERSION);
  EXPECT_EQ(c->identificador, "com.velquoragames.launcher");
  EXPECT_EQ(c->principal.ancho, 1280);
  EXPECT_EQ(c->principal.alto_min, 700);
  EXPECT_EQ(c->overlay.pagina, "index.html#overlay");
  // The two escaped bytes are a middle dot in UTF-8. A hex escape takes in every hex digit that
  // follows, so the space after it also marks where it ends.
  EXPECT_EQ(c->overlay.titulo, "Velquora \xC2\xB7 En el juego");
  // No archive of the video tool is published for this platform yet: the build describes none.
  EXPECT_EQ(c->herramienta_video.sha256, "");
  EXPECT_EQ(c->herramienta_video.sha256_programa, "");
}
#endif

} // namespace
