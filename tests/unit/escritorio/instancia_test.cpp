#include "app_prueba.h"
#include "escritorio/autoarranque.h"
#include "escritorio/instancia.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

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
