#include "app_prueba.h"
#include "archivos_prueba.h"
#include "escritorio/instancia.h"
#include "escritorio/relevo.h"
#include "llamada_prueba.h"
#include "tabla.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vq;

namespace {

// Whether another start in `carpeta` would find the lock free: it is taken for the probe and let go at once.
bool bloqueo_libre(const std::filesystem::path& carpeta) {
  auto otra = Instancia::tomar(carpeta);
  return otra && (*otra)->es_primera();
}

std::string libre_o_tomado(const std::filesystem::path& carpeta) { return bloqueo_libre(carpeta) ? "libre" : "tomado"; }

// A launcher at its end: its clip finishes in an end step, and everything that happens is written down in order.
// Its successor is a launcher of this process that keeps what it inherits, as a started program would.
struct EscenaRelevo {
  prueba::CarpetaTemporal dir;
  prueba::AppPrueba p{dir.ruta()};
  std::filesystem::path run = dir / "run";
  std::filesystem::path programa = dir / "velquora";
  std::filesystem::path parcial = dir / "juego" / "clip.mp4.parcial";
  std::unique_ptr<Instancia> instancia;
  std::vector<std::string> pasos;
  bool inicio_falla = false;
  std::vector<std::string> iniciado_con;
  std::unique_ptr<Instancia> sucesor;
  std::promise<SegundoInicio> al_sucesor;

  Relevo relevo{[this](const std::vector<std::string>& argumentos, const Instancia::Herencia& herencia) -> Hecho {
    iniciado_con = argumentos;
    // What the successor would meet: its start-up clean-up removes a work file nobody writes any more.
    pasos.push_back("iniciar " + libre_o_tomado(run) + (std::filesystem::exists(parcial) ? " con parcial" : ""));
    if (inicio_falla) return fallo("exec falló");
    // The descriptors as a started program has them: open in it under numbers the variable names.
    EXPECT_EQ(herencia.variable, std::string(kVariableRelevo) + "=" + std::to_string(herencia.descriptores.at(0)) +
                                     "," + std::to_string(herencia.descriptores.at(1)));
    const auto valor =
        std::to_string(::dup(herencia.descriptores.at(0))) + "," + std::to_string(::dup(herencia.descriptores.at(1)));
    ::setenv(kVariableRelevo, valor.c_str(), 1);
    sucesor = std::move(*Instancia::tomar(run));
    EXPECT_EQ(std::getenv(kVariableRelevo), nullptr) << "read once, never passed on to games";
    if (sucesor->es_primera()) {
      EXPECT_TRUE(sucesor->escuchar([this](SegundoInicio s, const Instancia::Tomar& tomar) {
        if (tomar()) al_sucesor.set_value(std::move(s));
      }));
    }
    return {};
  }};

  EscenaRelevo() {
    prueba::escribir(programa, "#!/bin/sh\n");
    std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
    instancia = std::move(*Instancia::tomar(run));
    prueba::escribir(parcial, "mdat");
    p.app.al_terminar([this] {
      pasos.push_back("terminar " + libre_o_tomado(run));
      std::filesystem::rename(parcial, dir / "juego" / "clip.mp4");
    });
  }

  int acabar() {
    return relevo.acabar(
        p.app, *instancia, [this] { pasos.push_back("soltar " + libre_o_tomado(run)); }, 0);
  }
};

TEST(Relevo, TheSuccessorStartsOnceTheClipsAreFinishedAndTheLockPassesToItNeverFree) {
  struct Caso {
    const char* nombre;
    bool falla;
    int codigo;
  };
  for (const auto& c : {Caso{"starts", false, 0}, Caso{"fails: this launcher keeps the lock to its end", true, 1}}) {
    SCOPED_TRACE(c.nombre);
    EscenaRelevo e;
    e.inicio_falla = c.falla;
    ASSERT_TRUE(e.instancia->es_primera());
    ASSERT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string(), "--minimizado"}, "ocupado"));
    EXPECT_EQ(e.p.anfitrion.codigo_salida, 0) << "the quit is asked for, nothing started yet";
    EXPECT_NE(e.p.anfitrion.motivo_salida.find(e.programa.string()), std::string::npos) << e.p.anfitrion.motivo_salida;
    EXPECT_TRUE(e.pasos.empty());

    EXPECT_EQ(e.acabar(), c.codigo);
    EXPECT_EQ(e.pasos, (std::vector<std::string>{"terminar tomado", "soltar tomado", "iniciar tomado"}));
    EXPECT_EQ(e.iniciado_con, (std::vector<std::string>{e.programa.string(), "--minimizado"}));
    EXPECT_TRUE(e.instancia->es_primera());
    EXPECT_FALSE(bloqueo_libre(e.run));
    // This process ends.
    e.instancia->liberar();
    EXPECT_EQ(bloqueo_libre(e.run), c.falla) << "a started successor holds the lock on its own";
    if (!c.falla) {
      ASSERT_TRUE(e.sucesor);
      EXPECT_TRUE(e.sucesor->es_primera());
    }
  }
}

// A start handed over as the launcher ends: the loop that would take it is over, or the end steps run. It is
// answered only by the successor, never "ok" by the launcher that drops it.
TEST(Relevo, AStartHandedOverAsTheLauncherEndsReachesTheSuccessor) {
  for (const bool en_los_pasos_finales : {false, true}) {
    SCOPED_TRACE(en_los_pasos_finales ? "during the end steps" : "queued to the loop that then ended");
    EscenaRelevo e;
    // The UI thread's queue: the loop is over, so nothing in it runs before the process ends.
    std::mutex mutex;
    std::vector<Instancia::Tomar> cola;
    std::promise<void> encolado;
    ASSERT_TRUE(e.instancia->escuchar([&](SegundoInicio, Instancia::Tomar tomar) {
      std::lock_guard b(mutex);
      cola.push_back(std::move(tomar));
      if (cola.size() == 1) encolado.set_value();
    }));
    const SegundoInicio pedido{{"/usr/bin/velquora", "--jugar", "juego-uno"}, "/home/x"};
    std::promise<std::pair<bool, bool>> entregado; // handed over; became the first launcher itself
    std::thread otro_inicio;
    std::promise<void> tomado;
    auto iniciar_otro = [&] {
      otro_inicio = std::thread([&] {
        auto otra = Instancia::tomar(e.run);
        tomado.set_value();
        auto r = (*otra)->entregar(pedido, std::chrono::seconds(20));
        entregado.set_value({r.has_value(), (*otra)->es_primera()});
      });
      // The successor's stand-in sets the handover's variable in this process: the newcomer, a process of its own
      // in life, must have read its environment before then.
      tomado.get_future().wait();
    };
    if (en_los_pasos_finales) e.p.app.al_terminar(iniciar_otro);
    else {
      iniciar_otro();
      encolado.get_future().wait();
    }
    ASSERT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string()}, "ocupado"));
    EXPECT_EQ(e.acabar(), 0);
    auto a_tiempo = e.al_sucesor.get_future();
    ASSERT_EQ(a_tiempo.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the start was lost";
    EXPECT_EQ(a_tiempo.get().argumentos, pedido.argumentos);
    otro_inicio.join();
    EXPECT_EQ(entregado.get_future().get(), std::make_pair(true, false));
    // Run late, the old launcher's queue takes nothing: the start is the successor's only.
    std::lock_guard b(mutex);
    for (auto& tomar : cola) EXPECT_FALSE(tomar());
  }
}

// A restart closes the launcher to new work in the same step as its check: work queued behind it in the same
// turn is refused, with a kind the page can tell, instead of starting and being cut by the exit.
TEST(Relevo, WorkQueuedBehindAGrantedRestartIsRefused) {
  EscenaRelevo e;
  TablaComandos tabla;
  std::atomic<int> corridas{0};
  tabla.agregar(ocupando(comando("probar_ui", Modo::Ui, [&] { return ++corridas; })));
  tabla.agregar(ocupando(comando("probar_tarea", Modo::Tarea, [&] { return ++corridas; })));
  tabla.agregar(ocupando(comando("probar_bloqueante", Modo::TareaBloqueante, [&] { return ++corridas; })));
  tabla.agregar(comando("probar_libre", Modo::Ui, [&] { return ++corridas; }));

  // Busy: the restart is refused and nothing is closed.
  {
    auto turno = e.p.app.ocupacion().tomar();
    ASSERT_FALSE(e.relevo.pedir(e.p.app, {e.programa.string()}, "ocupado"));
  }
  EXPECT_EQ(prueba::json_de(prueba::llamar_comando(tabla, e.p.app, "probar_ui")), 1);

  ASSERT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string()}, "ocupado"));
  struct Caso {
    const char* comando;
    std::optional<Clase> clase;
  };
  for (const auto& c : {Caso{"probar_ui", Clase::Cerrando}, Caso{"probar_tarea", Clase::Cerrando},
                        Caso{"probar_bloqueante", Clase::Cerrando}, Caso{"probar_libre", std::nullopt}}) {
    SCOPED_TRACE(c.comando);
    EXPECT_EQ(prueba::clase_de(prueba::llamar_comando(tabla, e.p.app, c.comando)), c.clase);
  }
  EXPECT_EQ(corridas, 2) << "only the work that occupies nothing ran";
  EXPECT_FALSE(e.p.app.ocupacion().ocupada());
  EXPECT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string()}, "ocupado")) << "asked twice, granted twice";

  // The launcher's own commands: every one that would occupy it, installs, extractions, exports and games
  // among them, is refused before its body runs.
  const auto propia = tabla_de_comandos();
  std::vector<std::string> rechazados;
  for (const auto& nombre : propia.nombres())
    if (propia.buscar(nombre)->ocupa &&
        prueba::clase_de(prueba::llamar_comando(propia, e.p.app, nombre)) == Clase::Cerrando)
      rechazados.push_back(nombre);
  for (const char* nombre : {"install_files", "extract_zip", "vertical_exportar", "launch_game", "download_file"})
    EXPECT_NE(std::find(rechazados.begin(), rechazados.end(), nombre), rechazados.end()) << nombre;
  std::size_t ocupan = 0;
  for (const auto& nombre : propia.nombres()) ocupan += propia.buscar(nombre)->ocupa;
  EXPECT_EQ(rechazados.size(), ocupan);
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
  EXPECT_FALSE(e.p.app.ocupacion().cerrada());
  EXPECT_TRUE(e.instancia->es_primera());

  // The busy work over, the same request goes through.
  ASSERT_TRUE(e.relevo.pedir(e.p.app, {e.programa.string()}, "ocupado"));
  EXPECT_TRUE(e.relevo.pedido());
}

TEST(Relevo, AQuitWithoutASuccessorStillFinishesBeforeLettingGo) {
  EscenaRelevo e;
  EXPECT_EQ(e.relevo.acabar(
                e.p.app, *e.instancia, [&] { e.pasos.push_back("soltar " + libre_o_tomado(e.run)); }, 7),
            7);
  EXPECT_EQ(e.pasos, (std::vector<std::string>{"terminar tomado", "soltar tomado"}));
  EXPECT_TRUE(bloqueo_libre(e.run));
}

} // namespace
