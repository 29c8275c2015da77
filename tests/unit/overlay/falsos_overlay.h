/*
 * Every fake here answers from public fields that a test sets beforehand and reads afterwards, so
 * the overlay's logic runs with no window system. The window keeps flags and a log of actions, the
 * display maps window ids to rectangles, and the shortcuts keep each callback by name until a test
 * fires it. Calls that can be refused report it through their result, which lets a test choose the
 * step that fails.
 */
#pragma once
// Fakes of what the overlay uses: its window (the shell's), the display and the global shortcuts.
#include "overlay/servicios.h"
#include "platform/atajos.h"
#include "platform/pantallas.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vq::prueba {

class VentanaFalsa : public ServiciosOverlay {
public:
  bool existe() override { return creada; }
  Hecho crear() override {
    // An existing window is checked first: a repeated call succeeds, logs nothing and ignores
    // `error_al_crear`.
    if (creada) return {};
    if (error_al_crear) return fallo(*error_al_crear);
    anotar("crear");
    creada = true;
    visible_ = false;
    atravesable_ = false;
    return {};
  }
  void destruir() override {
    anotar("destruir");
    creada = false;
    visible_ = false;
  }
  Hecho atravesable(bool si) override {
    // Without a window the call fails before logging, so the log holds only actions that took
    // effect.
    if (!creada) return fallo("sin ventana");
    anotar(si ? "atravesable" : "con-clics");
    atravesable_ = si;
    return {};
  }
  Hecho mostrar(bool foco) override {
    if (!creada) return fallo("sin ventana");
    anotar(foco ? "mostrar-con-foco" : "mostrar-sin-foco");
    visible_ = true;
    con_foco = foco;
    return {};
  }
  Hecho ocultar() override {
    if (!creada) return fallo("sin ventana");
    anotar("ocultar");
    visible_ = false;
    return {};
  }
  // Works without a window and is not logged, so expected logs leave placement out and tests
  // compare `lugar` instead.
  Hecho colocar(const plataforma::Rectangulo& zona) override {
    lugar = zona;
    return {};
  }
  Resultado<bool> visible() override { return visible_; }
  plataforma::IdVentana id() override { return creada ? 900 : 0; }
  std::optional<plataforma::Rectangulo> monitor_principal() override { return principal; }
  bool transparente() override { return transparente_; }

  void anotar(const std::string& s) {
    std::lock_guard b(mutex);
    registro.push_back(s);
  }
  // Empties the log as it reads it: a test calls it once to discard the setup, then again to see
  // just what followed.
  std::vector<std::string> leer_registro() {
    std::lock_guard b(mutex);
    auto r = registro;
    registro.clear();
    return r;
  }

  std::mutex mutex;
  std::vector<std::string> registro;
  bool creada = false;
  bool visible_ = false;
  bool atravesable_ = false;
  bool con_foco = false;
  bool transparente_ = true;
  std::optional<plataforma::Rectangulo> lugar;
  std::optional<plataforma::Rectangulo> principal = plataforma::Rectangulo{0, 0, 1920, 1080};
  std::optional<std::string> error_al_crear;
};

class PantallasFalsas : public plataforma::Pantallas {
public:
  plataforma::IdVentana activa() override { return activa_; }
  std::optional<plataforma::Rectangulo> monitor_de(plataforma::IdVentana v) override {
    auto it = monitores.find(v);
    if (it == monitores.end()) return std::nullopt;
    return it->second;
  }
  // Only recorded: `activa_` stays as the test set it.
  Hecho activar(plataforma::IdVentana v) override {
    activadas.push_back(v);
    return {};
  }
  Hecho atravesable(plataforma::IdVentana, bool) override { return {}; }
  Hecho encima_sin_listas(plataforma::IdVentana) override { return {}; }

  plataforma::IdVentana activa_ = 0;
  std::map<plataforma::IdVentana, plataforma::Rectangulo> monitores;
  std::vector<plataforma::IdVentana> activadas;
};

class AtajosFalsos : public plataforma::Atajos {
public:
  // Knows only unreadable text. That another program holds the shortcut, or that there is no X
  // server, shows up in `registrar` alone.
  Hecho comprobar(std::string_view atajo) override {
    std::lock_guard b(mutex);
    ++llamadas;
    if (ilegibles.contains(std::string(atajo))) return fallo("tecla desconocida");
    return {};
  }
  Hecho registrar(const std::string& nombre, std::string_view atajo, std::function<void()> al_pulsar) override {
    std::lock_guard b(mutex);
    ++llamadas;
    // The old entry goes before any check, so a refused change leaves the name with nothing: from
    // Alt+F9 to a taken Alt+F10, `de` gives nullopt.
    registrados.erase(nombre);
    if (ilegibles.contains(std::string(atajo))) return fallo("tecla desconocida");
    if (sin_escritorio) return fallo(Clase::Ausente, "no hay un servidor X");
    if (ajenos.contains(std::string(atajo))) return fallo(Clase::Espera, "otro programa ya la tiene");
    registrados[nombre] = {std::string(atajo), std::move(al_pulsar)};
    return {};
  }
  Hecho quitar(const std::string& nombre) override {
    std::lock_guard b(mutex);
    ++llamadas;
    registrados.erase(nombre);
    return {};
  }
  bool teclado_ajeno() override {
    ++preguntas_teclado;
    return teclado_tomado;
  }

  std::optional<std::string> de(const std::string& nombre) {
    std::lock_guard b(mutex);
    auto it = registrados.find(nombre);
    if (it == registrados.end()) return std::nullopt;
    return it->second.first;
  }
  // The user presses what `nombre` holds.
  void pulsar(const std::string& nombre) {
    std::function<void()> f;
    {
      std::lock_guard b(mutex);
      // Copied under the lock and run after it: the callback may come back into `registrar` or
      // `quitar`, which take this same mutex. `at` throws when the name holds nothing.
      f = registrados.at(nombre).second;
    }
    f();
  }

  std::mutex mutex;
  std::map<std::string, std::pair<std::string, std::function<void()>>> registrados;
  std::set<std::string> ilegibles;
  std::set<std::string> ajenos; // held by another program
  std::atomic<int> preguntas_teclado = 0;
  bool sin_escritorio = false; // no X server at all
  bool teclado_tomado = false; // a game holds the whole keyboard
  // Counts `comprobar`, `registrar` and `quitar`; keyboard questions have their own counter.
  int llamadas = 0;
};

} // namespace vq::prueba
