#include "core/aplicacion.h"
#include "core/resultado.h"

#include "app_prueba.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace vq {
namespace {

// A host with a UI thread of its own that runs queued work in order, like the toolkit's loop.
class HiloUi : public Anfitrion {
public:
  HiloUi() : hilo_([this] { correr(); }) {}
  ~HiloUi() override {
    en_ui([this] { fin_ = true; });
    hilo_.join();
  }
  void emitir(std::string_view, const Json&) override {}
  void en_ui(std::function<void()> trabajo) override {
    std::lock_guard b(mutex_);
    cola_.push_back(std::move(trabajo));
    cambio_.notify_one();
  }
  bool en_hilo_ui() const override { return std::this_thread::get_id() == hilo_.get_id(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}

  std::thread::id id() const { return hilo_.get_id(); }

private:
  void correr() {
    while (!fin_) {
      std::function<void()> t;
      {
        std::unique_lock b(mutex_);
        cambio_.wait(b, [&] { return !cola_.empty(); });
        t = std::move(cola_.front());
        cola_.pop_front();
      }
      t();
    }
  }

  std::mutex mutex_;
  std::condition_variable cambio_;
  std::deque<std::function<void()>> cola_;
  bool fin_ = false; // only touched on the UI thread
  std::thread hilo_;
};

class EsperarUi : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta_;
  prueba::AppPrueba base_{carpeta_.ruta()};
  HiloUi ui_;
  Aplicacion app_{prueba::configuracion_prueba(), base_.app.rutas(), ui_};
};

TEST_F(EsperarUi, UnTrabajoCorreEnElHiloUiYDevuelveLoQueDa) {
  std::thread::id donde;
  EXPECT_EQ(esperar_ui(app_,
                       [&] {
                         donde = std::this_thread::get_id();
                         return 42;
                       }),
            42);
  EXPECT_EQ(donde, ui_.id());

  bool hecho = false;
  esperar_ui(app_, [&] { hecho = true; });
  EXPECT_TRUE(hecho);

  auto r = esperar_ui(app_, []() -> Hecho { return fallo(Clase::Ausente, "no"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().clase, Clase::Ausente);
}

// A work that hands its outcome over later, as a desktop service answers on a later turn of the loop.
TEST_F(EsperarUi, UnAvisoTardioEsElQueSeEspera) {
  struct Caso {
    const char* nombre;
    int avisos; // how many times the work reports, each on its own later turn
    Clase primera;
  };
  const Caso casos[] = {
      {"once, later", 1, Clase::General},
      {"twice: the first counts, the second is dropped", 2, Clase::Espera},
      {"three times", 3, Clase::Ausente},
  };
  for (const auto& k : casos) {
    auto r = esperar_ui<Hecho>(app_, [this, &k](std::function<void(Hecho)> listo) {
      for (int i = 0; i < k.avisos; ++i)
        ui_.en_ui([listo, i, &k] { listo(fallo(i == 0 ? k.primera : Clase::General, std::to_string(i))); });
    });
    ASSERT_FALSE(r) << k.nombre;
    EXPECT_EQ(r.error().clase, k.primera) << k.nombre;
    EXPECT_EQ(r.error().texto, "0") << k.nombre;
  }
  // The extra reports ran on the UI thread after the waits ended, without harm.
  EXPECT_EQ(esperar_ui(app_, [] { return 7; }), 7);
}

TEST_F(EsperarUi, EnElHiloUiDetieneElProcesoEnVezDeEsperarseASiMismo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto en_el_hilo_ui = [this] {
    ui_.en_ui([this] { (void)esperar_ui(app_, [] { return 1; }); });
    std::this_thread::sleep_for(std::chrono::seconds(10)); // a hang, which the death test would report
  };
  EXPECT_DEATH(en_el_hilo_ui(), "UI thread");
}

} // namespace
} // namespace vq
