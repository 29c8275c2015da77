/*
 * Checks how stored game files become installed ones, in three layers: the streaming zstd decoder,
 * the copy that hashes while it writes, and install_staged_file. Trozos is the source for the
 * first two, cutting data into small reads or failing at a chosen point, and leer_entero drains
 * the decoder. The installation tests put real files in a temporary folder and then look at what
 * is left on disk: the target, the staged file and the ".velquora-tmp" beside the target.
 */
#include "app_prueba.h"
#include "contenido_prueba.h"
#include "core/archivos.h"
#include "core/descriptor.h"
#include "juegos/desempaque.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vq;
namespace fs = std::filesystem;
using prueba::bytes_de;
using prueba::comprimible;
using prueba::sha_de;
using prueba::zstd_de;

namespace {

// Gives `datos` at most `trozo` bytes at a time, and after `fallar_tras` bytes the error instead.
struct Trozos {
  std::string datos;
  std::size_t trozo;
  // The default is larger than any real offset, so the source then never fails and ends by giving
  // 0 bytes.
  std::size_t fallar_tras = std::string::npos;
  Error error = {};
  std::size_t dado = 0;

  Resultado<std::size_t> dar(char* bloque, std::size_t capacidad) {
    // The limit is tested before a block is handed out, so a block may cross it by up to trozo - 1
    // bytes; the error comes on the call after that. With a limit of 0 the first call already
    // fails.
    if (dado >= fallar_tras) return std::unexpected(error);
    // Once everything is given the last term is 0, and that 0 is the end-of-input signal. n never
    // exceeds what remains, so the subtraction cannot wrap.
    auto n = std::min({capacidad, trozo, datos.size() - dado});
    std::copy_n(datos.data() + dado, n, bloque);
    dado += n;
    return n;
  }
};

// Reads the decoder to its end, `capacidad` bytes at a time.
Resultado<std::string> leer_entero(DecodificadorZstd& zstd, std::size_t capacidad) {
  std::string todo;
  std::string bloque(capacidad, '\0');
  for (;;) {
    auto n = zstd.leer(bloque.data(), capacidad);
    // What was decoded before the error is dropped, so a caller sees either the full text or the
    // error.
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return todo;
    todo.append(bloque, 0, *n);
  }
}

TEST(DecodificadorZstd, ReadsTheWholeStreamWhateverTheBlockSizes) {
  const std::string uno = comprimible(70000, 1), dos = bytes_de(9000, 2);
  // The explicit length of 11, eight header bytes plus "xyz", is needed because the header holds
  // zero bytes: built from a plain C string, the value would stop after five.
  const std::string salteable("\x50\x2a\x4d\x18\x03\x00\x00\x00xyz", 11);
  // Three frames back to back: the decoder has to pass over the first without output and go on to
  // the next frame when one ends, giving 79000 bytes in all.
  const std::string guardado = salteable + zstd_de(uno) + zstd_de(dos, 19);
  struct Caso {
    std::size_t trozo_entrada;
    std::size_t capacidad;
  };
  // The extremes are crossed: single bytes in with a large output block, the whole input on offer
  // with one byte out, and an output block of 1048576 bytes that is larger than all the content.
  const std::vector<Caso> casos = {{1, 1}, {1, 1 << 16}, {7, 13}, {guardado.size(), 1}, {guardado.size(), 1 << 20}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.trozo_entrada) + " in, " + std::to_string(c.capacidad) + " out");
    Trozos entrada{guardado, c.trozo_entrada};
    DecodificadorZstd zstd([&](std::span<char> b) { return entrada.dar(b.data(), b.size()); });
    ASSERT_TRUE(zstd.valido());
    auto leido = leer_entero(zstd, c.capacidad);
    ASSERT_TRUE(leido) << leido.error().texto;
    // Compared inside EXPECT_TRUE, so a mismatch does not print both 79000-byte strings.
    EXPECT_TRUE(*leido == uno + dos);
    // Asked again after its end, it stays at the end.
    char b[16];
    // An error becomes 99, which a 16-byte block could never yield, so it cannot pass for the end.
    EXPECT_EQ(zstd.leer(b, sizeof b).value_or(99), 0u);
  }
}

TEST(DecodificadorZstd, AStreamCutShortOrAFailingInputNeverEndsQuietly) {
  const std::string contenido = comprimible(50000, 3);
  const std::string guardado = zstd_de(contenido);
  // Class, text and code are all compared below, so the decoder has to hand an input error on
  // unchanged, without a prefix of its own.
  const Error roto{Clase::Sistema, texto_error_so(EIO), EIO};
  struct Caso {
    const char* nombre;
    std::string entrada;
    std::size_t fallar_tras;
    Error esperado;
  };
  // In the first four rows the input simply ends with 0 bytes, and the decoder itself must turn
  // that into an error, even when no byte came at all. In the last two the source reports the
  // error, which must not be replaced by "incomplete frame".
  const std::vector<Caso> casos = {
      {"nothing at all", "", std::string::npos, {Clase::General, "incomplete frame"}},
      {"one byte", guardado.substr(0, 1), std::string::npos, {Clase::General, "incomplete frame"}},
      {"cut in half", guardado.substr(0, guardado.size() / 2), std::string::npos, {Clase::General, "incomplete frame"}},
      {"one byte missing",
       guardado.substr(0, guardado.size() - 1),
       std::string::npos,
       {Clase::General, "incomplete frame"}},
      {"input fails midway", guardado, guardado.size() / 2, roto},
      {"input fails at once", guardado, 0, roto},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Trozos entrada{c.entrada, 1000, c.fallar_tras, roto};
    DecodificadorZstd zstd([&](std::span<char> b) { return entrada.dar(b.data(), b.size()); });
    auto leido = leer_entero(zstd, 4096);
    ASSERT_FALSE(leido);
    EXPECT_EQ(leido.error().clase, c.esperado.clase);
    EXPECT_EQ(leido.error().texto, c.esperado.texto);
    EXPECT_EQ(leido.error().codigo, c.esperado.codigo);
  }
}

// The copy hashes on the reading thread or on a second one; both give the same answer for every source,
// including ones larger than the second thread's four blocks together.
TEST(CopiarYResumir, BothWaysGiveTheSameCopyAndDigest) {
  prueba::CarpetaTemporal carpeta;
  // 6291459 bytes: the odd 3 leave a partly filled last block for any power-of-two block size
  // above one.
  const std::string grande = bytes_de((6 << 20) + 3, 4);
  struct Caso {
    const char* nombre;
    std::string contenido;
    std::size_t trozo;
    std::uint64_t size; // of the entry
    // Set when the source holds more than `size`. Falling short is not an excess: 5000 bytes for
    // an entry of 6000 give false, and the caller learns of it from the byte count.
    bool excedido;
  };
  const std::vector<Caso> casos = {
      {"empty", "", 1 << 20, 0, false},
      {"one byte", "x", 1 << 20, 1, false},
      {"small, short reads", bytes_de(5000, 5), 333, 5000, false},
      {"large, whole blocks", grande, 1 << 20, grande.size(), false},
      {"large, short reads", grande, 4093, grande.size(), false},
      {"one byte more than the entry", bytes_de(5000, 5), 1 << 20, 4999, true},
      {"far more than the entry", grande, 1 << 20, 1000, true},
      {"more than an empty entry", "x", 1 << 20, 0, true},
      {"less than the entry", bytes_de(5000, 5), 1 << 20, 6000, false},
  };
  for (bool en_paralelo : {false, true}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (en_paralelo ? ", second thread" : ", one thread"));
      const fs::path ruta = carpeta / "copia";
      // Each row reuses this path, so O_TRUNC matters: without it a short copy would keep the tail
      // of the longer one before it.
      Descriptor salida(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      ASSERT_TRUE(salida.valido());
      Trozos fuente{c.contenido, c.trozo};
      // The entry's digest is left empty and the copy must still succeed: it reports the digest it
      // computed and leaves the comparison to its caller.
      RemoteFile e{"a.bin", "", c.size, "", "raw", 0};
      auto r = copiar_y_resumir([&](char* b, std::size_t n) { return fuente.dar(b, n); }, salida.get(), e, en_paralelo);
      ASSERT_TRUE(r) << r.error().texto;
      ASSERT_TRUE(salida.cerrar());
      EXPECT_EQ(r->excedido, c.excedido);
      // After an excess only the upper bound is fixed: for an entry of 1000 bytes and a source of
      // 6291459, at most 1000 are counted. Digest and file content are not compared, since the
      // copy stopped early.
      if (c.excedido) {
        EXPECT_LE(r->bytes, c.size);
        continue;
      }
      EXPECT_EQ(r->bytes, c.contenido.size());
      EXPECT_EQ(r->sha, sha_de(c.contenido));
      EXPECT_TRUE(leer_archivo(ruta).value_or("<none>") == c.contenido);
    }
  }
}

TEST(CopiarYResumir, ASourceOrWriteFailureEndsTheCopyWithItsError) {
  prueba::CarpetaTemporal carpeta;
  const std::string grande = bytes_de(3 << 20, 6);
  // The file must exist beforehand because the next open has no O_CREAT. Opening it read-only
  // succeeds, and the failure comes from the first write, as EBADF.
  std::ofstream(carpeta / "solo-lectura") << "x";
  Descriptor solo_lectura(::open((carpeta / "solo-lectura").c_str(), O_RDONLY | O_CLOEXEC));
  Descriptor escribible(::open((carpeta / "copia").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(solo_lectura.valido() && escribible.valido());
  struct Caso {
    const char* nombre;
    std::size_t fallar_tras;
    // Borrowed from the two Descriptor objects above, which stay open through all six runs.
    int salida;
    Error esperado;
  };
  // The two sides can be told apart by their text: a source error gains a prefix with the entry's
  // path, while an output error keeps the bare system text and its errno.
  const std::vector<Caso> casos = {
      {"source fails at once", 0, escribible.get(), {Clase::General, "Error al descomprimir a.bin: roto"}},
      {"source fails midway", 2 << 20, escribible.get(), {Clase::General, "Error al descomprimir a.bin: roto"}},
      {"output refuses the bytes",
       std::string::npos,
       solo_lectura.get(),
       {Clase::Sistema, texto_error_so(EBADF), EBADF}},
  };
  for (bool en_paralelo : {false, true}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (en_paralelo ? ", second thread" : ", one thread"));
      // Built anew for each run because its read position only moves forward.
      Trozos fuente{grande, 1 << 16, c.fallar_tras, Error{Clase::General, "roto"}};
      RemoteFile e{"a.bin", "", grande.size(), sha_de(grande), "raw", 0};
      auto r = copiar_y_resumir([&](char* b, std::size_t n) { return fuente.dar(b, n); }, c.salida, e, en_paralelo);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().clase, c.esperado.clase);
      EXPECT_EQ(r.error().texto, c.esperado.texto);
      EXPECT_EQ(r.error().codigo, c.esperado.codigo);
    }
  }
}

// Neither folder exists at the start. unpack creates the one for the staged file, so creating the
// target's folder is left to install_staged_file or to the test.
class Preparado : public ::testing::Test {
protected:
  // Must stay the first member: staged and target are initialised from it, in order of
  // declaration.
  prueba::CarpetaTemporal carpeta;
  fs::path staged = carpeta / "tmp/abc.zst";
  fs::path target = carpeta / "juego/sub/archivo.pak";

  Hecho unpack(std::string_view guardado, RemoteFile e) {
    fs::create_directories(staged.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the install opens it.
    std::ofstream(staged, std::ios::binary) << guardado;
    return install_staged_file(staged, target, e);
  }
  // Size and digest describe the unpacked content, not the stored bytes, so a zstd entry is
  // checked after decompression.
  static RemoteFile entrada(std::string_view contenido, const char* compresion) {
    return RemoteFile{"sub/archivo.pak", "", contenido.size(), sha_de(contenido), compresion, 0};
  }
};

TEST_F(Preparado, UnpacksChecksAndCleansUp) {
  std::string grande = bytes_de(20 << 20, 5); // large enough to hash on a second thread
  std::string mitad1 = bytes_de(5000, 6), mitad2 = bytes_de(7000, 7);
  // The computed digest with its letters raised; the install has to accept it, so the comparison
  // ignores case.
  std::string mayus = sha_de("hola");
  for (auto& c : mayus) c = static_cast<char>(std::toupper(c));
  struct Caso {
    const char* nombre;
    std::string guardado;
    RemoteFile e;
    std::string error;    // empty: installed
    std::string esperado; // content of the target afterwards
    // Whether the staged file outlives the call. A decoding error leaves it in place, while
    // success and a size or digest mismatch remove it.
    bool queda_preparado;
  };
  // Size and digest must both agree: 5000 bytes with the right digest are refused for an entry of
  // 4999. An excess over the entry's size gives the same message as a wrong digest.
  std::vector<Caso> casos = {
      {"zstd", zstd_de(mitad1), entrada(mitad1, "zstd"), "", mitad1, false},
      {"large zstd", zstd_de(grande, 1), entrada(grande, "zstd"), "", grande, false},
      {"raw", mitad1, entrada(mitad1, "raw"), "", mitad1, false},
      {"upper-case digest", "hola", {"sub/archivo.pak", "", 4, mayus, "raw", 0}, "", "hola", false},
      {"empty raw", "", entrada("", "raw"), "", "", false},
      {"two frames", zstd_de(mitad1) + zstd_de(mitad2), entrada(mitad1 + mitad2, "zstd"), "", mitad1 + mitad2, false},
      {"skippable frame first", std::string("\x50\x2a\x4d\x18\x03\x00\x00\x00xyz", 11) + zstd_de(mitad1),
       entrada(mitad1, "zstd"), "", mitad1, false},
      {"other case of zstd copies raw", zstd_de(mitad1), entrada(mitad1, "ZSTD"),
       "El archivo sub/archivo.pak llegó dañado (SHA-256 no coincide). Reintentá la instalación.", "viejo", false},
      {"empty zstd", "", entrada(mitad1, "zstd"), "Error al descomprimir sub/archivo.pak: incomplete frame", "viejo",
       true},
      {"cut zstd", zstd_de(mitad1).substr(0, 100), entrada(mitad1, "zstd"),
       "Error al descomprimir sub/archivo.pak: incomplete frame", "viejo", true},
      {"garbage", "esto no es zstd", entrada(mitad1, "zstd"),
       "Error al descomprimir sub/archivo.pak: Unknown frame descriptor", "viejo", true},
      {"wrong size",
       mitad1,
       {"sub/archivo.pak", "", 4999, sha_de(mitad1), "raw", 0},
       "El archivo sub/archivo.pak llegó dañado (SHA-256 no coincide). Reintentá la instalación.",
       "viejo",
       false},
      {"more than the manifest says",
       zstd_de(grande, 1),
       {"sub/archivo.pak", "", 1000, sha_de(grande), "zstd", 0},
       "El archivo sub/archivo.pak llegó dañado (SHA-256 no coincide). Reintentá la instalación.",
       "viejo",
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::create_directories(target.parent_path());
    // Each row starts with an old file in place, so a failed row shows that the previous content
    // survives.
    std::ofstream(target) << "viejo";
    auto r = unpack(c.guardado, c.e);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().texto;
    } else {
      EXPECT_EQ(r ? "" : r.error().texto, c.error);
    }
    EXPECT_EQ(leer_archivo(target).value_or("<none>"), c.esperado);
    EXPECT_EQ(fs::exists(staged), c.queda_preparado);
    if (c.error.empty() || !c.queda_preparado) {
      EXPECT_FALSE(fs::exists(target.string() + ".velquora-tmp"));
    }
    // Clears what a decoding error left behind; removing a path that is already gone is no error.
    fs::remove(staged);
  }
}

TEST_F(Preparado, NeverWritesThroughALeftoverTemporary) {
  fs::create_directories(target.parent_path());
  std::ofstream(carpeta / "fuera") << "intacto";
  // Opening the temporary's name for writing in the ordinary way would follow this link and
  // overwrite "fuera". The install has to get rid of the link or refuse to follow it, and still
  // succeed.
  fs::create_symlink(carpeta / "fuera", target.string() + ".velquora-tmp");
  ASSERT_TRUE(unpack(zstd_de("nuevo"), entrada("nuevo", "zstd")));
  EXPECT_EQ(leer_archivo(carpeta / "fuera").value_or(""), "intacto");
  EXPECT_EQ(leer_archivo(target).value_or(""), "nuevo");
}

TEST_F(Preparado, MissingStagedFileGivesTheSystemText) {
  auto r = install_staged_file(carpeta / "no-existe.zst", target, entrada("x", "zstd"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No such file or directory (os error 2)");
  EXPECT_EQ(r.error().clase, Clase::Sistema);
  EXPECT_EQ(r.error().codigo, ENOENT);
  // The target's folder is there even though the install failed, so a failure is not free of side
  // effects.
  EXPECT_TRUE(fs::is_directory(target.parent_path()));
}

// A raw file cannot be renamed across file systems (EXDEV); it is copied into place instead.
TEST_F(Preparado, RawFileOnAnotherFileSystemIsCopiedIntoPlace) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char plantilla[] = "/dev/shm/velquora-XXXXXX";
  if (!::mkdtemp(plantilla)) GTEST_SKIP() << "no /dev/shm";
  fs::path otro = plantilla;
  struct stat alla {
  }, aca{};
  // Differing device numbers mean differing file systems; a failed stat also counts as not
  // distinct and skips the test.
  bool distinto =
      ::stat(otro.c_str(), &alla) == 0 && ::stat(carpeta.ruta().c_str(), &aca) == 0 && alla.st_dev != aca.st_dev;
  if (!distinto) {
    // GTEST_SKIP returns at once, so the folder has to be removed first.
    fs::remove_all(otro);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  auto lejano = otro / "abc.raw";
  std::ofstream(lejano, std::ios::binary) << "contenido";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "viejo";
  auto r = install_staged_file(lejano, target, entrada("contenido", "raw"));
  // EXPECT rather than ASSERT: this folder lies outside `carpeta`, and the function has to reach
  // the remove_all at its end even when the install fails.
  EXPECT_TRUE(r) << r.error().texto;
  EXPECT_EQ(leer_archivo(target).value_or("<none>"), "contenido");
  EXPECT_FALSE(fs::exists(lejano));
  EXPECT_FALSE(fs::exists(target.string() + ".velquora-tmp"));
  fs::remove_all(otro);
}

} // namespace
