/*
 * Toggles the one overlay window and keeps the global shortcut in step with the running games. A
 * press arrives on the shortcut service's thread, is posted to the UI thread and there opens or
 * closes the window. Opening tells the page which game started last; closing can hand the keyboard
 * back to the window noted at opening. The commands in the games file drive the same functions
 * when a game starts or ends or the settings change.
 */
#include "overlay/ventana.h"

#include "core/reloj.h"

#include <algorithm>

namespace vq {

namespace {

constexpr const char* kNombreAtajo = "overlay";

// Takes `mutex_juegos`, so no caller may hold it. Callers here hold `mutex_registrado`, which
// fixes the order: that one first, then the games.
bool debe_tener_atajo(Overlay& o) { return o.habilitado.load() && o.cuantos_juegos() > 0; }

// Under the lock of `atajo_registrado`.
void soltar_registrado(Overlay& o) {
  if (!o.atajo_registrado) return;
  o.atajo_registrado.reset();
  (void)o.atajos().quitar(kNombreAtajo);
}

} // namespace

Json a_json(const JuegoOverlay& j) { return Json{{"gameId", j.gameId}, {"titulo", j.titulo}, {"inicio", j.inicio}}; }

// An empty clock is replaced here, so `ahora` can be called unchecked; an empty `despues` stays
// empty and its user must test it.
Overlay::Overlay(std::shared_ptr<ServiciosOverlay> ventana, plataforma::Pantallas& pantallas,
                 plataforma::Atajos& atajos, Despues despues, Reloj reloj)
    : ventana_(std::move(ventana)), pantallas_(pantallas), atajos_(atajos), despues_(std::move(despues)),
      reloj_(reloj ? std::move(reloj) : Reloj(ahora_ms)) {}

std::size_t Overlay::cuantos_juegos() {
  std::lock_guard b(mutex_juegos);
  return juegos.size();
}

Hecho ventana_overlay(Overlay& o) {
  if (o.ventana().existe()) return {};
  VQ_TRY(o.ventana().crear());
  (void)o.ventana().atravesable(true);
  // Sized now for the monitor in front, the first opening need not resize the page (a slow first frame).
  ajustar_a_monitor(o, o.pantallas().activa());
  return {};
}

void ajustar_a_monitor(Overlay& o, plataforma::IdVentana referencia) {
  auto zona = o.pantallas().monitor_de(referencia);
  if (!zona) zona = o.ventana().monitor_principal();
  if (zona) (void)o.ventana().colocar(*zona);
}

bool pantalla_exclusiva(Overlay& o) { return o.atajos().teclado_ajeno(); }

void alternar_overlay(Aplicacion& app, Overlay& o) {
  // Ahead of the other checks, so an open overlay can be closed even with no game left.
  if (o.abierto.load()) return cerrar_overlay(app, o, true);
  if (o.cuantos_juegos() == 0) return;
  if (!o.habilitado.load()) return;
  if (pantalla_exclusiva(o)) {
    app.emitir("overlay-pantalla-exclusiva", Json(nullptr));
    return;
  }
  // Noted before our window takes the focus: afterwards the active window would be the overlay
  // itself.
  o.ventana_juego = o.pantallas().activa();
  if (!ventana_overlay(o)) return;
  ajustar_a_monitor(o, o.ventana_juego.load());
  o.abierto = true;
  // A pending notice timer that took 5 finds 6 here and leaves the window alone.
  o.generacion.fetch_add(1);
  (void)o.ventana().atravesable(false);
  (void)o.ventana().mostrar(true);
  std::optional<JuegoOverlay> ultimo;
  {
    std::lock_guard b(o.mutex_juegos);
    // Starts at 1000 and 2000 give the second game; on equal times the first in `gameId` order
    // wins.
    auto it = std::max_element(o.juegos.begin(), o.juegos.end(),
                               [](const auto& a, const auto& b) { return a.second.inicio < b.second.inicio; });
    if (it != o.juegos.end()) ultimo = it->second;
  }
  o.juego_abierto = ultimo ? ultimo->gameId : std::string();
  app.emitir("overlay-abierto", ultimo ? a_json(*ultimo) : Json(nullptr));
}

void cerrar_overlay(Aplicacion& app, Overlay& o, bool devolver_foco) {
  // Only the call that finds it open goes on, so callers need not check first.
  if (!o.abierto.exchange(false)) return;
  o.juego_abierto.clear();
  if (o.ventana().existe()) {
    app.emitir("overlay-cerrado", Json(nullptr));
    (void)o.ventana().atravesable(true);
    (void)o.ventana().ocultar();
  }
  if (auto juego = o.ventana_juego.load(); devolver_foco && juego) (void)o.pantallas().activar(juego);
}

Hecho aplicar_atajo(Aplicacion& app, Overlay& o) {
  std::string deseado;
  {
    std::lock_guard b(o.mutex_deseado);
    deseado = o.atajo_deseado;
  }
  std::lock_guard b(o.mutex_registrado);
  // Decided under this lock: a game's end that released the shortcut meanwhile, or a start that needs it,
  // cannot be overtaken by a change made on an older count.
  if (!debe_tener_atajo(o)) {
    soltar_registrado(o);
    return {};
  }
  if (o.atajo_registrado == deseado) return {};
  // Released before the new one is tried: if that fails, the overlay holds none and a later call
  // tries again.
  soltar_registrado(o);
  Aplicacion* a = &app;
  Overlay* ov = &o;
  // Both pointers must stay valid while the shortcut is registered and until posted presses have
  // run.
  auto r = o.atajos().registrar(kNombreAtajo, deseado,
                                [a, ov] { a->anfitrion().en_ui([a, ov] { alternar_overlay(*a, *ov); }); });
  if (!r) return fallo("No se pudo registrar " + deseado + ": " + r.error().texto);
  o.atajo_registrado = deseado;
  return {};
}

void quitar_atajo(Overlay& o) {
  std::lock_guard b(o.mutex_registrado);
  if (debe_tener_atajo(o)) return;
  soltar_registrado(o);
}

void registrar_ventana_overlay(TablaComandos& t) {
  t.agregar(comando("overlay_estado", Modo::Ui, [](Overlay& o) {
    bool visible = false;
    if (o.ventana().existe())
      if (auto v = o.ventana().visible()) visible = *v;
    std::optional<std::string> atajo;
    {
      std::lock_guard b(o.mutex_registrado);
      atajo = o.atajo_registrado;
    }
    // Keys in sorted order.
    return Json{{"abierto", o.abierto.load()},
                {"atajo", atajo ? Json(*atajo) : Json(nullptr)},
                {"juegos", o.cuantos_juegos()},
                {"pantallaExclusiva", pantalla_exclusiva(o)},
                {"visible", visible}};
  }));
}

} // namespace vq
