#include "medios/atajo.h"

#include "core/carpetas_juegos.h"
#include "core/hilos.h"
#include "medios/pantalla.h"

namespace vq {

namespace {

// The name the capture hotkey is held under in the shared shortcut service.
constexpr const char* kNombre = "captura";

// Every press gets its own thread: presses are neither merged nor limited.
void lanzar_captura_atajo(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto hilo = hilo_nuevo([&app, &ventanas] {
    auto item = guardar_captura(app, ventanas);
    if (item) emitir_capturas(app, "captura", item_a_json(*item));
    else emitir_capturas(app, "error", Json(item.error().texto));
  });
  if (hilo) hilo->detach();
  else emitir_capturas(app, "error", Json("No se pudo capturar: " + hilo.error().texto));
}

bool hay_juegos(Aplicacion& app) {
  auto* carpetas = app.estado<CarpetasJuegos>();
  return carpetas && carpetas->leer([](const CarpetasJuegos::Mapa& m) { return !m.empty(); });
}

// The capture side is kept ready while a game runs and let go once none does. Whether one runs is read
// when the work does, under one lock, so starts and ends queued in any order settle as the games stand.
void ajustar_reserva(Aplicacion& app, plataforma::Ventanas& ventanas) {
  (void)app.runtime().bloqueante([&app, &ventanas] {
    auto* c = app.estado<Capturas>();
    if (!c) return;
    std::lock_guard r(c->mutex_reserva);
    if (hay_juegos(app)) ventanas.preparar();
    else ventanas.soltar();
  });
}

} // namespace

Hecho registrar_atajo(Aplicacion& app, Capturas& c, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas) {
  std::string deseado;
  {
    std::lock_guard b(c.mutex_deseado);
    deseado = c.atajo_deseado;
  }
  // The service does its work on a thread of its own, so holding this lock across it waits for nobody
  // that could be waiting for us.
  std::lock_guard r(c.mutex_registrado);
  if (c.atajo_registrado == deseado) return {};
  if (c.atajo_registrado) {
    c.atajo_registrado.reset();
    (void)atajos.quitar(kNombre);
  }
  if (deseado.empty()) return {};
  auto hecho = atajos.registrar(kNombre, deseado, [&app, &ventanas] { lanzar_captura_atajo(app, ventanas); });
  if (!hecho) return fallo("No se pudo registrar " + deseado + ": " + hecho.error().texto);
  c.atajo_registrado = deseado;
  // A game runs from now on: the first press should find the capture side ready.
  ajustar_reserva(app, ventanas);
  return {};
}

void capturas_juego_iniciado(Aplicacion& app, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas) {
  if (auto* c = app.estado<Capturas>()) (void)registrar_atajo(app, *c, atajos, ventanas);
}

void capturas_juego_cerrado(Aplicacion& app, plataforma::Atajos& atajos, plataforma::Ventanas& ventanas) {
  auto* c = app.estado<Capturas>();
  if (!c) return;
  std::lock_guard r(c->mutex_registrado);
  if (c->atajo_registrado) {
    c->atajo_registrado.reset();
    (void)atajos.quitar(kNombre);
  }
  ajustar_reserva(app, ventanas);
}

void iniciar_atajo_capturas(Aplicacion& app, plataforma::Ventanas& ventanas) {
  auto* carpetas = app.estado<CarpetasJuegos>();
  auto* atajos = app.estado<plataforma::Atajos>();
  if (!carpetas || !atajos) return;
  carpetas->al_cambiar([&app, atajos, &ventanas](bool hay) {
    if (hay) capturas_juego_iniciado(app, *atajos, ventanas);
    else capturas_juego_cerrado(app, *atajos, ventanas);
  });
}

void registrar_atajo_capturas(TablaComandos& t, plataforma::Ventanas& ventanas) {
  t.agregar(comando("capturas_configurar", Modo::Tarea, claves("atajo", "buffer"),
                    [&ventanas](Aplicacion& app, Capturas& c, plataforma::Atajos& atajos, const std::string& atajo,
                                bool buffer) -> Hecho {
                      {
                        std::lock_guard b(c.mutex_deseado);
                        c.atajo_deseado = atajo;
                      }
                      c.buffer_habilitado = buffer;
                      if (!hay_juegos(app)) return {};
                      return registrar_atajo(app, c, atajos, ventanas);
                    }));
}

} // namespace vq
