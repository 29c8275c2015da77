#include "platform/linux/x11.h"

#include <cstring>

namespace vq::plataforma::x11 {

namespace {

// An atom the server already knows; XCB_NONE when nobody ever named it (then no window carries it).
xcb_atom_t atomo_existente(xcb_connection_t* c, const char* nombre) {
  auto r =
      tomar(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(nombre)), nombre),
                                  nullptr));
  return r ? r->atom : XCB_NONE;
}

bool tiene_propiedad(xcb_connection_t* c, xcb_window_t ventana, xcb_atom_t propiedad) {
  if (propiedad == XCB_NONE) return false;
  auto r = tomar(
      xcb_get_property_reply(c, xcb_get_property(c, 0, ventana, propiedad, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return r && r->type != XCB_NONE;
}

} // namespace

xcb_window_t ventana_adelante(xcb_connection_t* c, xcb_window_t raiz) {
  if (!c) return XCB_NONE;
  if (const auto activa = atomo_existente(c, "_NET_ACTIVE_WINDOW"); activa != XCB_NONE) {
    auto r = tomar(xcb_get_property_reply(c, xcb_get_property(c, 0, raiz, activa, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (r && r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
      const auto id = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
      if (id != XCB_NONE) return id;
    }
  }
  auto foco = tomar(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!foco || foco->focus == XCB_NONE || foco->focus == XCB_INPUT_FOCUS_POINTER_ROOT || foco->focus == raiz)
    return XCB_NONE;
  const auto marca = atomo_existente(c, "WM_STATE");
  for (xcb_window_t actual = foco->focus;;) {
    if (tiene_propiedad(c, actual, marca)) return actual;
    auto arbol = tomar(xcb_query_tree_reply(c, xcb_query_tree(c, actual), nullptr));
    if (!arbol) return XCB_NONE; // gone meanwhile
    if (arbol->parent == raiz || arbol->parent == XCB_NONE) return actual;
    actual = arbol->parent;
  }
}

} // namespace vq::plataforma::x11
