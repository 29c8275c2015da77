#include "app_prueba.h"
#include "escritorio/autoarranque.h"
#include "escritorio/instancia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vq;

namespace {

TEST(Instancia, SecondStartHandsItsArgumentsToTheFirst) {
  prueba::CarpetaTemporal dir;
  auto primera = Instancia::tomar(dir / "run");
  ASSERT_TRUE(primera && (*primera)->es_primera());
  std::promise<SegundoInicio> recibido;
  ASSERT_TRUE((*primera)->escuchar([&](SegundoInicio s, const Instancia::Tomar& tomar) {
    if (tomar()) recibido.set_value(std::move(s));
  }));

  auto segunda = Instancia::tomar(dir / "run");
  ASSERT_TRUE(segunda);
  EXPECT_FALSE((*segunda)->es_primera());
  SegundoInicio enviado{{"/usr/bin/velquora", "--jugar", "mi-juego", "carpeta-\xff"}, "/home/x"};
  ASSERT_TRUE((*segunda)->entregar(enviado));
  auto s = recibido.get_future().get();
  // Bytes that are not UTF-8 arrive replaced, so they can never match a flag or a game slug.
  std::vector<std::string> esperado{"/usr/bin/velquora", "--jugar", "mi-juego", "carpeta-\xEF\xBF\xBD"};
  EXPECT_EQ(s.argumentos, esperado);
  EXPECT_EQ(s.carpeta, "/home/x");
  EXPECT_EQ(std::filesystem::status(dir / "run").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(Instancia, ReleasingLetsANewProcessBecomeFirst) {
  prueba::CarpetaTemporal dir;
  auto primera = Instancia::tomar(dir / "run");
  ASSERT_TRUE((*primera)->escuchar([](SegundoInicio, const Instancia::Tomar&) {}));
  (*primera)->liberar();
  auto nueva = Instancia::tomar(dir / "run");
  EXPECT_TRUE((*nueva)->es_primera());
}

TEST(Instancia, AHandOverNobodyAnswersWaitsForTheLock) {
  prueba::CarpetaTemporal dir;
  // Holds the lock but never listens: the hand-over fails loudly once its wait runs out.
  auto primera = Instancia::tomar(dir / "run");
  auto segunda = Instancia::tomar(dir / "run");
  EXPECT_FALSE((*segunda)->entregar({{"x"}, "/"}, std::chrono::milliseconds(300)));
  EXPECT_FALSE((*segunda)->es_primera());

  // Let go meanwhile (a quit with no successor): the waiting start is the first launcher now.
  auto entregado = std::async(std::launch::async, [&] { return (*segunda)->entregar({{"x"}, "/"}); });
  (*primera)->liberar();
  EXPECT_TRUE(entregado.get());
  EXPECT_TRUE((*segunda)->es_primera());
  EXPECT_FALSE((*Instancia::tomar(dir / "run"))->es_primera());
}

// Starts handed over while the loop that takes them does not run yet (a launcher still starting, a restart's
// successor): they wait their turn one after another, and one queued behind another is not given up on for the
// time it waited in the queue.
TEST(Instancia, StartsQueuedWhileTheLoopIsNotRunningYetAllArrive) {
  prueba::CarpetaTemporal dir;
  auto primera = Instancia::tomar(dir / "run");
  std::mutex mutex;
  std::vector<std::pair<SegundoInicio, Instancia::Tomar>> cola;
  ASSERT_TRUE((*primera)->escuchar([&](SegundoInicio s, Instancia::Tomar tomar) {
    std::lock_guard b(mutex);
    cola.emplace_back(std::move(s), std::move(tomar));
  }));
  std::vector<std::future<Hecho>> entregas;
  for (const char* juego : {"uno", "dos"})
    entregas.push_back(std::async(std::launch::async, [&, juego] {
      auto otra = Instancia::tomar(dir / "run");
      return (*otra)->entregar({{"velquora", "--jugar", juego}, "/"});
    }));
  // The loop starts running well after either start was sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  std::vector<std::string> tomados;
  while (entregas[0].wait_for(std::chrono::milliseconds(20)) != std::future_status::ready ||
         entregas[1].wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    std::lock_guard b(mutex);
    for (auto& [s, tomar] : cola)
      if (tomar()) tomados.push_back(s.argumentos.at(2));
    cola.clear();
  }
  for (auto& e : entregas) {
    auto r = e.get();
    EXPECT_TRUE(r) << (r ? "" : r.error().texto);
  }
  std::sort(tomados.begin(), tomados.end());
  EXPECT_EQ(tomados, (std::vector<std::string>{"dos", "uno"})) << "each start taken once";
}

// What a successor is told it inherits names descriptors by number: a number named twice, or one of the three
// standard ones as the process it replaces, is never closed under the launcher, which keeps its lock.
TEST(Instancia, AnInheritedLockNamedOddlyIsKeptAndNothingElseIsClosed) {
  prueba::CarpetaTemporal dir;
  (*Instancia::tomar(dir / "run"))->liberar(); // the folder and its lock file
  const int entrada = ::dup(STDIN_FILENO);
  ASSERT_GE(entrada, 0);
  for (const std::string anterior : {"lock", "0"}) {
    SCOPED_TRACE(anterior);
    // Locked by a parent that passed it on, as a restart does.
    const int lock = ::open((dir / "run" / "instancia.lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto valor = std::to_string(lock) + "," + (anterior == "lock" ? std::to_string(lock) : anterior);
    ::setenv(kVariableRelevo, valor.c_str(), 1);
    auto yo = Instancia::tomar(dir / "run");
    ASSERT_TRUE(yo && (*yo)->es_primera());
    (*yo)->esperar_al_anterior(std::chrono::milliseconds(50));
    EXPECT_FALSE((*Instancia::tomar(dir / "run"))->es_primera()) << "the lock was dropped";
    EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
    ::dup2(entrada, STDIN_FILENO);
    (*yo)->liberar();
  }
  ::close(entrada);
}

// What the variable names and this process does not adopt is closed; only a process descriptor is waited for.
TEST(Instancia, OnlyThisFoldersLockAndAProcessDescriptorAreKeptFromAPredecessor) {
  prueba::CarpetaTemporal dir;
  (*Instancia::tomar(dir / "run"))->liberar();
  (*Instancia::tomar(dir / "otra"))->liberar();
  enum class Anterior { Pidfd, Tubo, HijoQueTermina };
  struct Caso {
    const char* nombre;
    const char* carpeta_del_lock;
    Anterior anterior;
    bool adoptado;
  };
  const Caso casos[] = {
      {"another folder's lock, a pidfd", "otra", Anterior::Pidfd, false},
      {"another folder's lock, a pipe", "otra", Anterior::Tubo, false},
      {"this folder's lock, a pipe", "run", Anterior::Tubo, true},
      {"this folder's lock, a process that ends after 200 ms", "run", Anterior::HijoQueTermina, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const int lock = ::open((dir / c.carpeta_del_lock / "instancia.lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int tubo[2] = {-1, -1};
    pid_t hijo = -1;
    int anterior = -1;
    if (c.anterior == Anterior::Tubo) {
      ASSERT_EQ(::pipe(tubo), 0);
      anterior = tubo[0];
    } else {
      if (c.anterior == Anterior::HijoQueTermina) {
        hijo = ::fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
          ::usleep(200'000);
          ::_exit(0);
        }
      }
      anterior = static_cast<int>(::syscall(SYS_pidfd_open, hijo > 0 ? hijo : ::getpid(), 0));
      ASSERT_GE(anterior, 0);
    }
    const auto valor = std::to_string(lock) + "," + std::to_string(anterior);
    ::setenv(kVariableRelevo, valor.c_str(), 1);
    auto yo = Instancia::tomar(dir / "run");
    ASSERT_TRUE(yo && (*yo)->es_primera());
    // This folder's own lock took the lowest number free, the other lock's: the other descriptor is looked at first.
    if (c.anterior == Anterior::Tubo) {
      // Its reading end closed: the wait has nothing to wait on.
      pollfd p{tubo[1], POLLOUT, 0};
      EXPECT_EQ(::poll(&p, 1, 0), 1);
      EXPECT_TRUE(p.revents & POLLERR) << "the pipe was kept as the predecessor";
      ::close(tubo[1]);
    } else if (!c.adoptado) {
      EXPECT_EQ(::fcntl(anterior, F_GETFD), -1) << "a descriptor not waited for stayed open";
    }
    if (!c.adoptado) {
      EXPECT_TRUE((*Instancia::tomar(dir / "otra"))->es_primera()) << "another folder's lock stayed open and held";
    }
    (*yo)->esperar_al_anterior(std::chrono::seconds(30));
    if (hijo > 0) {
      EXPECT_EQ(::waitpid(hijo, nullptr, WNOHANG), hijo) << "the wait ended before the predecessor did";
      EXPECT_EQ(::fcntl(anterior, F_GETFD), -1) << "the predecessor's descriptor stayed open once waited for";
    }
    (*yo)->liberar();
  }
}

TEST(Instancia, MalformedMessagesAreRefused) {
  for (const char* m : {"", "{}", "[]", R"({"argumentos":"x","carpeta":"/"})", R"({"argumentos":[1],"carpeta":"/"})",
                        R"({"argumentos":[]})"})
    EXPECT_FALSE(leer_segundo_inicio(m)) << m;
}

TEST(Instancia, AFolderThatCannotHoldItsSocketIsRefused) {
  prueba::CarpetaTemporal dir;
  EXPECT_EQ(Instancia::tomar("").error().texto, "unknown path");
  // A socket path cut to fit would name another file.
  auto larga = dir / std::string(120, 'x');
  auto r = Instancia::tomar(larga);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("demasiado larga"), std::string::npos) << r.error().texto;
  EXPECT_FALSE(std::filesystem::exists(larga)) << "nothing is made for a refused folder";
}

TEST(Autoarranque, EntryStartsMinimisedAndQuotesThePath) {
  prueba::CarpetaTemporal dir;
  Autoarranque a{dir / "autostart/com.velquoragames.launcher.desktop", "/opt/Velquora Games/velquora$1%",
                 "Velquora Games"};
  EXPECT_FALSE(a.activo());
  ASSERT_TRUE(a.activar());
  EXPECT_TRUE(a.activo());
  EXPECT_NE(a.entrada().find("Exec=\"/opt/Velquora Games/velquora\\\\$1%%\" --minimizado\n"), std::string::npos)
      << a.entrada();
  ASSERT_TRUE(a.desactivar());
  EXPECT_FALSE(a.activo());

  // No autostart folder known: nothing is written in the working folder.
  Autoarranque sin_carpeta{"com.velquoragames.launcher.desktop", "/opt/velquora", "Velquora Games"};
  EXPECT_EQ(sin_carpeta.activar().error().texto, "unknown path");
  EXPECT_FALSE(std::filesystem::exists("com.velquoragames.launcher.desktop"));
}

// A packaged launcher lives in <prefix>/lib/<name>/ and is started through <prefix>/bin/<name>: the entry names
// that link, never the folder behind it, so an update that moves the program keeps the entry working.
TEST(Autoarranque, StartsThePackagesProgramOnThePathOnlyWhenItLeadsHere) {
  prueba::CarpetaTemporal dir;
  namespace fs = std::filesystem;
  struct Caso {
    const char* nombre;
    fs::path ejecutable;
    fs::path enlace;    // made in <prefix>/bin when not empty
    fs::path destino;   // what the link names
    bool copia = false; // a file in its place instead of a link
    bool por_enlace;    // the entry starts the link
  };
  const fs::path lib = "lib/velquora-launcher/velquora";
  const std::vector<Caso> casos{
      {"installed by the package", "paquete/usr" / lib, "paquete/usr/bin/velquora-launcher",
       "../lib/velquora-launcher/velquora", false, true},
      {"a link with the full path", "absoluta/usr" / lib, "absoluta/usr/bin/velquora-launcher",
       dir / "absoluta/usr" / lib, false, true},
      {"run from a checkout", "checkout/build/velquora", "checkout/bin/build", "../build/velquora", false, false},
      {"no link on the path", "sin_enlace/usr" / lib, "", "", false, false},
      {"a copy, not a link", "copia/usr" / lib, "copia/usr/bin/velquora-launcher", "", true, false},
      {"a namesake leading elsewhere", "ajeno/usr" / lib, "ajeno/usr/bin/velquora-launcher",
       "../lib/velquora-launcher/otro", false, false},
      {"a link that leads nowhere", "roto/usr" / lib, "roto/usr/bin/velquora-launcher", "../lib/no-existe/velquora",
       false, false},
  };
  for (const auto& c : casos) {
    const auto ejecutable = dir / c.ejecutable;
    fs::create_directories(ejecutable.parent_path());
    std::ofstream(ejecutable) << "x";
    std::ofstream(ejecutable.parent_path() / "otro") << "x";
    if (!c.enlace.empty()) {
      fs::create_directories((dir / c.enlace).parent_path());
      if (c.copia) fs::copy_file(ejecutable, dir / c.enlace);
      else fs::create_symlink(c.destino, dir / c.enlace);
    }
    const auto esperado = c.por_enlace ? dir / c.enlace : ejecutable;
    EXPECT_EQ(programa_en_path(ejecutable), esperado) << c.nombre;
    const auto entrada = autoarranque_propio(dir / "autostart.desktop", "Velquora Games", ejecutable.string(),
                                             [](const char*) { return std::optional<std::string>(); });
    EXPECT_EQ(entrada.programa, esperado.string()) << c.nombre;
  }
}

} // namespace
