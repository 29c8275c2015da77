#include "actualizacion/actualizador.h"
#include "actualizacion/imagen.h"
#include "app_prueba.h"
#include "core/archivos.h"
#include "core/sha256.h"
#include "firma_prueba.h"
#include "servidor_http_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vq;
using namespace vq::prueba;

namespace {

const std::string kVieja = "#!/bin/sh\necho launcher viejo\n";
const std::string kNueva = "#!/bin/sh\necho launcher nuevo\n" + std::string(200'000, 'x');

std::string sha_de(std::string_view s) {
  Sha256 h;
  h.agregar(s.data(), s.size());
  return h.terminar_hex();
}

std::vector<std::string> archivos_en(const std::filesystem::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

} // namespace

TEST(ImagenLauncher, OnlyACompleteCheckedImageReplacesTheOldOne) {
  ServidorHttp servidor;
  servidor.poner("/nueva", kNueva);
  servidor.poner("/mas-larga", kNueva + "!");
  servidor.poner("/otra", std::string(kNueva.size(), 'y'));
  struct Caso {
    const char* nombre;
    std::string ruta;
    std::optional<Guion> guion;
    std::optional<Clase> error; // nothing: placed
  };
  auto guion = [](auto cambiar) {
    Guion g;
    cambiar(g);
    return g;
  };
  std::vector<Caso> casos{
      {"good", "/nueva", std::nullopt, std::nullopt},
      {"longer than announced", "/mas-larga", std::nullopt, Clase::Integridad},
      {"same length, other digest", "/otra", std::nullopt, Clase::Integridad},
      {"cut in the middle", "/nueva", guion([](Guion& g) { g.cortar_tras = 1000; }), Clase::Integridad},
      {"server error", "/nueva", guion([](Guion& g) { g.estado = 503; }), Clase::Http},
  };
  for (const auto& c : casos) {
    CarpetaTemporal carpeta;
    auto imagen = carpeta / "Velquora.AppImage";
    ASSERT_TRUE(escribir_atomico(imagen, kVieja, 0755));
    if (c.guion) servidor.guion(c.ruta, {*c.guion});
    std::uint64_t total = 0, bajado = 0;
    bool terminada = false;
    auto r =
        colocar_imagen(*std::make_unique<ClienteHttp>(), {servidor.url(c.ruta), kNueva.size(), sha_de(kNueva)}, imagen,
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
      EXPECT_EQ(st.st_mode & 0777, 0755u);
      EXPECT_EQ(total, kNueva.size());
      EXPECT_EQ(bajado, kNueva.size());
      EXPECT_TRUE(terminada);
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().clase, *c.error) << c.nombre << ": " << r.error().texto;
      EXPECT_EQ(*leer_archivo(imagen), kVieja) << c.nombre;
      EXPECT_FALSE(terminada) << c.nombre;
    }
  }
}

namespace {

struct Escena {
  ServidorHttp servidor;
  CarpetaTemporal carpeta;
  Clave clave = clave_nueva();
  std::filesystem::path imagen = carpeta / "Velquora.AppImage";
  bool ocupado = false;
  bool ocupado_tras_bajar = false;
  std::vector<std::filesystem::path> iniciadas;
  Configuracion config = [] {
    Configuracion c;
    c.version = "1.27.0";
    c.ruta_actualizaciones = "/launcher/latest.json?target={{target}}&arch={{arch}}";
    return c;
  }();
  std::unique_ptr<Actualizador> actualizador;

  Escena() {
    EXPECT_TRUE(escribir_atomico(imagen, kVieja, 0755));
    servidor.poner("/v/nueva", kNueva);
    config.servicios.actualizaciones = servidor.url("");
    config.clave_publica_actualizaciones = publica(clave.get());
    actualizador = std::make_unique<Actualizador>(EntornoActualizador{
        .ocupado = [this] { return ocupado || (ocupado_tras_bajar && *leer_archivo(imagen) == kNueva); },
        .imagen = [this] { return imagen; },
        .ahora_ms = [] { return std::uint64_t{1'790'000'000'000}; },
        .relevar = [this](const std::filesystem::path& p) -> Hecho {
          iniciadas.push_back(p);
          return {};
        },
    });
  }

  void publicar(const std::string& version) {
    Json carga{{"v", 1},
               {"version", version},
               {"vence", std::uint64_t{1'790'000'000'000} + 60'000},
               {"artefactos",
                {{"linux-x86_64",
                  {{"url", servidor.url("/v/nueva")}, {"tamano", kNueva.size()}, {"sha256", sha_de(kNueva)}}}}}};
    servidor.poner("/launcher/latest.json?target=linux-x86_64&arch=x86_64",
                   Json{{"manifiesto", base64(carga.dump(), false)},
                        {"firma", base64(firmar(clave.get(), carga.dump()), false)}}
                       .dump());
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
  EXPECT_EQ(e.iniciadas, std::vector<std::filesystem::path>{e.imagen});
}

TEST(Actualizador, NeverRestartsWhileAGameRunsOrAnInstallIsUnderWay) {
  Escena antes;
  antes.publicar("1.28.0");
  ASSERT_TRUE(antes.actualizador->buscar(antes.config));
  antes.ocupado = true;
  EXPECT_FALSE(antes.actualizador->instalar({}));
  EXPECT_EQ(antes.servidor.peticiones_de("/v/nueva"), 0u);
  EXPECT_EQ(*leer_archivo(antes.imagen), kVieja);

  // Busy by the time the image is in place: it stays for the next start, nothing restarts now.
  Escena durante;
  durante.publicar("1.28.0");
  ASSERT_TRUE(durante.actualizador->buscar(durante.config));
  durante.ocupado_tras_bajar = true;
  auto r = durante.actualizador->instalar({});
  ASSERT_FALSE(r);
  EXPECT_EQ(*leer_archivo(durante.imagen), kNueva);
  EXPECT_TRUE(durante.iniciadas.empty());
}

TEST(Actualizador, NothingToInstallWithoutANewerSignedVersion) {
  Escena e;
  e.publicar("1.27.0");
  auto m = e.actualizador->buscar(e.config);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->has_value());
  EXPECT_FALSE(e.actualizador->instalar({}));
  EXPECT_EQ(*leer_archivo(e.imagen), kVieja);

  Escena sin_manifiesto;
  auto r = sin_manifiesto.actualizador->buscar(sin_manifiesto.config);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("not found"), std::string::npos);

  // Without a usable key nothing is even asked for.
  Escena sin_clave;
  sin_clave.publicar("1.28.0");
  sin_clave.config.clave_publica_actualizaciones = "";
  auto s = sin_clave.actualizador->buscar(sin_clave.config);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().clase, Clase::Ausente);
  EXPECT_EQ(sin_clave.servidor.peticiones().size(), 0u);
}
