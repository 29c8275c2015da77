#pragma once
// What the X11 services share: answers freed with free(), connections of their own, the one answer to
// which window is in front, the window-system text of an error, shared-memory pictures, and whether a
// window shows whole on screen.
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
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

// An atom the server already knows; XCB_NONE when nobody ever named it (then no window carries it).
xcb_atom_t atomo_existente(xcb_connection_t* c, const char* nombre);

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

// The window system's name for an error ("BadWindow"); a null error is a broken connection.
std::string texto_error(const xcb_generic_error_t* e);

// Whether every pixel of `w` (of geometry `g` and class `clase`) is on screen under no other window that
// draws: then the screen holds its whole picture.
bool a_la_vista(xcb_connection_t* c, xcb_window_t raiz, xcb_window_t w, const xcb_get_geometry_reply_t& g,
                std::uint16_t clase);

// A shared-memory segment the server writes pictures into, attached to one connection.
class MemoriaCompartida {
public:
  MemoriaCompartida() = default;
  MemoriaCompartida(const MemoriaCompartida&) = delete;
  MemoriaCompartida& operator=(const MemoriaCompartida&) = delete;
  ~MemoriaCompartida() { olvidar(); }

  // At least `tam` bytes attached to `c`; false when the system or the server refused.
  bool asegurar(xcb_connection_t* c, std::size_t tam);
  // Detaches from the server and lets go.
  void soltar(xcb_connection_t* c);
  // Lets go of our side only: the attachment went with a lost connection.
  void olvidar();
  const std::uint8_t* datos() const { return static_cast<const std::uint8_t*>(mem_); }
  std::uint8_t* datos() { return static_cast<std::uint8_t*>(mem_); }
  xcb_shm_seg_t segmento() const { return segmento_; }

private:
  void* mem_ = nullptr;
  std::size_t tam_ = 0;
  xcb_shm_seg_t segmento_ = 0;
};

} // namespace vq::plataforma::x11
