/*
 * Drives the overlay's one window, which the shell keeps under a fixed label and which most calls
 * look up again. It is created hidden; until then, placing, showing, hiding or changing
 * click-through returns an error. Rectangles are exchanged in physical pixels and converted to or
 * from Qt's logical units with the screen's pixel ratio.
 */
#include "shell/overlay_qt.h"

#include "shell/dibujo.h"
#include "shell/shell.h"
#include "shell/ventana.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <functional>

namespace vq::shell {

namespace {

const QString kEtiqueta = QStringLiteral("overlay");

// Runs `hacer` each time the window is mapped and drawn on screen.
class AlMostrarse : public QObject {
public:
  // The window is the parent, so this object is deleted with it and the callback never runs for a
  // window that is gone.
  AlMostrarse(QWindow* ventana, std::function<void()> hacer) : QObject(ventana), hacer_(std::move(hacer)) {
    ventana->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* objeto, QEvent* e) override {
    // Expose events also come when a window stops being visible, hence the isExposed() test. One
    // showing can bring several, so the callback must bear repetition. Returning false lets the
    // window still handle the event.
    if (e->type() == QEvent::Expose && static_cast<QWindow*>(objeto)->isExposed()) hacer_();
    return false;
  }

private:
  std::function<void()> hacer_;
};

double escala(const QWidget& v) {
  auto* pantalla = v.screen();
  return pantalla ? pantalla->devicePixelRatio() : 1.0;
}

} // namespace

// The application's display service, made with the areas after the shell.
plataforma::Pantallas& OverlayQt::pantallas() { return *shell_.app().estado<plataforma::Pantallas>(); }

bool OverlayQt::existe() { return shell_.ventana(kEtiqueta) != nullptr; }

Resultado<Ventana*> OverlayQt::ventana() {
  auto* v = shell_.ventana(kEtiqueta);
  if (!v) return fallo("la ventana del overlay no existe");
  return v;
}

Hecho OverlayQt::crear() {
  if (existe()) return {};
  // Placing a window over another program's monitor and taking keys for the whole desktop need X11; a
  // Wayland session without XWayland offers neither.
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    return fallo(Clase::Ausente, "El overlay no está disponible en esta sesión: necesita X11 o XWayland");
  auto* v = shell_.crear_ventana_overlay();
  // Flags come before winId() because changing them later can recreate the native window, leaving
  // the event filter on the old one.
  v->setWindowFlags(Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  v->setAttribute(Qt::WA_ShowWithoutActivating, true);
  v->winId(); // the native window exists from now on, hidden
  (void)pantallas().encima_sin_listas(v->winId());
  atravesable_ = false;
  // windowHandle() is valid here only because winId() has made the native window. The callback
  // reads atravesable_ when it runs, so it applies the latest setting.
  new AlMostrarse(v->windowHandle(), [this, v] { (void)pantallas().atravesable(v->winId(), atravesable_); });
  return {};
}

void OverlayQt::destruir() { shell_.destruir_ventana(kEtiqueta); }

Hecho OverlayQt::atravesable(bool si) {
  auto* v = VQ_TRY(ventana());
  // Stored before it is applied, so a later showing uses it even if this call fails.
  atravesable_ = si;
  return pantallas().atravesable(v->winId(), si);
}

Hecho OverlayQt::mostrar(bool foco) {
  auto* v = VQ_TRY(ventana());
  // Qt reads this attribute when the window is shown, so it must be set before show().
  v->setAttribute(Qt::WA_ShowWithoutActivating, !foco);
  v->show();
  (void)pantallas().encima_sin_listas(v->winId());
  v->raise();
  if (foco) v->activateWindow();
  return {};
}

Hecho OverlayQt::ocultar() {
  auto* v = VQ_TRY(ventana());
  v->hide();
  return {};
}

Hecho OverlayQt::colocar(const plataforma::Rectangulo& zona) {
  auto* v = VQ_TRY(ventana());
  const double e = escala(*v);
  // At a ratio of 1.5, a zone at x 300 with width 1920 becomes x 200 and width 1280.
  v->move(static_cast<int>(std::lround(zona.x / e)), static_cast<int>(std::lround(zona.y / e)));
  v->setFixedSize(static_cast<int>(std::lround(zona.ancho / e)), static_cast<int>(std::lround(zona.alto / e)));
  return {};
}

Resultado<bool> OverlayQt::visible() {
  auto* v = VQ_TRY(ventana());
  return v->isVisible();
}

plataforma::IdVentana OverlayQt::id() {
  auto* v = shell_.ventana(kEtiqueta);
  // Zero stands for no window; unlike the other lookups, this one has no error to return.
  return v ? v->winId() : 0;
}

bool OverlayQt::transparente() { return hay_compositor(); }

std::optional<plataforma::Rectangulo> OverlayQt::monitor_principal() {
  auto* pantalla = QGuiApplication::primaryScreen();
  if (!pantalla) return std::nullopt;
  const auto g = pantalla->geometry();
  const double e = pantalla->devicePixelRatio();
  // The reverse of the conversion in colocar: a logical width of 1280 at 1.5 gives 1920.
  return plataforma::Rectangulo{static_cast<int>(std::lround(g.x() * e)), static_cast<int>(std::lround(g.y() * e)),
                                static_cast<int>(std::lround(g.width() * e)),
                                static_cast<int>(std::lround(g.height() * e))};
}

} // namespace vq::shell
