#include "shell/dibujo.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vq::shell {

namespace {

bool opengl_por_software() {
  QOffscreenSurface superficie;
  superficie.create();
  QOpenGLContext contexto;
  if (!contexto.create() || !contexto.makeCurrent(&superficie)) return true;
  const auto* texto = reinterpret_cast<const char*>(contexto.functions()->glGetString(GL_RENDERER));
  contexto.doneCurrent();
  static const QRegularExpression por_software(QStringLiteral("llvmpipe|softpipe|swrast|software|swiftshader"),
                                               QRegularExpression::CaseInsensitiveOption);
  return !texto || por_software.match(QString::fromLatin1(texto)).hasMatch();
}

} // namespace

void elegir_dibujo() {
  // On the CPU, the OpenGL path uploads and composes the whole window for every frame the page shows, a
  // caret's blink included; the software renderer repaints what changed.
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) return;
  if (opengl_por_software()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

bool hay_compositor() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return true;
  int pantalla = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, &pantalla), xcb_disconnect);
  if (xcb_connection_has_error(x.get())) return true;
  // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
  auto nombre = "_NET_WM_CM_S" + std::to_string(pantalla);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atomo(
      xcb_intern_atom_reply(x.get(), xcb_intern_atom(x.get(), 0, nombre.size(), nombre.c_str()), nullptr), std::free);
  if (!atomo) return true;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)>
      dueno(xcb_get_selection_owner_reply(x.get(), xcb_get_selection_owner(x.get(), atomo->atom), nullptr), std::free);
  return !dueno || dueno->owner != XCB_NONE;
}

} // namespace vq::shell
