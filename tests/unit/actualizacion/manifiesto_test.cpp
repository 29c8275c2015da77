#include "actualizacion/manifiesto.h"
#include "firma_prueba.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vq;
using namespace vq::prueba;

namespace {

constexpr std::uint64_t kAhora = 1'790'000'000'000;
const std::string kDigesto(64, 'a');

Json carga_buena() {
  return Json{{"v", 1},
              {"version", "1.28.0"},
              {"vence", kAhora + 3'600'000},
              {"notas", "Arreglos"},
              {"obligatoria", false},
              {"obligatoriaEn", {"windows-x86_64"}},
              {"artefactos",
               {{"linux-x86_64",
                 {{"url", "https://descargas.example/v.AppImage"}, {"tamano", 4096}, {"sha256", kDigesto}}}}}};
}

struct Firmante {
  Clave clave = clave_nueva();
  std::string publica_texto = publica(clave.get());

  std::string sobre(const std::string& bytes, const std::string& firma_de) const {
    return Json{{"manifiesto", base64(bytes, false)}, {"firma", base64(firmar(clave.get(), firma_de), false)}}.dump();
  }
  std::string sobre(const Json& carga) const { return sobre(carga.dump(), carga.dump()); }
};

} // namespace

TEST(ManifiestoActualizacion, EachFieldThatDecidesWhatRunsIsChecked) {
  Firmante f;
  Firmante otra;
  struct Caso {
    const char* nombre;
    std::function<std::string()> cuerpo;
    const char* version_actual;
    std::optional<Clase> error; // nothing: accepted
  };
  auto con = [&](std::function<void(Json&)> cambiar) {
    return [&f, cambiar] {
      auto c = carga_buena();
      cambiar(c);
      return f.sobre(c);
    };
  };
  // The signed bytes say one thing, the bytes handed over another.
  auto alterado = [&](std::function<void(Json&)> cambiar) {
    return [&f, cambiar] {
      auto firmada = carga_buena();
      auto enviada = firmada;
      cambiar(enviada);
      return f.sobre(enviada.dump(), firmada.dump());
    };
  };
  std::vector<Caso> casos{
      {"good", [&] { return f.sobre(carga_buena()); }, "1.27.0", std::nullopt},
      {"signed by another key", [&] { return otra.sobre(carga_buena()); }, "1.27.0", Clase::Integridad},
      {"mandatory flag turned on after signing", alterado([](Json& c) { c["obligatoria"] = true; }), "1.27.0",
       Clase::Integridad},
      {"mandatory target added after signing", alterado([](Json& c) { c["obligatoriaEn"].push_back("linux-x86_64"); }),
       "1.27.0", Clase::Integridad},
      {"length changed after signing", alterado([](Json& c) { c["artefactos"]["linux-x86_64"]["tamano"] = 1; }),
       "1.27.0", Clase::Integridad},
      {"digest changed after signing",
       alterado([](Json& c) { c["artefactos"]["linux-x86_64"]["sha256"] = std::string(64, 'b'); }), "1.27.0",
       Clase::Integridad},
      {"lower version", con([](Json& c) { c["version"] = "1.26.9"; }), "1.27.0", Clase::General},
      {"expired", con([](Json& c) { c["vence"] = kAhora - 1; }), "1.27.0", Clase::General},
      {"no build for this target", con([](Json& c) { c["artefactos"].erase("linux-x86_64"); }), "1.27.0",
       Clase::General},
      {"digest not hexadecimal", con([](Json& c) { c["artefactos"]["linux-x86_64"]["sha256"] = "xyz"; }), "1.27.0",
       Clase::Integridad},
      {"plain http artefact", con([](Json& c) { c["artefactos"]["linux-x86_64"]["url"] = "http://example.com/a"; }),
       "1.27.0", Clase::Integridad},
      {"mandatory flag not a boolean", con([](Json& c) { c["obligatoria"] = "si"; }), "1.27.0", Clase::Integridad},
      {"unknown payload version", con([](Json& c) { c["v"] = 2; }), "1.27.0", Clase::Integridad},
      {"version not a dotted number", con([](Json& c) { c["version"] = "1.28.0-beta"; }), "1.27.0", Clase::Integridad},
      {"not an envelope", [] { return std::string(R"({"version":"9.9.9"})"); }, "1.27.0", Clase::Integridad},
  };
  for (const auto& c : casos) {
    auto r = leer_manifiesto(f.publica_texto, c.cuerpo(), c.version_actual, "linux-x86_64", kAhora);
    if (!c.error) {
      ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto;
      ASSERT_TRUE(r->has_value()) << c.nombre;
      EXPECT_EQ((*r)->version, "1.28.0");
      EXPECT_EQ((*r)->artefacto.tamano, 4096u);
      EXPECT_EQ((*r)->artefacto.sha256, kDigesto);
      EXPECT_EQ((*r)->obligatoria_en, std::vector<std::string>{"windows-x86_64"});
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().clase, *c.error) << c.nombre << ": " << r.error().texto;
    }
  }
}

TEST(ManifiestoActualizacion, TheRunningVersionIsNoUpdateAndAMissingKeyRefusesEverything) {
  Firmante f;
  auto mismo = leer_manifiesto(f.publica_texto, f.sobre(carga_buena()), "1.28.0", "linux-x86_64", kAhora);
  ASSERT_TRUE(mismo);
  EXPECT_FALSE(mismo->has_value());
  auto sin_clave = leer_manifiesto("", f.sobre(carga_buena()), "1.27.0", "linux-x86_64", kAhora);
  ASSERT_FALSE(sin_clave);
  EXPECT_EQ(sin_clave.error().clase, Clase::Ausente);
}

TEST(ManifiestoActualizacion, TheMissingTargetTextIsWhatThePageTakesForNoBuild) {
  Firmante f;
  auto c = carga_buena();
  c["artefactos"] = Json::object();
  auto r = leer_manifiesto(f.publica_texto, f.sobre(c), "1.27.0", "linux-x86_64", kAhora);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("target"), std::string::npos);
  EXPECT_NE(r.error().texto.find("not found"), std::string::npos);
}

TEST(ManifiestoActualizacion, VersionOrder) {
  struct Caso {
    const char *a, *b;
    std::optional<int> orden;
  };
  for (auto [a, b, orden] : std::vector<Caso>{{"1.27.0", "1.27.0", 0},
                                              {"1.27", "1.27.0", 0},
                                              {"1.10.0", "1.9.9", 1},
                                              {"0.9", "1.0", -1},
                                              {"2", "10", -1},
                                              {"1..0", "1.0", std::nullopt},
                                              {"1.0.", "1.0", std::nullopt},
                                              {"v1.0", "1.0", std::nullopt},
                                              {"1.-1", "1.0", std::nullopt},
                                              {"1.2.3.4.5", "1.0", std::nullopt}})
    EXPECT_EQ(comparar_versiones(a, b), orden) << a << " vs " << b;
}
