#include "app_prueba.h"
#include "contenido_prueba.h"
#include "core/archivos.h"
#include "juegos/al_vuelo.h"
#include "juegos/desempaque.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using prueba::comprimible;
using prueba::sha_de;
using prueba::zstd_de;

namespace {

// Plays the download's part: writes the partial file and tells the follower, as the transfer does.
class AlVuelo : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  const std::string contenido = comprimible(3 << 20, 9);
  const std::string guardado = zstd_de(contenido);
  fs::path parte = carpeta / "tmp/x.zst.part";
  fs::path staged = carpeta / "tmp/x.zst";
  fs::path target = carpeta / "juego/datos/grande.pak";
  RemoteFile e{"datos/grande.pak", "", contenido.size(), sha_de(contenido), "zstd", 0};

  void SetUp() override { fs::create_directories(parte.parent_path()); }

  // Appends the stored bytes [desde, hasta) to the partial file, in pieces, telling the follower each.
  void escribir(DesempaqueAlVuelo& seguidor, std::uint64_t desde, std::uint64_t hasta, const std::string& bytes) {
    std::ofstream f(parte, std::ios::binary | std::ios::app);
    for (auto i = desde; i < hasta;) {
      auto n = std::min<std::uint64_t>(hasta - i, 100000);
      f.write(bytes.data() + i, static_cast<std::streamsize>(n));
      f.flush();
      i += n;
      seguidor.escrito(i);
    }
  }
  std::uint64_t tamano(const fs::path& ruta) {
    std::error_code ec;
    auto n = fs::file_size(ruta, ec);
    return ec ? 0 : n;
  }
  // Until the follower has unpacked some of what it was given.
  bool esperar_desempaque() {
    auto limite = std::chrono::steady_clock::now() + 10s;
    while (tamano(temporal_de(target)) == 0 && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(2ms);
    return tamano(temporal_de(target)) > 0;
  }
};

// Whatever the download does, the follower either gives the installed file or gives up and leaves no
// temporary; it never installs what the staged file does not hold.
TEST_F(AlVuelo, FollowsADownloadOrGivesUpCleanly) {
  const auto mitad = guardado.size() / 2;
  std::string otro_principio = guardado;
  std::fill_n(otro_principio.begin() + 100, 64, '\xff');
  enum class Paso { Abrir, Escribir, Reemplazar, Vaciar, Esperar };
  struct Accion {
    Paso paso;
    std::uint64_t a = 0; // Abrir: bytes that stay; Escribir: up to
  };
  struct Caso {
    const char* nombre;
    std::string antes; // on disk from an earlier run
    std::vector<Accion> acciones;
    bool sigue; // followed to the end
  };
  const std::vector<Caso> casos = {
      {"whole, in pieces", "", {{Paso::Abrir, 0}, {Paso::Escribir, guardado.size()}}, true},
      {"resumes what an earlier run left",
       guardado.substr(0, mitad),
       {{Paso::Abrir, mitad}, {Paso::Escribir, guardado.size()}},
       true},
      {"opened twice before any byte",
       "",
       {{Paso::Abrir, 0}, {Paso::Abrir, 0}, {Paso::Escribir, guardado.size()}},
       true},
      {"answer cut and resumed",
       "",
       {{Paso::Abrir, 0},
        {Paso::Escribir, mitad},
        {Paso::Esperar},
        {Paso::Abrir, mitad},
        {Paso::Escribir, guardado.size()}},
       true},
      {"started over",
       "",
       {{Paso::Abrir, 0}, {Paso::Escribir, mitad}, {Paso::Vaciar}, {Paso::Abrir, 0}, {Paso::Escribir, guardado.size()}},
       false},
      {"partial file replaced",
       "",
       {{Paso::Abrir, 0},
        {Paso::Escribir, mitad},
        {Paso::Reemplazar},
        {Paso::Abrir, mitad},
        {Paso::Escribir, guardado.size()}},
       false},
      {"resumed from another length",
       "",
       {{Paso::Abrir, 0}, {Paso::Escribir, mitad}, {Paso::Abrir, mitad - 10}},
       false},
      {"never opened", guardado, {}, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(carpeta / "juego");
    fs::remove(staged);
    { std::ofstream(parte, std::ios::binary | std::ios::trunc) << c.antes; }
    std::uint64_t escrito = c.antes.size();
    DesempaqueAlVuelo seguidor(target, e);
    for (const auto& a : c.acciones) {
      switch (a.paso) {
      case Paso::Abrir: seguidor.abierto(parte, a.a); break;
      case Paso::Escribir:
        escribir(seguidor, escrito, a.a, guardado);
        escrito = a.a;
        break;
      case Paso::Esperar: ASSERT_TRUE(esperar_desempaque()); break;
      case Paso::Vaciar:
        ASSERT_TRUE(esperar_desempaque());
        fs::resize_file(parte, 0);
        escrito = 0;
        break;
      case Paso::Reemplazar: {
        ASSERT_TRUE(esperar_desempaque());
        auto bytes = leer_archivo(parte).value();
        fs::remove(parte);
        std::ofstream(parte, std::ios::binary) << bytes;
        break;
      }
      }
    }
    // The rest of the download lands, and the partial file becomes the staged file.
    if (escrito < guardado.size()) {
      std::ofstream f(parte, std::ios::binary | std::ios::app);
      f.write(guardado.data() + escrito, static_cast<std::streamsize>(guardado.size() - escrito));
    }
    fs::rename(parte, staged);
    auto r = seguidor.terminar(staged);
    EXPECT_EQ(r.has_value(), c.sigue);
    if (c.sigue) {
      ASSERT_TRUE(*r) << r->error().texto;
      EXPECT_TRUE(leer_archivo(target).value_or("<none>") == contenido);
      EXPECT_FALSE(fs::exists(staged));
    } else {
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(leer_archivo(staged).value_or("<none>").size(), guardado.size()) << "kept to unpack whole";
    }
    EXPECT_FALSE(fs::exists(temporal_de(target)));
  }
}

// A download paused or cancelled midway drops its follower: the unpacked part goes, the partial file
// stays, and the next run's follower unpacks it again from its first byte and goes on.
TEST_F(AlVuelo, DroppedMidwayThenResumedInstallsWhole) {
  // Enough to fill the first unpacked block, which is all the temporary shows while the rest waits.
  const auto corte = guardado.size() / 2;
  {
    std::ofstream(parte, std::ios::binary | std::ios::trunc).flush();
    DesempaqueAlVuelo seguidor(target, e);
    seguidor.abierto(parte, 0);
    escribir(seguidor, 0, corte, guardado);
    ASSERT_TRUE(esperar_desempaque());
  }
  EXPECT_FALSE(fs::exists(temporal_de(target)));
  EXPECT_EQ(tamano(parte), corte);

  DesempaqueAlVuelo seguidor(target, e);
  seguidor.abierto(parte, corte);
  escribir(seguidor, corte, guardado.size(), guardado);
  fs::rename(parte, staged);
  auto r = seguidor.terminar(staged);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(*r) << r->error().texto;
  EXPECT_TRUE(leer_archivo(target).value_or("<none>") == contenido);
}

// What the follower concludes about a stream is what unpacking the staged file afterwards concludes.
TEST_F(AlVuelo, ADamagedStreamFailsAsUnpackingItWholeWould) {
  std::string basura = guardado;
  std::fill_n(basura.begin() + static_cast<std::ptrdiff_t>(guardado.size() / 2), 64, '\xff');
  struct Caso {
    const char* nombre;
    std::string guardado;
    RemoteFile e;
  };
  const std::vector<Caso> casos = {
      {"garbage in the middle", basura, e},
      {"cut short", guardado.substr(0, guardado.size() / 2), e},
      {"another digest", guardado, {e.path, "", e.size, sha_de("otra cosa"), "zstd", 0}},
      {"longer than the manifest says", guardado, {e.path, "", e.size - 1, e.sha256, "zstd", 0}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path aparte = carpeta / "aparte/x.zst";
    fs::create_directories(aparte.parent_path());
    std::ofstream(aparte, std::ios::binary) << c.guardado;
    auto esperado = install_staged_file(aparte, carpeta / "aparte/destino", c.e);
    ASSERT_FALSE(esperado);

    std::ofstream(parte, std::ios::binary | std::ios::trunc).flush();
    DesempaqueAlVuelo seguidor(target, c.e);
    seguidor.abierto(parte, 0);
    escribir(seguidor, 0, c.guardado.size(), c.guardado);
    fs::rename(parte, staged);
    auto r = seguidor.terminar(staged);
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().texto, esperado.error().texto);
    EXPECT_EQ(r->error().clase, esperado.error().clase);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::exists(staged), fs::exists(aparte));
  }
}

} // namespace
