#include "contenido_prueba.h"
#include "fallos_sistema.h"
#include "juegos/planificador.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace vq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using prueba::sha_de;

namespace {

// Stands for installing one file: each call is held until the test lets its entry go.
class Puertas {
public:
  Resultado<DownloadOutcome> pasar(std::size_t i, Resultado<DownloadOutcome> respuesta) {
    std::unique_lock b(mutex_);
    dentro_.insert(i);
    maximo_ = std::max(maximo_, dentro_.size());
    cambio_.notify_all();
    cambio_.wait(b, [&] { return abiertas_.contains(i); });
    dentro_.erase(i);
    cambio_.notify_all();
    return respuesta;
  }
  void abrir(std::size_t i) {
    std::lock_guard b(mutex_);
    abiertas_.insert(i);
    cambio_.notify_all();
  }
  // Waits until exactly these entries are inside, then a moment more to see that no other one comes in.
  std::set<std::size_t> dentro_estable(const std::set<std::size_t>& esperado) {
    std::unique_lock b(mutex_);
    cambio_.wait_for(b, 10s, [&] { return dentro_ == esperado; });
    b.unlock();
    std::this_thread::sleep_for(100ms);
    b.lock();
    return dentro_;
  }
  std::size_t maximo() {
    std::lock_guard b(mutex_);
    return maximo_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::set<std::size_t> dentro_, abiertas_;
  std::size_t maximo_ = 0;
};

struct Lista {
  std::vector<RemoteFile> entradas;
  std::vector<Pendiente> pendientes;
  // Each entry: its content (naming its staged file) and its target.
  Lista(const std::vector<std::pair<std::string, std::string>>& de) {
    entradas.reserve(de.size());
    for (const auto& [contenido, destino] : de) {
      entradas.push_back({destino, "", contenido.size(), sha_de(contenido), "raw", 0});
      pendientes.push_back({&entradas.back(), fs::path("/juego") / destino});
    }
  }
  std::size_t indice(const Pendiente& p) const { return static_cast<std::size_t>(p.entrada - entradas.data()); }
};

// With one place freed at a time, the next file to start is always the first one not started.
TEST(Planificador, AtMostFourAtOnceTakenInListOrder) {
  std::vector<std::pair<std::string, std::string>> de;
  for (int i = 0; i < 9; ++i) de.push_back({std::to_string(i), "f" + std::to_string(i)});
  Lista lista(de);
  Puertas puertas;
  auto corrida = std::async(std::launch::async, [&] {
    return correr_archivos(lista.pendientes, [&](const Pendiente& p) {
      return puertas.pasar(lista.indice(p), DownloadOutcome::Completed);
    });
  });
  EXPECT_EQ(puertas.dentro_estable({0, 1, 2, 3}), (std::set<std::size_t>{0, 1, 2, 3}));
  // Freed out of order; each time the lowest entry waiting comes in.
  const std::vector<std::pair<std::size_t, std::size_t>> pasos = {{2, 4}, {0, 5}, {5, 6}, {3, 7}, {1, 8}};
  std::set<std::size_t> esperado = {0, 1, 2, 3};
  for (auto [sale, entra] : pasos) {
    puertas.abrir(sale);
    esperado.erase(sale);
    esperado.insert(entra);
    EXPECT_EQ(puertas.dentro_estable(esperado), esperado) << "after " << sale << " ended";
  }
  for (std::size_t i = 0; i < 9; ++i) puertas.abrir(i);
  auto r = corrida.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 9u);
  EXPECT_EQ(puertas.maximo(), 4u);
}

// Files that would share a staged file (same content) or a target never run together; the later waits.
TEST(Planificador, FilesSharingAStagedFileOrATargetNeverRunTogether) {
  struct Caso {
    const char* nombre;
    std::vector<std::pair<std::string, std::string>> lista;
    std::set<std::size_t> primeros; // running before anything ends
  };
  const std::vector<Caso> casos = {
      {"same content", {{"x", "a"}, {"x", "b"}, {"y", "c"}}, {0, 2}},
      {"same target", {{"x", "a"}, {"y", "a"}, {"z", "c"}}, {0, 2}},
      {"both, one after another", {{"x", "a"}, {"x", "b"}, {"y", "b"}, {"z", "d"}}, {0, 2, 3}},
      {"all distinct", {{"x", "a"}, {"y", "b"}, {"z", "c"}}, {0, 1, 2}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Lista lista(c.lista);
    Puertas puertas;
    std::mutex m;
    std::vector<std::size_t> dentro;
    bool juntos = false;
    auto corrida = std::async(std::launch::async, [&] {
      return correr_archivos(lista.pendientes, [&](const Pendiente& p) {
        auto i = lista.indice(p);
        {
          std::lock_guard b(m);
          for (auto j : dentro)
            juntos = juntos || nombre_preparado(lista.entradas[j]) == nombre_preparado(*p.entrada) ||
                     lista.pendientes[j].destino == p.destino;
          dentro.push_back(i);
        }
        auto r = puertas.pasar(i, DownloadOutcome::Completed);
        std::lock_guard b(m);
        std::erase(dentro, i);
        return r;
      });
    });
    EXPECT_EQ(puertas.dentro_estable(c.primeros), c.primeros);
    // Let them go one by one, in list order, so every waiting file gets its turn.
    for (std::size_t i = 0; i < c.lista.size(); ++i) puertas.abrir(i);
    auto r = corrida.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), c.lista.size());
    EXPECT_FALSE(juntos);
  }
}

// Every file runs whatever the others answer, and every answer comes back, errors among them.
TEST(Planificador, EveryFileRunsAndEveryAnswerComesBack) {
  std::vector<std::pair<std::string, std::string>> de;
  for (int i = 0; i < 12; ++i) de.push_back({std::to_string(i), "f" + std::to_string(i)});
  Lista lista(de);
  auto r = correr_archivos(lista.pendientes, [&](const Pendiente& p) -> Resultado<DownloadOutcome> {
    auto i = lista.indice(p);
    if (i % 3 == 0) return fallo(Clase::Http, "f" + std::to_string(i), 404);
    return i % 3 == 1 ? DownloadOutcome::Completed : DownloadOutcome::Paused;
  });
  ASSERT_TRUE(r);
  std::map<std::string, int> vistas;
  for (const auto& x : *r) ++vistas[x ? texto_resultado(*x) : x.error().texto];
  EXPECT_EQ(vistas,
            (std::map<std::string, int>{{"completed", 4}, {"paused", 4}, {"f0", 1}, {"f3", 1}, {"f6", 1}, {"f9", 1}}));

  auto vacia = correr_archivos({}, [](const Pendiente&) -> Resultado<DownloadOutcome> { return fallo("called"); });
  ASSERT_TRUE(vacia);
  EXPECT_TRUE(vacia->empty());
}

// The system refuses one of the workers: the call ends with that error and no file was started.
TEST(Planificador, AWorkerTheSystemRefusesStartsNothing) {
  for (int permitidos : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(permitidos) + " threads allowed");
    auto salida = prueba::en_hijo([&]() -> std::string {
      Lista lista({{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}});
      std::atomic<int> llamadas{0};
      if (!prueba::negar_hilos_tras(permitidos)) return "no seccomp";
      auto r = correr_archivos(lista.pendientes, [&](const Pendiente&) -> Resultado<DownloadOutcome> {
        ++llamadas;
        return DownloadOutcome::Completed;
      });
      return (r ? std::string("answered") : r.error().texto) + ", " + std::to_string(llamadas.load()) + " started";
    });
    if (salida.termino_bien && salida.informe == "no seccomp") GTEST_SKIP() << "no seccomp listener here";
    EXPECT_TRUE(salida.termino_bien);
    EXPECT_EQ(salida.informe, "Resource temporarily unavailable (os error 11), 0 started");
  }
}

} // namespace
