/*
 * Exercises the update path end to end against a local HTTP server and temporary folders, with
 * packages signed by keys made on the spot. The first tests call colocar_imagen and imagen_propia
 * directly, to pin down when a download may take the launcher's place and when the environment may
 * name that launcher. The rest drive an Actualizador through Escena, which supplies its callbacks
 * and records what would have been started. There buscar has to come before instalar, which takes
 * no version or address and works from what the search found.
 */
#include "actualizacion/actualizador.h"
#include "actualizacion/imagen.h"
#include "core/rutas.h"
#include "app_prueba.h"
#include "core/archivos.h"
#include "firma_prueba.h"
#include "servidor_http_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vq;
using namespace vq::prueba;

namespace {

const std::string kVieja = "#!/bin/sh\necho launcher viejo\n";
// The padding brings the new image to 200,030 bytes (30 of script plus 200,000), so cutting the
// answer after 1000 leaves it clearly incomplete.
const std::string kNueva = "#!/bin/sh\necho launcher nuevo\n" + std::string(200'000, 'x');

// Lists hidden names too, so a temporary left beside the image would show up. Directory iteration
// has no fixed order, hence the sort before comparing.
std::vector<std::string> archivos_en(const std::filesystem::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

} // namespace

// Every case signs kNueva, whatever the server then delivers, so a case fails either because the
// bytes differ from the signed ones or because the transfer itself goes wrong.
TEST(ImagenLauncher, OnlyACompleteImageWhoseSignatureVerifiesReplacesTheOldOne) {
  ServidorHttp servidor;
  servidor.poner("/nueva", kNueva);
  servidor.poner("/mas-larga", kNueva + "!");
  // Exactly as long as the signed package, so a check of the size alone would let it through.
  servidor.poner("/otra", std::string(kNueva.size(), 'y'));
  Clave clave = clave_nueva();
  auto publica = *leer_clave_firma(clave_minisign(clave.get()));
  OpcionesFirma cruda;
  cruda.sobre_digesto = false;
  struct Caso {
    const char* nombre;
    std::string ruta;
    std::optional<Guion> guion;
    std::optional<Clase> error; // nothing: placed
    OpcionesFirma firma = {};
  };
  // Starts from a default Guion, so a case states just the field it bends.
  auto guion = [](auto cambiar) {
    Guion g;
    cambiar(g);
    return g;
  };
  std::vector<Caso> casos{
      {"good", "/nueva", std::nullopt, std::nullopt},
      {"good, signed over the package itself", "/nueva", std::nullopt, std::nullopt, cruda},
      {"one byte more than signed", "/mas-larga", std::nullopt, Clase::Integridad},
      {"same length, other bytes", "/otra", std::nullopt, Clase::Integridad},
      {"cut in the middle", "/nueva", guion([](Guion& g) { g.cortar_tras = 1000; }), Clase::Integridad},
      {"server error", "/nueva", guion([](Guion& g) { g.estado = 503; }), Clase::Http},
  };
  for (const auto& c : casos) {
    // A new folder per case: the listing and the old image checked below can't be affected by an
    // earlier case.
    CarpetaTemporal carpeta;
    auto imagen = carpeta / "Velquora.AppImage";
    ASSERT_TRUE(escribir_atomico(imagen, kVieja, 0755));
    if (c.guion) servidor.guion(c.ruta, {*c.guion});
    std::uint64_t total = 0, bajado = 0;
    bool terminada = false;
    // The signature is read against the public key here, before any download; whether it matches
    // the package is decided inside colocar_imagen.
    Paquete paquete{servidor.url(c.ruta), *leer_firma_paquete(firma_minisign(clave.get(), kNueva, c.firma), publica)};
    // The temporary client lives until the end of this full expression, so it outlasts the call.
    // The callbacks record the announced size, the sum of the chunks and whether the end was
    // reported.
    auto r = colocar_imagen(*std::make_unique<ClienteHttp>(), paquete, publica, imagen,
                            {.empieza = [&](std::uint64_t t) { total = t; },
                             .avanza = [&](std::uint64_t n) { bajado += n; },
                             .termina = [&] { terminada = true; }});
    // Whatever happened, nothing but the launcher is left in its folder.
    EXPECT_EQ(archivos_en(carpeta.ruta()), std::vector<std::string>{"Velquora.AppImage"}) << c.nombre;
    if (!c.error) {
      ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto;
      EXPECT_EQ(*leer_archivo(imagen), kNueva);
      struct stat st {};
      ASSERT_EQ(::stat(imagen.c_str(), &st), 0);
      // The mask drops the file type bits and leaves the permissions: the new image must stay
      // executable, or the launcher could not be started again.
      EXPECT_EQ(st.st_mode & 0777, 0755u);
      EXPECT_EQ(total, kNueva.size());
      EXPECT_EQ(bajado, kNueva.size());
      EXPECT_TRUE(terminada);
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().clase, *c.error) << c.nombre << ": " << r.error().texto;
      // A refused download leaves the old image byte for byte, and the end is never reported, so a
      // caller may take termina as success.
      EXPECT_EQ(*leer_archivo(imagen), kVieja) << c.nombre;
      EXPECT_FALSE(terminada) << c.nombre;
    }
  }
}

// The AppImage runtime's variables are inherited by whatever a launcher started from an image runs; they
// name this launcher's image only when its own executable lies inside the mounted folder.
TEST(ImagenLauncher, TheImageIsTrustedOnlyWhenThisExecutableLiesInsideItsMount) {
  CarpetaTemporal raiz;
  auto imagen = raiz / "Velquora.AppImage";
  auto otra = raiz / "Otro.AppImage";
  auto montada = raiz / ".mount_Velq";
  auto ajena = raiz / ".mount_Otro";
  // As text, ".mount_Ve" is a prefix of ".mount_Velq", yet neither folder contains the other.
  // Containment has to be judged by whole path components.
  auto prefijo = raiz / ".mount_Ve";
  ASSERT_TRUE(escribir_atomico(imagen, kVieja, 0755));
  ASSERT_TRUE(escribir_atomico(otra, kVieja, 0755));
  // All of these exist on disk, so a case using them is refused for how the paths relate and not
  // because a folder is absent.
  for (const auto& c : {montada / "usr" / "bin", ajena / "usr" / "bin", prefijo})
    std::filesystem::create_directories(c);
  auto programa = montada / "usr" / "bin" / "velquora";
  ASSERT_TRUE(escribir_atomico(programa, kVieja, 0755));
  // A second name for the same mount. Cases that go through it are accepted only if links are
  // resolved before the paths are compared.
  std::filesystem::create_directory_symlink(montada, raiz / "enlace");
  using Texto = std::optional<std::string>;
  struct Caso {
    const char* nombre;
    // nullopt is a variable that is not set, which differs from one set to an empty text; both
    // must be refused.
    Texto appimage, appdir;
    std::filesystem::path programa;
    bool confiada;
  };
  for (const auto& c : std::vector<Caso>{
           {"this image, mounted where it runs", imagen.string(), montada.string(), programa, true},
           {"the mount named through a link", imagen.string(), (raiz / "enlace").string(), programa, true},
           {"the program named through a link", imagen.string(), montada.string(),
            raiz / "enlace" / "usr" / "bin" / "velquora", true},
           {"inherited from another image: its mount, not ours", otra.string(), ajena.string(), programa, false},
           {"inherited, run from outside any mount", otra.string(), ajena.string(), "/usr/bin/velquora", false},
           {"a mount whose name begins like ours", imagen.string(), prefijo.string(), programa, false},
           {"APPIMAGE without APPDIR", imagen.string(), std::nullopt, programa, false},
           {"APPDIR without APPIMAGE", std::nullopt, montada.string(), programa, false},
           {"empty values", "", "", programa, false},
           {"a relative image", "Velquora.AppImage", montada.string(), programa, false},
           {"a relative mount", imagen.string(), ".mount_Velq", programa, false},
           {"an image that is not a file", montada.string(), montada.string(), programa, false},
           {"an image that is not there", (raiz / "falta.AppImage").string(), montada.string(), programa, false},
           {"a mount that is not there", imagen.string(), (raiz / ".mount_falta").string(), programa, false},
           {"the mount is the program itself", imagen.string(), programa.string(), programa, false},
       }) {
    // Replaces the process environment, so the result doesn't depend on how the tests were
    // started.
    const auto entorno = [&](const char* n) -> Texto {
      if (std::string_view(n) == "APPIMAGE") return c.appimage;
      if (std::string_view(n) == "APPDIR") return c.appdir;
      return std::nullopt;
    };
    // On success the answer is the path just as APPIMAGE gave it; a refusal is an empty path, not
    // an error.
    auto r = imagen_propia(entorno, c.programa);
    if (c.confiada) EXPECT_EQ(r, std::filesystem::path(*c.appimage)) << c.nombre;
    else EXPECT_TRUE(r.empty()) << c.nombre << ": " << r;
  }
}

namespace {

// Holds one updater and everything around it. The callbacks capture this, so an Escena must stay
// where it was built. The order of members matters: imagen is built from carpeta, and actualizador
// comes last so that it is destroyed first, while what its callbacks use still exists.
struct Escena {
  ServidorHttp servidor;
  CarpetaTemporal carpeta;
  Clave clave = clave_nueva();
  std::filesystem::path imagen = carpeta / "Velquora.AppImage";
  bool ocupado = false;
  // Makes the updater busy only once the image on disk is the new one, which is the moment between
  // placing it and restarting.
  bool ocupado_tras_bajar = false;
  std::vector<std::filesystem::path> iniciadas;
  Configuracion config = [] {
    Configuracion c;
    // The running version: publishing 1.28.0 is an update, publishing 1.27.0 is not.
    c.version = "1.27.0";
    c.ruta_actualizaciones = "/launcher/latest.json?target={{target}}&arch={{arch}}";
    return c;
  }();
  std::unique_ptr<Actualizador> actualizador;

  Escena() {
    EXPECT_TRUE(escribir_atomico(imagen, kVieja, 0755));
    servidor.poner("/v/nueva", kNueva);
    config.servicios.actualizaciones = servidor.url("");
    config.clave_publica_actualizaciones = clave_minisign(clave.get());
    actualizador = std::make_unique<Actualizador>(EntornoActualizador{
        .ocupado = [this] { return ocupado || (ocupado_tras_bajar && *leer_archivo(imagen) == kNueva); },
        .imagen = [this] { return imagen; },
        .relevar = [this](const std::filesystem::path& p) -> Hecho {
          // Notes the path and reports success without starting a process.
          iniciadas.push_back(p);
          return {};
        },
    });
  }

  // The url always delivers kNueva, while firmado is what gets signed. Passing another text
  // therefore gives a well-formed manifest whose signature doesn't fit the download.
  void publicar(const std::string& version, const std::string& firmado = kNueva) {
    Json m{{"version", version},
           {"notes", ""},
           {"platforms",
            {{"linux-x86_64",
              {{"url", servidor.url("/v/nueva")}, {"signature", firma_minisign(clave.get(), firmado)}}}}}};
    // Must equal ruta_actualizaciones with its two placeholders filled in, query included, or the
    // search would not reach this manifest.
    servidor.poner("/launcher/latest.json?target=linux-x86_64&arch=x86_64", m.dump());
  }
};

} // namespace

TEST(Actualizador, FindsInstallsAndStartsTheNewImageThenQuits) {
  Escena e;
  e.publicar("1.28.0");
  auto m = e.actualizador->buscar(e.config);
  ASSERT_TRUE(m) << m.error().texto;
  ASSERT_TRUE(m->has_value());
  ASSERT_TRUE(e.actualizador->instalar({}));
  EXPECT_EQ(*leer_archivo(e.imagen), kNueva);
  // Exactly one start, of the image at its usual path.
  EXPECT_EQ(e.iniciadas, std::vector<std::filesystem::path>{e.imagen});
}

TEST(Actualizador, NeverRestartsWhileAGameRunsOrAnInstallIsUnderWay) {
  Escena antes;
  antes.publicar("1.28.0");
  ASSERT_TRUE(antes.actualizador->buscar(antes.config));
  // Set after the search, so it is the install that meets the busy state.
  antes.ocupado = true;
  EXPECT_FALSE(antes.actualizador->instalar({}));
  // The refusal comes before the download: the package was not requested even once.
  EXPECT_EQ(antes.servidor.peticiones_de("/v/nueva"), 0u);
  EXPECT_EQ(*leer_archivo(antes.imagen), kVieja);

  // Busy by the time the image is in place: it stays for the next start, nothing restarts now.
  Escena durante;
  durante.publicar("1.28.0");
  ASSERT_TRUE(durante.actualizador->buscar(durante.config));
  durante.ocupado_tras_bajar = true;
  auto r = durante.actualizador->instalar({});
  // The install reports a failure although the new image is in place, so a caller can't read an
  // error as "nothing changed on disk".
  ASSERT_FALSE(r);
  EXPECT_EQ(*leer_archivo(durante.imagen), kNueva);
  EXPECT_TRUE(durante.iniciadas.empty());
}

TEST(Actualizador, NothingToInstallWithoutANewerSignedVersion) {
  Escena e;
  e.publicar("1.27.0");
  auto m = e.actualizador->buscar(e.config);
  ASSERT_TRUE(m);
  // The same version is a successful search with an empty result, and instalar then has nothing to
  // work from.
  EXPECT_FALSE(m->has_value());
  EXPECT_FALSE(e.actualizador->instalar({}));
  EXPECT_EQ(*leer_archivo(e.imagen), kVieja);

  // Nothing is published in this scene, so the search itself fails.
  Escena sin_manifiesto;
  auto r = sin_manifiesto.actualizador->buscar(sin_manifiesto.config);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("not found"), std::string::npos);

  // Without a usable key nothing is even asked for.
  Escena sin_clave;
  // The manifest is there and newer, which leaves the key as the sole reason to refuse.
  sin_clave.publicar("1.28.0");
  sin_clave.config.clave_publica_actualizaciones = "";
  auto s = sin_clave.actualizador->buscar(sin_clave.config);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().clase, Clase::Ausente);
  EXPECT_EQ(sin_clave.servidor.peticiones().size(), 0u);
}

TEST(Actualizador, APackageWhoseSignatureFailsNeverRunsNorReplacesTheImage) {
  Escena e;
  e.publicar("1.28.0", "#!/bin/sh\necho otra cosa\n");
  auto m = e.actualizador->buscar(e.config);
  // The search accepts this manifest, because the signature can be checked against the package
  // only after it is downloaded. The mismatch appears in instalar.
  ASSERT_TRUE(m) << m.error().texto;
  ASSERT_TRUE(m->has_value());
  auto r = e.actualizador->instalar({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::Integridad) << r.error().texto;
  EXPECT_EQ(*leer_archivo(e.imagen), kVieja);
  EXPECT_EQ(archivos_en(e.carpeta.ruta()), std::vector<std::string>{"Velquora.AppImage"});
  EXPECT_TRUE(e.iniciadas.empty());

  // The same key configured, the manifest swapped for one with the right package: that one installs.
  e.publicar("1.28.0");
  // Searching again is what replaces the rejected package with the newly published one.
  ASSERT_TRUE(e.actualizador->buscar(e.config));
  ASSERT_TRUE(e.actualizador->instalar({}));
  EXPECT_EQ(*leer_archivo(e.imagen), kNueva);
}

// The page takes "no build for this platform" as "nothing newer" by its kind alone; any other refusal
// of the service stays an HTTP failure with its status.
TEST(Actualizador, TheServiceWithoutABuildForThisPlatformSaysSoByKind) {
  struct Caso {
    int estado;
    Clase clase;
    std::string texto;
  };
  for (const auto& c : std::vector<Caso>{
           {404, Clase::SinBuild, "target linux-x86_64 not found on the update service"},
           {410, Clase::Http, "el servicio de actualizaciones respondió 410 Gone"},
           {503, Clase::Http, "el servicio de actualizaciones respondió 503 Service Unavailable"},
       }) {
    SCOPED_TRACE(c.estado);
    Escena e;
    e.servidor.guion("/launcher/latest.json?target=linux-x86_64&arch=x86_64", {[&] {
                       Guion g;
                       g.estado = c.estado;
                       return g;
                     }()});
    auto m = e.actualizador->buscar(e.config);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().clase, c.clase);
    // The status is kept in codigo even for SinBuild, so 404 can be read from the error as well as
    // from its class.
    EXPECT_EQ(m.error().codigo, c.estado);
    EXPECT_EQ(m.error().texto, c.texto);
  }
}

// A 204 has no manifest to parse, so it must be handled before the body is read as JSON, which an
// empty text is not. The result is a success without a value, unlike the 404 above.
TEST(Actualizador, NoContentMeansNothingNewer) {
  Escena e;
  e.servidor.poner("/launcher/latest.json?target=linux-x86_64&arch=x86_64", "");
  e.servidor.guion("/launcher/latest.json?target=linux-x86_64&arch=x86_64", {[] {
                     Guion g;
                     g.estado = 204;
                     return g;
                   }()});
  auto m = e.actualizador->buscar(e.config);
  ASSERT_TRUE(m) << m.error().texto;
  EXPECT_FALSE(m->has_value());
}
