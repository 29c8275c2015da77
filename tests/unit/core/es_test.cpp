#include "core/descriptor.h"
#include "core/es.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vq;
using namespace std::chrono_literals;

namespace {

std::string bytes_en_serie(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 251);
  return s;
}

// A pipe whose buffer holds one page, so large transfers go in many pieces.
Tubo tubo_pequeno() {
  auto t = crear_tubo();
  if (!t) throw std::runtime_error(t.error().texto);
  ::fcntl(t->escritura.get(), F_SETPIPE_SZ, 4096);
  return std::move(*t);
}

// Reads everything that comes, a little at a time, until the writer closes its end.
std::string leer_despacio(int fd) {
  std::string leido;
  char bloque[1000];
  for (ssize_t n; (n = ::read(fd, bloque, sizeof bloque)) > 0;) leido.append(bloque, static_cast<std::size_t>(n));
  return leido;
}

// Writes `datos` in pieces with a pause between them, then closes its end.
std::thread escritor_lento(Descriptor fd, std::string datos, std::size_t trozo) {
  return std::thread([fd = std::move(fd), datos = std::move(datos), trozo] {
    for (std::size_t i = 0; i < datos.size(); i += trozo) {
      std::string_view pieza = std::string_view(datos).substr(i, trozo);
      if (::write(fd.get(), pieza.data(), pieza.size()) != static_cast<ssize_t>(pieza.size())) return;
      std::this_thread::sleep_for(1ms);
    }
  });
}

// Signals without SA_RESTART: a blocked call that has moved nothing fails with EINTR, one that has
// moved some bytes returns a short count. Both must only make the helpers go on.
class ConSenales : public testing::Test {
protected:
  void SetUp() override {
    vistas = 0;
    struct sigaction accion {};
    accion.sa_handler = [](int) { vistas.fetch_add(1); };
    ::sigemptyset(&accion.sa_mask);
    accion.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &accion, &previa_), 0);
  }
  void TearDown() override { ::sigaction(SIGUSR1, &previa_, nullptr); }

  // Runs `f` on a thread of its own and keeps interrupting that thread until `f` returns.
  template <class F> auto bajo_senales(F f) {
    decltype(f()) resultado{};
    std::atomic<bool> listo{false};
    std::thread hilo([&] {
      resultado = f();
      listo = true;
    });
    while (!listo) {
      ::pthread_kill(hilo.native_handle(), SIGUSR1); // a finished thread that is not joined yet may still be named
      std::this_thread::sleep_for(100us);
    }
    hilo.join();
    return resultado;
  }

  static inline std::atomic<int> vistas{0};

private:
  struct sigaction previa_ {};
};

using EscribirTodo = ConSenales;
using EnviarTodo = ConSenales;
using LeerHasta = ConSenales;
using LeerTodo = ConSenales;

TEST_F(EscribirTodo, FinishesThroughSignalsAndShortWrites) {
  auto t = tubo_pequeno();
  const auto datos = bytes_en_serie(1 << 20);
  std::string leido;
  std::thread lector([&] { leido = leer_despacio(t.lectura.get()); });
  auto r = bajo_senales([&] { return escribir_todo(t.escritura.get(), datos); });
  (void)t.escritura.cerrar();
  lector.join();
  ASSERT_TRUE(r) << (r ? std::string() : r.error().texto);
  EXPECT_GT(vistas.load(), 0);
  EXPECT_EQ(leido.size(), datos.size());
  EXPECT_TRUE(leido == datos);
}

TEST_F(EscribirTodo, NothingToWriteMakesNoCall) {
  EXPECT_TRUE(escribir_todo(-1, ""));
  EXPECT_TRUE(enviar_todo(-1, ""));
}

TEST_F(EscribirTodo, ReportsTheSystemsText) {
  auto t = tubo_pequeno();
  auto r = escribir_todo(t.lectura.get(), "x"); // the read end cannot be written
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, texto_error_so(EBADF));
}

TEST_F(EnviarTodo, FinishesThroughSignalsAndSurvivesAPeerThatWent) {
  int par[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par), 0);
  Descriptor a(par[0]), b(par[1]);
  int pequeno = 4096;
  ::setsockopt(a.get(), SOL_SOCKET, SO_SNDBUF, &pequeno, sizeof pequeno);
  const auto datos = bytes_en_serie(512 * 1024);
  std::string leido;
  std::thread lector([&] {
    char bloque[700];
    while (leido.size() < datos.size()) {
      ssize_t n = ::recv(b.get(), bloque, sizeof bloque, 0);
      if (n <= 0) break;
      leido.append(bloque, static_cast<std::size_t>(n));
    }
  });
  auto r = bajo_senales([&] { return enviar_todo(a.get(), datos); });
  lector.join();
  ASSERT_TRUE(r) << (r ? std::string() : r.error().texto);
  EXPECT_TRUE(leido == datos);

  // The peer is gone: an error, not a SIGPIPE that ends the process.
  (void)b.cerrar();
  auto roto = enviar_todo(a.get(), "hola");
  ASSERT_FALSE(roto);
  EXPECT_EQ(roto.error().texto, texto_error_so(EPIPE));
}

TEST_F(LeerHasta, FillsTheBlockThroughSignalsAndShortReads) {
  auto t = tubo_pequeno();
  const auto datos = bytes_en_serie(10000);
  auto escritor = escritor_lento(std::move(t.escritura), datos, 333);
  std::string bloque(6000, '\0');
  auto n = bajo_senales([&] { return leer_hasta(t.lectura.get(), bloque); });
  ASSERT_TRUE(n) << (n ? std::string() : n.error().texto);
  EXPECT_GT(vistas.load(), 0);
  EXPECT_EQ(*n, 6000u); // full, although each read returned a piece
  EXPECT_EQ(bloque, datos.substr(0, 6000));
  // At the end it returns what there was, then nothing.
  n = leer_hasta(t.lectura.get(), bloque);
  ASSERT_TRUE(n) << (n ? std::string() : n.error().texto);
  EXPECT_EQ(*n, 4000u);
  EXPECT_EQ(bloque.substr(0, 4000), datos.substr(6000));
  n = leer_hasta(t.lectura.get(), bloque);
  ASSERT_TRUE(n) << (n ? std::string() : n.error().texto);
  EXPECT_EQ(*n, 0u);
  escritor.join();
}

TEST_F(LeerHasta, AnEmptyBlockReadsNothing) {
  auto n = leer_hasta(-1, std::span<char>());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST_F(LeerHasta, ReportsTheSystemsText) {
  auto t = tubo_pequeno();
  char b[4];
  auto n = leer_hasta(t.escritura.get(), b); // the write end cannot be read
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().texto, texto_error_so(EBADF));
}

// Reads at an offset: what lies there up to the block's size or the file's end, and the file's own
// position stays where it was.
TEST_F(LeerHasta, ReadsAtAnOffsetWithoutMovingTheFile) {
  char nombre[] = "/tmp/velquora-es-XXXXXX";
  Descriptor fd(::mkstemp(nombre));
  ASSERT_TRUE(fd.valido());
  ::unlink(nombre);
  const auto datos = bytes_en_serie(10000);
  ASSERT_TRUE(escribir_todo(fd.get(), datos));
  ASSERT_EQ(::lseek(fd.get(), 1234, SEEK_SET), 1234);
  struct Caso {
    std::uint64_t desde;
    std::size_t bloque;
    std::size_t leido;
  };
  std::vector<Caso> casos = {{0, 4000, 4000}, {9000, 4000, 1000}, {10000, 10, 0}, {20000, 10, 0}, {5, 0, 0}};
  for (const auto& c : casos) {
    std::string bloque(c.bloque, '\0');
    auto n = leer_hasta_en(fd.get(), bloque, c.desde);
    ASSERT_TRUE(n) << c.desde;
    EXPECT_EQ(*n, c.leido) << c.desde;
    EXPECT_EQ(bloque.substr(0, *n), datos.substr(std::min<std::size_t>(c.desde, datos.size()), c.leido)) << c.desde;
  }
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 1234);
  char b[4];
  auto t = tubo_pequeno();
  auto n = leer_hasta_en(t.lectura.get(), b, 0); // a pipe has no offsets
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().texto, texto_error_so(ESPIPE));
}

TEST_F(LeerTodo, ReadsToTheEndThroughSignalsAndShortReads) {
  // Around the helper's own block size too.
  for (std::size_t largo : {0, 1, 65535, 65536, 65537, 300000}) {
    auto t = tubo_pequeno();
    const auto datos = bytes_en_serie(largo);
    auto escritor = escritor_lento(std::move(t.escritura), datos, 50000);
    auto leido = bajo_senales([&] { return leer_todo(t.lectura.get()); });
    escritor.join();
    ASSERT_TRUE(leido) << (leido ? std::string() : leido.error().texto);
    EXPECT_EQ(leido->size(), largo);
    EXPECT_TRUE(*leido == datos) << largo;
  }
}

TEST_F(LeerTodo, ReportsTheSystemsText) {
  auto leido = leer_todo(-1);
  ASSERT_FALSE(leido);
  EXPECT_EQ(leido.error().texto, texto_error_so(EBADF));
}

} // namespace
