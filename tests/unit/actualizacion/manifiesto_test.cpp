/*
 * Checks how an update manifest is turned into a decision: an update, nothing newer, or an error
 * whose class says why. A good manifest is built and signed by Firmante, each case changes one
 * thing in it, and leer_manifiesto gets the resulting text with the public key, the running
 * version and the target. The package itself is never passed in, so these tests cover the
 * signature's form and key id but not its match with the bytes. The last test covers the version
 * comparison alone.
 */
#include "actualizacion/manifiesto.h"
#include "core/cripto.h"
#include "firma_prueba.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vq;
using namespace vq::prueba;

namespace {

const std::string kPaqueteNuevo = "#!/bin/sh\necho nuevo\n";

// Each one has a key pair of its own, but two of them share the same key id, which is how a
// signature by the wrong key with a familiar id is made.
struct Firmante {
  Clave clave = clave_nueva();
  std::string publica_texto = clave_minisign(clave.get());

  Json manifiesto(const OpcionesFirma& o = {}) const {
    return Json{{"version", "1.28.0"},
                {"notes", "Arreglos"},
                {"pub_date", "2026-12-10T12:00:00Z"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"signature", firma_minisign(clave.get(), kPaqueteNuevo, o)},
                    {"url", "https://descargas.example/v.AppImage"}}}}},
                {"obligatoria", false},
                {"obligatoriaEn", {"windows-x86_64"}}};
  }
};

} // namespace

TEST(ManifiestoActualizacion, ThePlatformsFormIsReadAndEveryFieldThatDecidesWhatRunsIsChecked) {
  Firmante f;
  Firmante otra;
  struct Caso {
    const char* nombre;
    // A function, so the body is built when its case runs.
    std::function<std::string()> cuerpo;
    std::optional<Clase> error; // nothing: accepted
    std::string url = "https://descargas.example/v.AppImage";
  };
  // Each call starts from a fresh good manifest, so changes don't add up. The change is captured
  // by value because the returned function outlives this call; the signer lives as long as the
  // test.
  auto con = [&](std::function<void(Json&)> cambiar) {
    return [&f, cambiar] {
      auto m = f.manifiesto();
      cambiar(m);
      return m.dump();
    };
  };
  // Returns a reference, so cases edit the entry in place. Indexing creates absent keys, so
  // calling it after an erase would bring the entry back as null.
  auto lx = [](Json& m) -> Json& { return m["platforms"]["linux-x86_64"]; };
  std::vector<Caso> casos{
      {"good", con([](Json&) {}), std::nullopt},
      {"a version with a leading v", con([](Json& m) { m["version"] = "v1.28.0"; }), std::nullopt},
      {"one target's answer, url and signature beside the version", con([&](Json& m) {
         // Both values are copied out before platforms is erased, since lx reads them from there.
         m["url"] = lx(m)["url"];
         m["signature"] = lx(m)["signature"];
         m.erase("platforms");
       }),
       std::nullopt},
      {"the target's AppImage entry comes first", con([&](Json& m) {
         // The plain entry stays beside it with its old url, so the url expected below shows which
         // of the two was chosen.
         m["platforms"]["linux-x86_64-appimage"] = lx(m);
         m["platforms"]["linux-x86_64-appimage"]["url"] = "https://descargas.example/imagen.AppImage";
       }),
       std::nullopt, "https://descargas.example/imagen.AppImage"},
      // Found: the package's bytes are what that signature is checked against, when it is downloaded.
      {"signed by another key under the same id",
       con([&](Json& m) { lx(m)["signature"] = otra.manifiesto()["platforms"]["linux-x86_64"]["signature"]; }),
       std::nullopt},
      {"signature by another key id", con([&](Json& m) {
         // The same key signs the same package and only the id differs. That is visible without
         // the package, so it is refused already here, unlike the other key under the same id
         // above.
         OpcionesFirma o;
         o.id = std::string(8, 'x');
         lx(m)["signature"] = firma_minisign(f.clave.get(), kPaqueteNuevo, o);
       }),
       Clase::Integridad},
      {"signature not base64", con([&](Json& m) { lx(m)["signature"] = "no es base64!"; }), Clase::Integridad},
      {"signature of three lines", con([&](Json& m) {
         // Drops the last line. The search starts before the final line break and so finds the one
         // ahead of it: in "a\nb\nc\nd\n", of 8 characters, it starts at 6, finds 5 and keeps the
         // first 6, "a\nb\nc\n".
         auto t = *base64_estricto(lx(m)["signature"].get<std::string>(), false);
         lx(m)["signature"] = base64(t.substr(0, t.rfind('\n', t.size() - 2) + 1), false);
       }),
       Clase::Integridad},
      {"signature missing", con([&](Json& m) { lx(m).erase("signature"); }), Clase::Integridad},
      {"url missing", con([&](Json& m) { lx(m).erase("url"); }), Clase::Integridad},
      {"plain http package", con([&](Json& m) { lx(m)["url"] = "http://example.com/a"; }), Clase::Integridad},
      {"mandatory flag not a boolean", con([](Json& m) { m["obligatoria"] = "si"; }), Clase::Integridad},
      {"mandatory targets not a list", con([](Json& m) { m["obligatoriaEn"] = "linux-x86_64"; }), Clase::Integridad},
      {"notes not text", con([](Json& m) { m["notes"] = 3; }), Clase::Integridad},
      {"version not a dotted number", con([](Json& m) { m["version"] = "1.28.0-beta"; }), Clase::Integridad},
      {"no version", con([](Json& m) { m.erase("version"); }), Clase::Integridad},
      {"platforms not an object", con([](Json& m) { m["platforms"] = Json::array(); }), Clase::Integridad},
      {"not JSON", [] { return std::string("<html>"); }, Clase::Integridad},
      {"the launcher's former envelope", [] { return std::string(R"({"manifiesto":"e30=","firma":"AAAA"})"); },
       Clase::Integridad},
      {"lower version", con([](Json& m) { m["version"] = "1.26.9"; }), Clase::General},
      {"no build for this target", con([](Json& m) { m["platforms"].erase("linux-x86_64"); }), Clase::SinBuild},
  };
  for (const auto& c : casos) {
    // Against a running 1.27.0, 1.28.0 is newer, while 1.26.9 is an error and not merely "nothing
    // newer".
    auto r = leer_manifiesto(f.publica_texto, c.cuerpo(), "1.27.0", "linux-x86_64");
    if (!c.error) {
      ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto;
      ASSERT_TRUE(r->has_value()) << c.nombre;
      // Also holds for the case that wrote "v1.28.0": the version comes back without its v.
      EXPECT_EQ((*r)->version, "1.28.0") << c.nombre;
      EXPECT_EQ((*r)->notas, "Arreglos") << c.nombre;
      EXPECT_EQ((*r)->paquete.url, c.url) << c.nombre;
      // The list is passed on whole, even though it names a target other than the one asked for.
      EXPECT_EQ((*r)->obligatoria_en, std::vector<std::string>{"windows-x86_64"}) << c.nombre;
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().clase, *c.error) << c.nombre << ": " << r.error().texto;
    }
  }
}

// Three spellings of the running version. A leading v is ignored and an absent part counts as
// zero, so "1.28" equals 1.28.0 and the result is a success without a value.
TEST(ManifiestoActualizacion, TheRunningVersionIsNoUpdate) {
  Firmante f;
  auto m = f.manifiesto();
  for (const char* version : {"1.28.0", "v1.28.0", "1.28"}) {
    m["version"] = version;
    auto r = leer_manifiesto(f.publica_texto, m.dump(), "1.28.0", "linux-x86_64");
    ASSERT_TRUE(r) << version << ": " << r.error().texto;
    EXPECT_FALSE(r->has_value()) << version;
  }
}

TEST(ManifiestoActualizacion, OnlyTheToolsTwoLineKeyIsUsableAndWithoutOneNothingIsTrusted) {
  Firmante f;
  auto texto = *base64_estricto(f.publica_texto, false);
  // What follows the first line break, that is the key line without its comment line.
  auto segunda = texto.substr(texto.find('\n') + 1);
  struct Caso {
    const char* nombre;
    std::string clave;
  };
  std::string b(32, '\0');
  // Goes in as the room available in b and comes back as the number of bytes written.
  std::size_t n = b.size();
  EVP_PKEY_get_raw_public_key(f.clave.get(), reinterpret_cast<unsigned char*>(b.data()), &n);
  std::string no_punto(32, '\xff');
  // The manifest is good in every case, so the key alone causes the refusal. Ausente, not
  // Integridad, tells the caller that no usable key is configured. The "Ec" case keeps the right
  // id and key bytes and differs from the accepted form only in its algorithm letters.
  for (const auto& c : std::vector<Caso>{
           {"empty", ""},
           {"a bare 44-character Ed25519 key", base64(b, false)},
           {"the key line alone", base64(segunda, false)},
           {"no comment line", base64("comentario\n" + segunda, false)},
           {"another algorithm", base64("untrusted comment: x\n" + base64("Ec" + kIdPrueba + b, false), false)},
           {"a key that is not a point of the curve",
            base64("untrusted comment: x\n" + base64("Ed" + kIdPrueba + no_punto, false), false)},
           {"the text itself, not its base64", texto},
       }) {
    auto r = leer_manifiesto(c.clave, f.manifiesto().dump(), "1.27.0", "linux-x86_64");
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error().clase, Clase::Ausente) << c.nombre;
  }
  // Windows line ends and no final line break are the same key.
  auto crlf = texto;
  // The search resumes at i + 2, past the pair just written. From i + 1 it would find the same
  // line feed again and never end: "a\nb" becomes "a\r\nb", with the line feed now at 2 and the
  // next search starting at 3.
  for (auto i = crlf.find('\n'); i != std::string::npos; i = crlf.find('\n', i + 2)) crlf.replace(i, 1, "\r\n");
  for (const auto& clave : {base64(crlf, false), base64(texto.substr(0, texto.size() - 1), false)}) {
    auto r = leer_manifiesto(clave, f.manifiesto().dump(), "1.27.0", "linux-x86_64");
    EXPECT_TRUE(r) << r.error().texto;
  }
}

TEST(ManifiestoActualizacion, AMissingTargetIsOfItsOwnKindWithItsText) {
  Firmante f;
  auto m = f.manifiesto();
  // The same valid entry under another target's name, so nothing but the name can cause the
  // refusal.
  m["platforms"] = Json::object({{"windows-x86_64", m["platforms"]["linux-x86_64"]}});
  auto r = leer_manifiesto(f.publica_texto, m.dump(), "1.27.0", "linux-x86_64");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::SinBuild);
  EXPECT_EQ(r.error().texto, "the platform target linux-x86_64 was not found in the update manifest");
}

TEST(ManifiestoActualizacion, VersionOrder) {
  struct Caso {
    const char *a, *b;
    // Nothing when the texts can't be compared; otherwise the sign of a against b.
    std::optional<int> orden;
  };
  // Parts compare as numbers: 1.10.0 is above 1.9.9 because 10 > 9, though text order says the
  // opposite. Empty parts, signs and a fifth part are refused. So is a leading v, which
  // leer_manifiesto accepts in a manifest.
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
