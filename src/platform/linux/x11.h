#pragma once
// What the X11 services share: answers freed with free(), connections of their own, and the one answer to
// which window is in front.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vq::plataforma::x11 {

template <class T> struct Libre {
  void operator()(T* p) const { std::free(p); }
};
template <class T> using Respuesta = std::unique_ptr<T, Libre<T>>;
template <class T> Respuesta<T> tomar(T* r) { return Respuesta<T>(r); }

// A connection to `pantalla` (DISPLAY when empty) and its first screen's root; nullptr when there is none.
inline xcb_connection_t* conectar(const std::string& pantalla, xcb_window_t& raiz) {
  auto* c = xcb_connect(pantalla.empty() ? nullptr : pantalla.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  return c;
}

// A request of an extension the server lacks closes the whole connection: each is asked first.
inline bool tiene_extension(xcb_connection_t* c, xcb_extension_t* ext) {
  const auto* d = xcb_get_extension_data(c, ext);
  return d && d->present;
}

// The top-level window of the program that has the user's attention; XCB_NONE when none is known. The
// window manager's word first (`_NET_ACTIVE_WINDOW` on the root); without one, the keyboard focus, taken up
// to its program's own window: the one marked WM_STATE by a window manager that framed it, else the one
// straight below the root (which is a frame when a window manager framed it without marking it). Never a
// child window or the root itself.
xcb_window_t ventana_adelante(xcb_connection_t* c, xcb_window_t raiz);

} // namespace vq::plataforma::x11
