#include "overlay/juegos_overlay.h"

#include <algorithm>

namespace vq {

namespace {

constexpr const char* kNombrePrueba = "prueba-de-atajo";
constexpr std::uint64_t kAvisoMaximoMs = 15000;

bool registrado(Overlay& o, const std::string& game_id) {
  std::lock_guard b(o.mutex_juegos);
  return o.juegos.contains(game_id);
}

Hecho juego_cerrado(Aplicacion& app, Overlay& o, const std::string& game_id) {
  std::size_t quedan;
  {
    std::lock_guard b(o.mutex_juegos);
    o.juegos.erase(game_id);
    quedan = o.juegos.size();
  }
  if (o.ganchos.cerrado) o.ganchos.cerrado(quedan == 0);
  if (quedan == 0) quitar_atajo(o);
  esperar_ui(app, [&] {
    // Counted again here: a start reported meanwhile keeps its window. An overlay open over the game that
    // ended closes, even while other games run.
    const bool ninguno = o.cuantos_juegos() == 0;
    if (ninguno || o.juego_abierto == game_id) cerrar_overlay(app, o, false);
    if (ninguno && o.ventana().existe()) o.ventana().destruir();
  });
  return {};
}

Hecho configurar(Aplicacion& app, Overlay& o, bool habilitado, const std::string& atajo) {
  o.habilitado = habilitado;
  {
    std::lock_guard b(o.mutex_deseado);
    o.atajo_deseado = atajo;
  }
  if (habilitado && o.cuantos_juegos() > 0) return aplicar_atajo(app, o);
  quitar_atajo(o);
  if (!habilitado) esperar_ui(app, [&] { cerrar_overlay(app, o, false); });
  return {};
}

Hecho probar_atajo(Overlay& o, const std::string& atajo) {
  {
    std::lock_guard b(o.mutex_registrado);
    if (o.atajo_registrado == atajo) return {};
  }
  if (!o.atajos().comprobar(atajo)) return fallo("«" + atajo + "» no es un atajo válido");
  if (auto r = o.atajos().registrar(kNombrePrueba, atajo, [] {}); !r) {
    // Without a desktop to take shortcuts from, no other program is to blame.
    if (r.error().clase == Clase::Ausente)
      return fallo(Clase::Ausente, "Los atajos globales no están disponibles en esta sesión: necesitan X11 o XWayland");
    return fallo("«" + atajo + "» ya lo usa otro programa. Elegí otro.");
  }
  (void)o.atajos().quitar(kNombrePrueba);
  return {};
}

Hecho aviso(Aplicacion& app, Overlay& o, std::uint64_t ms) {
  // No keyboard test here: on X a passive notice draws over any game, and the test's brief grab would take
  // keys meant for the game at every notice.
  if (o.abierto.load() || o.cuantos_juegos() == 0) return {};
  return esperar_ui(app, [&app, &o, ms]() -> Hecho {
    // Without a compositor the window would paint the whole monitor over the game for a corner's notice.
    if (o.abierto.load() || !o.ventana().transparente()) return {};
    VQ_TRY(ventana_overlay(o));
    ajustar_a_monitor(o, o.pantallas().activa());
    (void)o.ventana().atravesable(true);
    (void)o.ventana().mostrar(false);
    const auto generacion = o.generacion.fetch_add(1) + 1;
    Aplicacion* a = &app;
    Overlay* ov = &o;
    auto ocultar = [a, ov, generacion] {
      a->anfitrion().en_ui([ov, generacion] {
        // A newer notice or an opening has raised the count; an open overlay is never hidden by a timer.
        if (ov->generacion.load() == generacion && !ov->abierto.load() && ov->ventana().existe())
          (void)ov->ventana().ocultar();
      });
    };
    auto espera = std::chrono::milliseconds(std::min(ms, kAvisoMaximoMs));
    if (o.despues()) o.despues()(espera, std::move(ocultar));
    else app.runtime().despues(espera, std::move(ocultar));
    return {};
  });
}

} // namespace

Hecho juego_iniciado(Aplicacion& app, Overlay& o, const std::string& game_id, const std::string& titulo) {
  JuegoOverlay juego{game_id, titulo, o.ahora()};
  {
    std::lock_guard b(o.mutex_juegos);
    o.juegos[game_id] = juego;
  }
  if (o.ganchos.iniciado) o.ganchos.iniciado();
  if (!o.habilitado.load()) return {};
  auto hecho = esperar_ui(app, [&]() -> Resultado<bool> {
    // A game that already ended needs no window (its end may have destroyed it already).
    if (!registrado(o, game_id)) return false;
    VQ_TRY(ventana_overlay(o));
    return true;
  });
  if (!hecho) return std::unexpected(hecho.error());
  if (*hecho) app.emitir("overlay-juego", a_json(juego));
  return aplicar_atajo(app, o);
}

bool pide_overlay_de_prueba(const std::optional<std::string>& valor) { return valor == "1"; }

void overlay_de_prueba(Aplicacion& app, Overlay& o) {
  (void)app.runtime().tarea([&app, &o] { (void)juego_iniciado(app, o, "prueba", "Juego de prueba"); });
}

void registrar_juegos_overlay(TablaComandos& t) {
  t.agregar(comando("overlay_juego_iniciado", Modo::Tarea, claves("gameId", "titulo"),
                    [](Aplicacion& app, Overlay& o, const std::string& game_id, const std::string& titulo) {
                      return juego_iniciado(app, o, game_id, titulo);
                    }));
  t.agregar(
      comando("overlay_juego_cerrado", Modo::Tarea, claves("gameId"),
              [](Aplicacion& app, Overlay& o, const std::string& game_id) { return juego_cerrado(app, o, game_id); }));
  t.agregar(comando("overlay_configurar", Modo::Tarea, claves("habilitado", "atajo"),
                    [](Aplicacion& app, Overlay& o, bool habilitado, const std::string& atajo) {
                      return configurar(app, o, habilitado, atajo);
                    }));
  t.agregar(comando("overlay_probar_atajo", Modo::Tarea, claves("atajo"),
                    [](Overlay& o, const std::string& atajo) { return probar_atajo(o, atajo); }));
  t.agregar(comando("overlay_aviso", Modo::Tarea, claves("ms"),
                    [](Aplicacion& app, Overlay& o, std::uint64_t ms) { return aviso(app, o, ms); }));
  t.agregar(comando("overlay_abrir_launcher", Modo::Tarea, [](Aplicacion& app, Overlay& o) {
    esperar_ui(app, [&] { cerrar_overlay(app, o, false); });
    app.anfitrion().mostrar_ventana_principal();
  }));
  t.agregar(comando("overlay_cerrar", Modo::Tarea,
                    [](Aplicacion& app, Overlay& o) { esperar_ui(app, [&] { cerrar_overlay(app, o, true); }); }));
}

} // namespace vq
