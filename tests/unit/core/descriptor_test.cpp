#include "core/descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vq;

namespace {

bool abierto(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int abrir_nulo() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(Descriptor, ClosesWhatItOwnsOnceWhenItGoes) {
  int fd = abrir_nulo();
  ASSERT_GE(fd, 0);
  {
    Descriptor d(fd);
    EXPECT_TRUE(d.valido());
    EXPECT_EQ(d.get(), fd);
    EXPECT_TRUE(abierto(fd));
  }
  EXPECT_FALSE(abierto(fd));
}

TEST(Descriptor, AFailedOpenOwnsNothing) {
  for (int numero : {-1, -2}) {
    Descriptor d(numero);
    EXPECT_FALSE(d.valido()) << numero;
    EXPECT_EQ(d.get(), -1) << numero;
    EXPECT_TRUE(d.cerrar()) << numero; // nothing to close is no failure
  }
  EXPECT_FALSE(Descriptor().valido());
  Descriptor fallido(::open("/no/existe", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(fallido.valido());
}

TEST(Descriptor, MovingHandsOwnershipOver) {
  int fd = abrir_nulo();
  Descriptor a(fd);
  Descriptor b(std::move(a));
  EXPECT_FALSE(a.valido()); // NOLINT(bugprone-use-after-move): the moved-from owner is empty by contract
  EXPECT_EQ(b.get(), fd);
  {
    Descriptor c = std::move(b);
    EXPECT_EQ(c.get(), fd);
    EXPECT_TRUE(abierto(fd));
  }
  EXPECT_FALSE(abierto(fd)); // closed once, by its last owner
}

TEST(Descriptor, MoveAssignmentClosesWhatWasOwnedBefore) {
  int viejo = abrir_nulo(), nuevo = abrir_nulo();
  Descriptor d(viejo);
  d = Descriptor(nuevo);
  EXPECT_FALSE(abierto(viejo));
  EXPECT_EQ(d.get(), nuevo);
  auto& mismo = d;
  d = std::move(mismo); // assigning to itself keeps it
  EXPECT_TRUE(abierto(nuevo));
  d = Descriptor();
  EXPECT_FALSE(abierto(nuevo));
  EXPECT_FALSE(d.valido());
}

TEST(Descriptor, SoltarGivesTheNumberAwayWithoutClosingIt) {
  int fd = abrir_nulo();
  {
    Descriptor d(fd);
    EXPECT_EQ(d.soltar(), fd);
    EXPECT_FALSE(d.valido());
    EXPECT_EQ(d.soltar(), -1);
  }
  EXPECT_TRUE(abierto(fd));
  Descriptor dueno(fd); // the test closes it through a new owner
}

TEST(Descriptor, CerrarClosesNowAndOnlyOnce) {
  int fd = abrir_nulo();
  Descriptor d(fd);
  EXPECT_TRUE(d.cerrar());
  EXPECT_FALSE(d.valido());
  EXPECT_FALSE(abierto(fd));
  // The number may be handed out again by now; a second close or the destructor must not touch it.
  int otro = abrir_nulo();
  EXPECT_TRUE(d.cerrar());
  EXPECT_TRUE(abierto(otro));
  Descriptor dueno(otro);
}

TEST(Descriptor, CerrarReportsTheSystemsError) {
  // A number nobody opened: close(2) fails with EBADF, and the owner forgets it all the same.
  int fd = abrir_nulo();
  ASSERT_EQ(::close(fd), 0);
  Descriptor d(fd);
  auto r = d.cerrar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, texto_error_so(EBADF));
  EXPECT_FALSE(d.valido());
}

TEST(Tubo, BothEndsAreOwnedAndCarryData) {
  int lectura = -1, escritura = -1;
  {
    auto t = crear_tubo();
    ASSERT_TRUE(t) << (t ? std::string() : t.error().texto);
    lectura = t->lectura.get();
    escritura = t->escritura.get();
    EXPECT_NE(::fcntl(lectura, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(escritura, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(::write(escritura, "ab", 2), 2);
    char b[2];
    ASSERT_EQ(::read(lectura, b, 2), 2);
    EXPECT_EQ(std::string(b, 2), "ab");
  }
  EXPECT_FALSE(abierto(lectura));
  EXPECT_FALSE(abierto(escritura));
}

TEST(Tubo, FlagsReachBothEnds) {
  auto t = crear_tubo(O_CLOEXEC | O_NONBLOCK);
  ASSERT_TRUE(t) << (t ? std::string() : t.error().texto);
  EXPECT_NE(::fcntl(t->lectura.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(t->escritura.get(), F_GETFL) & O_NONBLOCK, 0);
  char b;
  EXPECT_EQ(::read(t->lectura.get(), &b, 1), -1); // empty and non-blocking
}

} // namespace
