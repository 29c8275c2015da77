/*
 * Asks an X server over XCB which window is in front and whether a window shows uncovered, and
 * keeps a memory segment attached on both sides. Both window questions climb the tree a level at a
 * time, because a tree query names only the direct parent. Reply errors are not asked for, so a
 * failed request shows up as a null reply that has to be tested. Other programs can change the
 * tree between two requests, so an answer holds only for its moment.
 */
#include "platform/linux/x11.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <utility>
#include <vector>

namespace vq::plataforma::x11 {

// The 1 is only-if-exists: the server looks the name up without creating it. A failed request also
// gives XCB_NONE.
xcb_atom_t atomo_existente(xcb_connection_t* c, const char* nombre) {
  auto r =
      tomar(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(nombre)), nombre),
                                  nullptr));
  return r ? r->atom : XCB_NONE;
}

namespace {

// Asks for zero bytes of the value, since the reply's type alone tells: it is None when the window
// lacks the property.
bool tiene_propiedad(xcb_connection_t* c, xcb_window_t ventana, xcb_atom_t propiedad) {
  if (propiedad == XCB_NONE) return false;
  auto r = tomar(
      xcb_get_property_reply(c, xcb_get_property(c, 0, ventana, propiedad, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return r && r->type != XCB_NONE;
}

struct Rect {
  int x, y, ancho, alto;
};

// Shared edges count as inside, so a window exactly as large as its parent passes.
bool dentro(const Rect& a, const Rect& b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.ancho <= b.x + b.ancho && a.y + a.alto <= b.y + b.alto;
}

// Strict comparisons: a window covering x 0 to 100 does not cross one that starts at x = 100.
bool se_cruzan(const Rect& a, const Rect& b) {
  return a.x < b.x + b.ancho && b.x < a.x + a.ancho && a.y < b.y + b.alto && b.y < a.y + a.alto;
}

} // namespace

std::string texto_error(const xcb_generic_error_t* e) {
  // Indexed by the core protocol's error code, so the order is fixed: 3 gives "BadWindow". Codes
  // from 18 up, such as those of extensions, are given as a number.
  static const char* nombres[] = {"Success",   "BadRequest", "BadValue",         "BadWindow",   "BadPixmap",
                                  "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",    "BadDrawable",
                                  "BadAccess", "BadAlloc",   "BadColormap",      "BadGContext", "BadIDChoice",
                                  "BadName",   "BadLength",  "BadImplementation"};
  if (!e) return "the display connection failed";
  return e->error_code < std::size(nombres) ? nombres[e->error_code] : "X error " + std::to_string(e->error_code);
}

bool a_la_vista(xcb_connection_t* c, xcb_window_t raiz_, xcb_window_t w, const xcb_get_geometry_reply_t& g,
                std::uint16_t clase) {
  auto pos = tomar(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, raiz_, 0, 0), nullptr));
  auto raiz = tomar(xcb_get_geometry_reply(c, xcb_get_geometry(c, raiz_), nullptr));
  if (!pos || !raiz || clase != XCB_WINDOW_CLASS_INPUT_OUTPUT || g.depth != raiz->depth) return false;
  // Translating the window's own (0, 0) gives its corner inside the border, so its border is not
  // part of `r`.
  const Rect r{pos->dst_x, pos->dst_y, g.width, g.height};
  if (!dentro(r, Rect{0, 0, raiz->width, raiz->height})) return false;
  // At each level up to the root: the window lies inside its parent, and no sibling stacked above
  // it that draws overlaps it.
  for (xcb_window_t actual = w; actual != raiz_;) {
    auto propio = tomar(xcb_query_tree_reply(c, xcb_query_tree(c, actual), nullptr));
    if (!propio || propio->parent == XCB_NONE) return false;
    const xcb_window_t padre = propio->parent;
    // All three requests go out before the first reply is read, which costs one round trip per
    // level instead of three.
    auto arbol_c = xcb_query_tree(c, padre);
    auto geo_c = xcb_get_geometry(c, padre);
    auto pos_c = xcb_translate_coordinates(c, padre, raiz_, 0, 0);
    auto arbol = tomar(xcb_query_tree_reply(c, arbol_c, nullptr));
    auto geo = tomar(xcb_get_geometry_reply(c, geo_c, nullptr));
    auto origen = tomar(xcb_translate_coordinates_reply(c, pos_c, nullptr));
    if (!arbol || !geo || !origen) return false;
    if (padre != raiz_ && !dentro(r, Rect{origen->dst_x, origen->dst_y, geo->width, geo->height})) return false;
    auto* hijos = xcb_query_tree_children(arbol.get());
    const int n = xcb_query_tree_children_length(arbol.get());
    // Children come bottom to top, so those after `actual` are stacked above it. Not finding it
    // means it was moved or destroyed since the query.
    auto encima = std::find(hijos, hijos + n, actual);
    if (encima == hijos + n) return false;
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> pedidos;
    for (auto* h = encima + 1; h < hijos + n; ++h)
      pedidos.emplace_back(xcb_get_window_attributes(c, *h), xcb_get_geometry(c, *h));
    bool tapada = false;
    // No early exit once covered: each request sent needs its reply collected, or it would stay
    // queued in the connection.
    for (auto [atr_c, hermana_c] : pedidos) {
      auto atr = tomar(xcb_get_window_attributes_reply(c, atr_c, nullptr));
      auto hermana = tomar(xcb_get_geometry_reply(c, hermana_c, nullptr));
      if (!atr || !hermana) continue; // gone meanwhile
      if (atr->map_state != XCB_MAP_STATE_VIEWABLE || atr->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
      // A sibling's position is its outer corner but its size leaves out the border: 100 wide with
      // a border of 1 covers 102.
      const int borde = 2 * hermana->border_width;
      tapada = tapada || se_cruzan(r, Rect{origen->dst_x + hermana->x, origen->dst_y + hermana->y,
                                           hermana->width + borde, hermana->height + borde});
    }
    if (tapada) return false;
    // Only `actual` climbs; `r` stays the first window's, so siblings of each ancestor are tested
    // against it too.
    actual = padre;
  }
  return true;
}

void MemoriaCompartida::olvidar() {
  if (mem_) ::shmdt(mem_);
  mem_ = nullptr;
  tam_ = 0;
}

void MemoriaCompartida::soltar(xcb_connection_t* c) {
  if (mem_ && c) xcb_shm_detach(c, segmento_);
  olvidar();
}

// A segment that is large enough is kept without looking at `c`, so it must be the connection it
// was attached to. Growing drops the old segment first: earlier `datos()` pointers die, and a
// failure leaves none held.
bool MemoriaCompartida::asegurar(xcb_connection_t* c, std::size_t tam) {
  if (mem_ && tam_ >= tam) return true;
  soltar(c);
  int id = ::shmget(IPC_PRIVATE, tam, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* mem = ::shmat(id, nullptr, 0);
  // Marked for removal at once: it goes when both sides have let go, even if the launcher dies.
  ::shmctl(id, IPC_RMID, nullptr);
  // shmat reports failure as -1, not null. Testing after the removal mark keeps the id from
  // leaking on this path too.
  if (mem == reinterpret_cast<void*>(-1)) return false;
  segmento_ = xcb_generate_id(c);
  // Linux still lets the server attach by id after the removal mark, because our own mapping keeps
  // the segment alive. The checked form waits for the server's verdict before the fields are set.
  if (auto err = tomar(xcb_request_check(c, xcb_shm_attach_checked(c, segmento_, static_cast<std::uint32_t>(id), 0)))) {
    ::shmdt(mem);
    return false;
  }
  mem_ = mem;
  tam_ = tam;
  return true;
}

xcb_window_t ventana_adelante(xcb_connection_t* c, xcb_window_t raiz) {
  if (!c) return XCB_NONE;
  if (const auto activa = atomo_existente(c, "_NET_ACTIVE_WINDOW"); activa != XCB_NONE) {
    auto r = tomar(xcb_get_property_reply(c, xcb_get_property(c, 0, raiz, activa, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // The property is data written by another program, so type, format and length are tested
    // before reading four bytes as an id.
    if (r && r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
      const auto id = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
      if (id != XCB_NONE) return id;
    }
  }
  auto foco = tomar(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!foco || foco->focus == XCB_NONE || foco->focus == XCB_INPUT_FOCUS_POINTER_ROOT || foco->focus == raiz)
    return XCB_NONE;
  // May be XCB_NONE; then no window counts as marked and the climb ends just below the root.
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
