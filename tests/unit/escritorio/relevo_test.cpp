#include "app_prueba.h"
#include "archivos_prueba.h"
#include "escritorio/instancia.h"
#include "escritorio/relevo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vq;

namespace {

// Whether another start in `carpeta` would find the lock free: it is taken for the probe and let go at once.
bool bloqueo_libre(const std::filesystem::path& carpeta) {
  auto otra = Instancia::tomar(carpeta);
  return otra && (*otra)->es_primera();
}

// A launcher at its end: its clip finishes in an end step, and everything that happens is written down in order.
struct EscenaRelevo {
  prueba::CarpetaTemporal dir;
  prueba::AppPrueba p{dir.ruta()};
  std::filesystem::path run = dir / "run";
  std::filesystem::path programa = dir / "velquora";
  std::filesystem::path parcial = dir / "juego" / "clip.mp4.parcial";
  std::unique_ptr<Instancia> instancia;
  std::vector<std::string> pasos;
  bool inicio_falla = false;
  bool otro_toma_el_bloqueo = false;
  std::unique_ptr<Instancia> otro;
  std::vector<std::string> iniciado_con;

  Relevo relevo{[this](const std::vector<std::string>& argumentos) -> Hecho {
    iniciado_con = argumentos;
    // What the successor would meet: its start-up clean-up removes a work file nobody writes any more.
    pasos.push_back(std::string("iniciar") + (bloqueo_libre(run) ? " libre" : " tomado") +
                    (std::filesystem::exists(parcial) ? " con parcial" : ""));
    if (otro_toma_el_bloqueo) otro = std::move(*Instancia::tomar(run));
    if (inicio_falla) return fallo("exec falló");
    return {};
  }};

  EscenaRelevo() {
    prueba::escribir(programa, "#!/bin/sh\n");
    std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
    instancia = std::move(*Instancia::tomar(run));
    prueba::escribir(parcial, "mdat");
    p.app.al_terminar([this] {
      pasos.push_back(std::string("terminar") + (bloqueo_libre(run) ? " libre" : " tomado"));
      std::filesystem::rename(parcial, dir / "juego" / "clip.mp4");
    });
  }

  int acabar() {
    return relevo.acabar(
        p.app, *instancia, [this] { pasos.push_back("soltar"); }, 0);
  }
};

TEST(Relevo, TheSuccessorStartsOnlyOnceTheClipsAreFinishedAndTheLockLetGo) {
  struct Caso {
    const char* nombre;
    bool falla;
    bool otro_toma;
    int codigo;
    // Whether this launcher holds the lock at its very end (it then ends, and the system lets go of it).
    bool bloqueo_propio;
  };
  for (const auto& c : {
           Caso{"starts", false, false, 0, false},
           Caso{"fails: the lock comes back", true, false, 1, true},
           Caso{"fails after another start took the lock: that one keeps it", true, true, 1, false},
       }) {
    SCOPED_TRACE(c.nombre);
    EscenaRelevo e;
    e.inicio_falla = c.falla;
    e.otro_toma_el_bloqueo = c.otro_toma;
    ASSERT_TRUE(e.instancia->es_primera());
    ASSERT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string(), "--minimizado"}, "ocupado"));
    EXPECT_EQ(e.p.anfitrion.codigo_salida, 0) << "the quit is asked for, nothing started yet";
    EXPECT_NE(e.p.anfitrion.motivo_salida.find(e.programa.string()), std::string::npos) << e.p.anfitrion.motivo_salida;
    EXPECT_TRUE(e.pasos.empty());

    EXPECT_EQ(e.acabar(), c.codigo);
    EXPECT_EQ(e.pasos, (std::vector<std::string>{"terminar tomado", "soltar", "iniciar libre"}));
    EXPECT_EQ(e.iniciado_con, (std::vector<std::string>{e.programa.string(), "--minimizado"}));
    EXPECT_EQ(e.instancia->es_primera(), c.bloqueo_propio);
    if (!c.otro_toma) {
      EXPECT_EQ(bloqueo_libre(e.run), !c.bloqueo_propio);
    }
  }
}

TEST(Relevo, ARefusedRequestLeavesTheLauncherRunningWithItsLock) {
  EscenaRelevo e;
  auto no_ejecutable = e.dir / "no-ejecutable";
  prueba::escribir(no_ejecutable, "#!/bin/sh\n");
  std::filesystem::permissions(no_ejecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    auto turno = e.p.app.ocupacion().tomar();
    auto r = e.relevo.pedir(e.p.app, {e.programa.string()}, "hay trabajo en curso");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto, "hay trabajo en curso");
  }
  for (const auto& argumentos : {std::vector<std::string>{}, std::vector<std::string>{(e.dir / "no-esta").string()},
                                 std::vector<std::string>{no_ejecutable.string()}}) {
    auto r = e.relevo.pedir(e.p.app, argumentos, "ocupado");
    ASSERT_FALSE(r);
    if (!argumentos.empty()) {
      EXPECT_NE(r.error().texto.find(argumentos.front()), std::string::npos) << r.error().texto;
    }
  }
  EXPECT_EQ(e.p.anfitrion.codigo_salida, -1) << "nobody asked the launcher to quit";
  EXPECT_FALSE(e.relevo.pedido());
  EXPECT_TRUE(e.instancia->es_primera());

  // The busy work over, the same request goes through.
  ASSERT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string()}, "ocupado"));
  EXPECT_TRUE(e.relevo.pedido());
}

TEST(Relevo, AQuitWithoutASuccessorStillFinishesBeforeLettingGo) {
  EscenaRelevo e;
  EXPECT_EQ(e.relevo.acabar(
                e.p.app, *e.instancia, [&] { e.pasos.push_back("soltar"); }, 7),
            7);
  EXPECT_EQ(e.pasos, (std::vector<std::string>{"terminar tomado", "soltar"}));
  EXPECT_TRUE(bloqueo_libre(e.run));
}

} // namespace
