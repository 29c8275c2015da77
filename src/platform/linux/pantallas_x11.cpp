#include "platform/pantallas.h"
#include "platform/linux/x11.h"

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vq::plataforma {

namespace {

using x11::Respuesta;
using x11::tomar;

long long interseccion(const Rectangulo& a, const Rectangulo& b) {
  const long long ancho = std::min(a.x + a.ancho, b.x + b.ancho) - std::max(a.x, b.x);
  const long long alto = std::min(a.y + a.alto, b.y + b.alto) - std::max(a.y, b.y);
  return ancho > 0 && alto > 0 ? ancho * alto : 0;
}

long long distancia(const Rectangulo& a, const Rectangulo& b) {
  const long long dx = (2LL * a.x + a.ancho) - (2LL * b.x + b.ancho);
  const long long dy = (2LL * a.y + a.alto) - (2LL * b.y + b.alto);
  return dx * dx + dy * dy;
}

class X11 : public Pantallas {
public:
  explicit X11(const std::string& pantalla) {
    x_ = x11::conectar(pantalla, raiz_);
    if (!x_) return;
    randr_ = x11::tiene_extension(x_, &xcb_randr_id);
    shape_ = x11::tiene_extension(x_, &xcb_shape_id);
    // Monitors are a RandR 1.5 request; the server answers it only to a client that said it speaks 1.5.
    if (randr_) std::free(xcb_randr_query_version_reply(x_, xcb_randr_query_version(x_, 1, 5), nullptr));
  }
  ~X11() override {
    if (x_) xcb_disconnect(x_);
  }

  IdVentana activa() override { return x11::ventana_adelante(x_, raiz_); }

  std::optional<Rectangulo> monitor_de(IdVentana ventana) override {
    auto propio = rectangulo(ventana);
    if (!propio || !randr_) return std::nullopt;
    auto r = tomar(xcb_randr_get_monitors_reply(x_, xcb_randr_get_monitors(x_, raiz_, 1), nullptr));
    if (!r) return std::nullopt;
    std::vector<Rectangulo> monitores;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it))
      monitores.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    if (monitores.empty()) return std::nullopt;
    // The monitor holding most of the window (the smaller of two that hold as much: a monitor may span
    // others); for a window on none of them, the nearest.
    auto mejor = std::max_element(monitores.begin(), monitores.end(), [&](const auto& a, const auto& b) {
      auto ia = interseccion(*propio, a), ib = interseccion(*propio, b);
      if (ia != ib) return ia < ib;
      if (ia) return 1LL * a.ancho * a.alto > 1LL * b.ancho * b.alto;
      return distancia(*propio, a) > distancia(*propio, b);
    });
    return *mejor;
  }

  Hecho activar(IdVentana ventana) override {
    if (!x_) return sin_servidor();
    // A window that has gone may have left its id to another one; only an existing window is asked for.
    auto atributos =
        tomar(xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, static_cast<xcb_window_t>(ventana)),
                                              nullptr));
    if (!atributos) return fallo("la ventana ya no existe");
    if (hay_gestor()) {
      enviar_a_raiz(ventana, atomo("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0, 0, 0});
    } else {
      const std::uint32_t encima = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(x_, static_cast<xcb_window_t>(ventana), XCB_CONFIG_WINDOW_STACK_MODE, &encima);
      if (auto e = tomar(
              xcb_request_check(x_, xcb_set_input_focus_checked(x_, XCB_INPUT_FOCUS_PARENT,
                                                                static_cast<xcb_window_t>(ventana), XCB_CURRENT_TIME))))
        return fallo("el servidor X no dio el foco a la ventana");
    }
    xcb_flush(x_);
    return {};
  }

  Hecho atravesable(IdVentana ventana, bool si) override {
    if (!x_) return sin_servidor();
    if (!shape_) return fallo("el servidor X no tiene la extensión SHAPE");
    // A window manager puts the window inside a frame of its own, which takes the clicks unless it lets
    // them through as well: every window from ours up to the one on the root gets the same input shape.
    auto id = static_cast<xcb_window_t>(ventana);
    while (true) {
      // No rectangles: no point of the window takes input. No mask: the window's own shape again.
      auto cookie = si ? xcb_shape_rectangles_checked(x_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                      XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr)
                       : xcb_shape_mask_checked(x_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
      if (auto e = tomar(xcb_request_check(x_, cookie)))
        return fallo("el servidor X no cambió la forma de entrada (error " + std::to_string(e->error_code) + ")");
      auto arbol = tomar(xcb_query_tree_reply(x_, xcb_query_tree(x_, id), nullptr));
      if (!arbol || arbol->parent == raiz_ || arbol->parent == XCB_NONE) return {};
      id = arbol->parent;
    }
  }

  Hecho encima_sin_listas(IdVentana ventana) override {
    if (!x_) return sin_servidor();
    const std::vector<xcb_atom_t> queridos = {atomo("_NET_WM_STATE_ABOVE"), atomo("_NET_WM_STATE_SKIP_TASKBAR"),
                                              atomo("_NET_WM_STATE_SKIP_PAGER")};
    // An unmapped window carries its wishes in the property; a mapped one asks the window manager.
    auto estados = ventanas(ventana, atomo("_NET_WM_STATE"), XCB_ATOM_ATOM);
    for (auto a : queridos)
      if (std::find(estados.begin(), estados.end(), a) == estados.end()) estados.push_back(a);
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(ventana), atomo("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(estados.size()), estados.data());
    constexpr std::uint32_t kAgregar = 1;
    enviar_a_raiz(ventana, atomo("_NET_WM_STATE"), {kAgregar, queridos[1], queridos[2], 2, 0});
    enviar_a_raiz(ventana, atomo("_NET_WM_STATE"), {kAgregar, queridos[0], 0, 2, 0});
    xcb_flush(x_);
    return {};
  }

private:
  static std::unexpected<Error> sin_servidor() {
    return fallo(Clase::Ausente, "no hay un servidor X (X11 o XWayland)");
  }

  xcb_atom_t atomo(const std::string& nombre) {
    std::lock_guard b(mutex_);
    if (auto it = atomos_.find(nombre); it != atomos_.end()) return it->second;
    auto r = tomar(xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, nombre.size(), nombre.c_str()), nullptr));
    if (!r) return XCB_NONE;
    atomos_[nombre] = r->atom;
    return r->atom;
  }

  // A property holding a list of 32-bit values (windows or atoms); empty when absent or unreadable.
  std::vector<std::uint32_t> ventanas(IdVentana ventana, xcb_atom_t propiedad, xcb_atom_t tipo) {
    if (!x_ || !ventana) return {};
    auto r = tomar(
        xcb_get_property_reply(x_,
                               xcb_get_property(x_, 0, static_cast<xcb_window_t>(ventana), propiedad, tipo, 0, 1024),
                               nullptr));
    if (!r || r->format != 32 || r->type != tipo) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return {v, v + xcb_get_property_value_length(r.get()) / 4};
  }

  std::optional<Rectangulo> rectangulo(IdVentana ventana) {
    if (!x_ || !ventana) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(ventana);
    auto g = tomar(xcb_get_geometry_reply(x_, xcb_get_geometry(x_, id), nullptr));
    auto t = tomar(xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, id, raiz_, 0, 0), nullptr));
    if (!g || !t) return std::nullopt;
    return Rectangulo{t->dst_x, t->dst_y, g->width, g->height};
  }

  bool hay_gestor() {
    auto marca = ventanas(raiz_, atomo("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return !marca.empty() && marca[0] != XCB_NONE;
  }

  void enviar_a_raiz(IdVentana ventana, xcb_atom_t tipo, std::array<std::uint32_t, 5> datos) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = static_cast<xcb_window_t>(ventana);
    m.type = tipo;
    std::copy(datos.begin(), datos.end(), m.data.data32);
    xcb_send_event(x_, 0, raiz_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
  }

  xcb_connection_t* x_ = nullptr;
  bool randr_ = false, shape_ = false;
  xcb_window_t raiz_ = 0;
  std::mutex mutex_;
  std::map<std::string, xcb_atom_t> atomos_;
};

} // namespace

std::unique_ptr<Pantallas> pantallas_x11(const std::string& pantalla) { return std::make_unique<X11>(pantalla); }

} // namespace vq::plataforma
