#include "app_prueba.h"
#include "archivos_prueba.h"
#include "core/archivos.h"
#include "fallos_sistema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

using prueba::escribir;

std::vector<std::string> nombres_en(const fs::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

TEST(Reemplazar, PutsTheFileInPlaceInOneStep) {
  prueba::CarpetaTemporal dir;
  fs::create_directories(dir / "juego/sub");
  for (auto sincronizar : {Sincronizar::si, Sincronizar::no}) {
    escribir(dir / "nuevo.part", "nuevo");
    escribir(dir / "juego/sub/archivo", "viejo");
    auto r = reemplazar(dir / "nuevo.part", dir / "juego/sub/archivo", sincronizar);
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(leer_archivo(dir / "juego/sub/archivo").value_or(""), "nuevo");
    EXPECT_FALSE(fs::exists(dir / "nuevo.part"));
  }
  // Into a folder where nothing had that name yet.
  escribir(dir / "otro.part", "otro");
  ASSERT_TRUE(reemplazar(dir / "otro.part", dir / "juego/otro"));
  EXPECT_EQ(nombres_en(dir / "juego"), (std::vector<std::string>{"otro", "sub"}));
}

// A folder in the way may be the user's: it stays, empty or not, and the file waits for the caller.
TEST(Reemplazar, AFolderInTheWayStaysAndTheErrorIsTheSystems) {
  for (bool vacia : {true, false}) {
    SCOPED_TRACE(vacia ? "empty folder" : "folder with files");
    prueba::CarpetaTemporal dir;
    escribir(dir / "a.tmp", "contenido");
    fs::create_directories(dir / "destino");
    if (!vacia) escribir(dir / "destino/guardado", "del usuario");
    for (auto sincronizar : {Sincronizar::si, Sincronizar::no}) {
      auto r = reemplazar(dir / "a.tmp", dir / "destino", sincronizar);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().texto, texto_error_so(EISDIR));
      EXPECT_EQ(r.error().clase, Clase::Sistema);
      EXPECT_EQ(r.error().codigo, EISDIR);
      EXPECT_TRUE(fs::is_directory(dir / "destino"));
      EXPECT_EQ(nombres_en(dir / "destino"), vacia ? std::vector<std::string>{} : std::vector<std::string>{"guardado"});
      EXPECT_EQ(leer_archivo(dir / "a.tmp").value_or(""), "contenido");
    }
  }
}

TEST(Reemplazar, AMissingSourceGivesItsCode) {
  prueba::CarpetaTemporal dir;
  auto r = reemplazar(dir / "no-existe", dir / "destino", Sincronizar::no);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, texto_error_so(ENOENT));
  EXPECT_EQ(r.error().codigo, ENOENT);
}

TEST(Reemplazar, AnotherFileSystemIsToldApart) {
  prueba::CarpetaTemporal dir;
  fs::path otro = "/dev/shm";
  struct stat a {
  }, b{};
  if (::stat(dir.ruta().c_str(), &a) != 0 || ::stat(otro.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  escribir(dir / "a.tmp", "x");
  auto destino = otro / ("velquora-prueba-" + std::to_string(::getpid()));
  auto r = reemplazar(dir / "a.tmp", destino, Sincronizar::no);
  std::error_code ec;
  fs::remove(destino, ec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, EXDEV);
  EXPECT_TRUE(fs::exists(dir / "a.tmp"));
}

TEST(EscribirAtomico, WritesWithExactlyTheModeAndLeavesNoTemporary) {
  prueba::CarpetaTemporal dir;
  auto viejo = ::umask(0077);
  auto r = escribir_atomico(dir / "ajustes.json", "{}", 0644);
  ::umask(viejo);
  ASSERT_TRUE(r) << r.error().texto;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "ajustes.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_TRUE(escribir_atomico(dir / "ajustes.json", "{\"a\":1}", 0600));
  ASSERT_EQ(::stat((dir / "ajustes.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(leer_archivo(dir / "ajustes.json").value_or(""), "{\"a\":1}");
  EXPECT_EQ(nombres_en(dir.ruta()), std::vector<std::string>{"ajustes.json"});
  // A record written with no mode asked for (the installed games, the saves journal) is the user's alone,
  // under the usual umask too.
  viejo = ::umask(0022);
  r = escribir_atomico(dir / "installed.json", "[]");
  ::umask(viejo);
  ASSERT_TRUE(r) << r.error().texto;
  ASSERT_EQ(::stat((dir / "installed.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(EscribirAtomico, AFailedRenameRemovesTheTemporary) {
  prueba::CarpetaTemporal dir;
  fs::create_directories(dir / "ocupado");
  escribir(dir / "ocupado/dentro", "x");
  auto r = escribir_atomico(dir / "ocupado", "nuevo");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, texto_error_so(EISDIR));
  EXPECT_EQ(nombres_en(dir.ruta()), std::vector<std::string>{"ocupado"});
}

TEST(RenombrarSinReemplazar, MovesOnlyOntoAFreeName) {
  prueba::CarpetaTemporal dir;
  escribir(dir / "a", "nuevo");
  escribir(dir / "ocupado", "de otro");
  auto r = renombrar_sin_reemplazar(dir / "a", dir / "ocupado");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, EEXIST);
  EXPECT_EQ(r.error().texto, texto_error_so(EEXIST));
  EXPECT_EQ(leer_archivo(dir / "ocupado").value_or(""), "de otro");
  EXPECT_EQ(leer_archivo(dir / "a").value_or(""), "nuevo");
  for (auto sincronizar : {Sincronizar::si, Sincronizar::no}) {
    ASSERT_TRUE(renombrar_sin_reemplazar(dir / "a", dir / "b", sincronizar));
    EXPECT_EQ(nombres_en(dir.ruta()), (std::vector<std::string>{"b", "ocupado"}));
    ASSERT_TRUE(renombrar_sin_reemplazar(dir / "b", dir / "a", sincronizar));
  }
  EXPECT_EQ(renombrar_sin_reemplazar(dir / "no-existe", dir / "c").error().codigo, ENOENT);
}

// On a file system that knows no rename refusing to replace (NFS, FUSE) the same holds through a link: onto
// a free name the file moves whole, a taken one stays as it was; where links are refused too, the file stays
// where it was and the caller hears why.
TEST(RenombrarSinReemplazar, WithoutSuchARenameALinkStillNeverReplaces) {
  prueba::CarpetaTemporal dir;
  escribir(dir / "a", "nuevo");
  escribir(dir / "ocupado", "de otro");
  auto salida = prueba::en_hijo([&]() -> std::string {
    if (!prueba::negar_llamada(SYS_renameat2, EINVAL)) return "no seccomp";
    auto codigo = [](const Hecho& h) { return h ? std::string("ok") : std::to_string(h.error().codigo); };
    std::string r = codigo(renombrar_sin_reemplazar(dir / "a", dir / "b"));
    r += " " + codigo(renombrar_sin_reemplazar(dir / "b", dir / "ocupado"));
    if (!prueba::negar_llamada(SYS_linkat, EPERM)) return "no seccomp";
    r += " " + codigo(renombrar_sin_reemplazar(dir / "b", dir / "c"));
    for (const auto& n : nombres_en(dir.ruta())) r += " " + n + "=" + leer_archivo(dir / n).value_or("?");
    return r;
  });
  if (salida.informe == "no seccomp") GTEST_SKIP() << "the system offers no seccomp";
  EXPECT_EQ(salida.informe, "ok " + std::to_string(EEXIST) + " " + std::to_string(EPERM) + " b=nuevo ocupado=de otro");
}

// There, when the old name cannot be let go, the new one goes while the old one still holds the file, and the
// caller hears why. An unlink sent again after its answer was lost (NFS) finds its work done and says ENOENT: the
// file then keeps the new name, its last one. Only the look's ENOENT says the old name is gone: a look that fails
// otherwise is never taken for it.
TEST(RenombrarSinReemplazar, TheNewNameGoesOnlyWhileTheOldOneStillHoldsTheFile) {
  struct Caso {
    const char* nombre;
    bool hecha; // the unlink did its work before its failure was answered
    int error;
    std::string esperado;
    int mirada = 0; // the look at the old name after the unlink fails so
  };
  const std::vector<Caso> casos = {
      {"the old name's removal refused", false, EPERM, std::to_string(EPERM) + " a=nuevo"},
      {"ENOENT while the old name is still there", false, ENOENT, std::to_string(ENOENT) + " a=nuevo"},
      {"removed, its answer lost", true, ENOENT, "ok b=nuevo"},
      {"refused, the look fails with EIO", false, EPERM, std::to_string(EPERM) + " a=nuevo", EIO},
      {"refused, the look fails with ESTALE", false, EPERM, std::to_string(EPERM) + " a=nuevo", ESTALE},
      {"removed, its answer lost, the look fails with EIO", true, ENOENT, std::to_string(EIO) + " b=nuevo", EIO},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::CarpetaTemporal dir;
    escribir(dir / "a", "nuevo");
    auto salida = prueba::en_hijo([&]() -> std::string {
      if (!prueba::negar_llamada(SYS_renameat2, EINVAL)) return "no seccomp";
      std::vector<prueba::Falla> fallas = {{SYS_unlink, c.error, c.hecha}};
      if (c.mirada) fallas.push_back({SYS_newfstatat, c.mirada});
      if (!prueba::fallar_las_proximas(std::move(fallas))) return "no seccomp";
      auto hecho = renombrar_sin_reemplazar(dir / "a", dir / "b");
      std::string r = hecho ? "ok" : std::to_string(hecho.error().codigo);
      for (const auto& n : nombres_en(dir.ruta())) r += " " + n + "=" + leer_archivo(dir / n).value_or("?");
      return r;
    });
    if (salida.informe == "no seccomp") GTEST_SKIP() << "the system offers no seccomp";
    EXPECT_EQ(salida.informe, c.esperado);
  }
}

// Both make a file of their own: a name already taken, or a link put there to send the write elsewhere,
// stays as it was; a file they could not complete does not stay.
TEST(ArchivoNuevo, WritesAndCopiesOnlyIntoAFileOfTheirOwn) {
  prueba::CarpetaTemporal dir;
  std::string grande(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i % 253);
  escribir(dir / "origen", grande);
  escribir(dir / "vacio", "");
  escribir(dir / "ocupado", "de otro");
  escribir(dir / "lejos", "apuntado");
  fs::create_symlink(dir / "lejos", dir / "enlace");
  using Hacer = std::function<Hecho(const fs::path&)>;
  const std::vector<std::pair<const char*, Hacer>> formas = {
      {"write", [&](const fs::path& d) { return escribir_nuevo(d, grande); }},
      {"copy", [&](const fs::path& d) { return copiar_nuevo(dir / "origen", d); }},
  };
  for (const auto& [nombre, hacer] : formas) {
    SCOPED_TRACE(nombre);
    ASSERT_TRUE(hacer(dir / "destino"));
    EXPECT_TRUE(leer_archivo(dir / "destino").value_or("") == grande);
    fs::remove(dir / "destino");
    EXPECT_EQ(hacer(dir / "ocupado").error().codigo, EEXIST);
    EXPECT_EQ(leer_archivo(dir / "ocupado").value_or(""), "de otro");
    EXPECT_EQ(hacer(dir / "enlace").error().codigo, EEXIST);
    EXPECT_EQ(leer_archivo(dir / "lejos").value_or(""), "apuntado");
    EXPECT_EQ(hacer(dir / "no-existe" / "destino").error().texto, texto_error_so(ENOENT));
  }
  ASSERT_TRUE(copiar_nuevo(dir / "vacio", dir / "copia-vacia"));
  EXPECT_EQ(leer_archivo(dir / "copia-vacia").value_or("x"), "");
  EXPECT_EQ(copiar_nuevo(dir / "no-existe", dir / "copia").error().codigo, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "copia"));
  EXPECT_TRUE(leer_archivo(dir / "origen").value_or("") == grande);

  // A copy the disk refuses to keep (its sync fails) is removed.
  auto salida = prueba::en_hijo([&]() -> std::string {
    if (!prueba::negar_llamada(SYS_fsync, EIO)) return "no seccomp";
    auto r = copiar_nuevo(dir / "origen", dir / "copia");
    return (r ? std::string("done") : r.error().texto) + (fs::exists(dir / "copia") ? " kept" : " removed");
  });
  if (salida.informe == "no seccomp") GTEST_SKIP() << "the system offers no seccomp";
  EXPECT_EQ(salida.informe, texto_error_so(EIO) + " removed");
}

TEST(LeerArchivo, ReadsAllOrGivesTheSystemsText) {
  prueba::CarpetaTemporal dir;
  std::string grande(200000, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i % 251);
  escribir(dir / "grande", grande);
  EXPECT_TRUE(leer_archivo(dir / "grande").value_or("") == grande);
  escribir(dir / "vacio", "");
  EXPECT_EQ(leer_archivo(dir / "vacio").value_or("x"), "");
  EXPECT_EQ(leer_archivo(dir / "no-existe").error().texto, texto_error_so(ENOENT));
  EXPECT_EQ(leer_archivo(dir.ruta()).error().texto, texto_error_so(EISDIR));
}

} // namespace
