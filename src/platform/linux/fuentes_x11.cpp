#include "platform/fuentes.h"
#include "platform/linux/grabacion_x11.h"
#include "platform/linux/x11.h"

#include "core/texto.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::plataforma {

namespace {

using x11::Respuesta;
using x11::tomar;

// A reply whose error, if any, is dropped here: left to xcb it would pile up in the event queue of a
// connection that never reads events.
template <class R, class C>
Respuesta<R> respuesta(xcb_connection_t* c, R* (*leer)(xcb_connection_t*, C, xcb_generic_error_t**), C cookie) {
  xcb_generic_error_t* e = nullptr;
  auto r = tomar(leer(c, cookie, &e));
  std::free(e);
  return r;
}

// A title is read whole or not at all: 256 KiB.
constexpr std::uint32_t kLargoTexto = 1u << 16;
// A frame holds the program's window at most this deep below the root's child (frame, wrapper, client).
constexpr int kHonduraMarco = 3;

enum Atomo : std::size_t {
  WmState,
  ClientesApilados,
  GestorPresente,
  EstadoNet,
  EstadoOculta,
  TipoVentana,
  PidNet,
  NombreNet,
  Utf8,
  TextoCompuesto,
  Edid,
  TipoNormal,
  TipoDialogo,
  // The types of windows no user works in; the rest of the list.
  PrimerAuxiliar,
};
constexpr std::array kNombresAtomos = {
    "WM_STATE",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "EDID",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

std::span<const std::uint32_t> valores32(const xcb_get_property_reply_t* r, xcb_atom_t tipo) {
  if (!r || r->type != tipo || r->format != 32) return {};
  return {static_cast<const std::uint32_t*>(xcb_get_property_value(r)),
          static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4};
}

std::string_view bytes(const xcb_get_property_reply_t& r) {
  return {static_cast<const char*>(xcb_get_property_value(&r)),
          static_cast<std::size_t>(xcb_get_property_value_length(&r))};
}

// ISO 8859-1, which the window system's STRING is, as UTF-8.
std::string de_latin1(std::string_view texto) {
  std::string utf8;
  for (const unsigned char c : texto) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else {
      utf8.push_back(static_cast<char>(0xc0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return utf8;
}

// The monitor-name descriptor of an EDID's base block, without its line end and padding; empty when there is
// none.
std::string nombre_edid(std::span<const std::uint8_t> edid) {
  static constexpr std::uint8_t cabecera[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  if (edid.size() < 128 || !std::equal(std::begin(cabecera), std::end(cabecera), edid.begin())) return {};
  for (std::size_t d = 54; d + 18 <= 126; d += 18) {
    const auto* p = edid.data() + d;
    if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0xfc) continue;
    std::string_view texto(reinterpret_cast<const char*>(p + 5), 13);
    texto = recortar(texto.substr(0, texto.find('\n')));
    return es_utf8(texto) ? std::string(texto) : std::string();
  }
  return {};
}

class FuentesX11 final : public Fuentes {
public:
  explicit FuentesX11(std::optional<std::string> pantalla) : pantalla_(std::move(pantalla)) {}
  ~FuentesX11() override {
    if (c_) xcb_disconnect(c_);
  }

  Resultado<std::vector<VentanaSistema>> ventanas() override {
    std::lock_guard b(mutex_);
    if (auto conectada = conectar(); !conectada) return std::unexpected(conectada.error());
    auto ids = listar();
    if (!ids) return std::unexpected(ids.error());
    std::vector<VentanaSistema> lista;
    // A window that went meanwhile is no longer one of them. The window system lists the bottom first; a
    // user looks for the one on top.
    auto descritas = describir(*ids);
    for (auto it = descritas.rbegin(); it != descritas.rend(); ++it)
      if (*it) lista.push_back(std::move(**it));
    return lista;
  }

  Resultado<VentanaSistema> ventana(IdVentana id) override {
    std::lock_guard b(mutex_);
    if (auto conectada = conectar(); !conectada) return std::unexpected(conectada.error());
    if (id == 0 || id > UINT32_MAX) return fallo("BadWindow");
    const std::vector<xcb_window_t> una{static_cast<xcb_window_t>(id)};
    return std::move(describir(una).front());
  }

  Resultado<std::vector<Monitor>> monitores() override {
    std::lock_guard b(mutex_);
    if (auto conectada = conectar(); !conectada) return std::unexpected(conectada.error());
    return leer_monitores();
  }

  Resultado<std::unique_ptr<CapturaEnCurso>> grabar(const OrigenCaptura& origen, OpcionesCaptura opciones,
                                                    CrearReceptor crear) override {
    const x11::AjustesGrabacion ajustes{.intervalo = std::max<std::int64_t>(opciones.intervalo.count(), 0) * 10,
                                        .en_promedio = true,
                                        .cursor = opciones.cursor,
                                        .solo_color = opciones.solo_color,
                                        .intervalo_vivo = std::move(opciones.intervalo_vivo)};
    const std::string pantalla = pantalla_.value_or("");
    if (origen.tipo == OrigenCaptura::Tipo::Ventana) {
      if (origen.ventana == 0 || origen.ventana > UINT32_MAX) return fallo("BadWindow");
      return x11::grabar_ventana(pantalla, static_cast<std::uint32_t>(origen.ventana), ajustes, std::move(crear));
    }
    Rectangulo area;
    {
      std::lock_guard b(mutex_);
      if (auto conectada = conectar(); !conectada) return std::unexpected(conectada.error());
      auto lista = leer_monitores();
      if (!lista) return std::unexpected(lista.error());
      auto m = std::find_if(lista->begin(), lista->end(), [&](const Monitor& m) { return m.numero == origen.monitor; });
      if (m == lista->end()) return fallo("no monitor " + std::to_string(origen.monitor) + " on this display");
      area = m->area;
    }
    return x11::grabar_area(pantalla, area, ajustes, std::move(crear));
  }

private:
  Hecho conectar() {
    if (c_ && !xcb_connection_has_error(c_)) return {};
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
    if (!pantalla_ && !std::getenv("DISPLAY")) return fallo(Clase::Ausente, "no X display");
    auto* c = x11::conectar(pantalla_.value_or(""), raiz_);
    if (!c) return fallo(Clase::Ausente, "cannot open display " + pantalla_.value_or(""));
    c_ = c;
    // Every name is made known to the server, so one that a program names later matches ours.
    std::array<xcb_intern_atom_cookie_t, kNombresAtomos.size()> pedidos{};
    for (std::size_t i = 0; i < pedidos.size(); ++i)
      pedidos[i] =
          xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(kNombresAtomos[i])), kNombresAtomos[i]);
    for (std::size_t i = 0; i < pedidos.size(); ++i) {
      auto r = respuesta(c_, xcb_intern_atom_reply, pedidos[i]);
      atomos_[i] = r ? r->atom : XCB_NONE;
    }
    randr15_ = false;
    if (x11::tiene_extension(c_, &xcb_randr_id)) {
      // Monitors are a RandR 1.5 request; the server answers it only to a client that said it speaks 1.5.
      auto v = respuesta(c_, xcb_randr_query_version_reply, xcb_randr_query_version(c_, 1, 5));
      randr15_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    return {};
  }

  xcb_get_property_cookie_t propiedad(xcb_window_t w, Atomo a, xcb_atom_t tipo, std::uint32_t largo) {
    return xcb_get_property(c_, 0, w, atomos_[a], tipo, 0, largo);
  }

  // The top-level windows bottom first: the window manager's stacking list when a live one keeps it,
  // else the root's children, each frame a window manager made stood for by the program's window in it.
  Resultado<std::vector<xcb_window_t>> listar() {
    auto apilados_c = propiedad(raiz_, ClientesApilados, XCB_ATOM_WINDOW, kLargoTexto);
    auto gestor_c = propiedad(raiz_, GestorPresente, XCB_ATOM_WINDOW, 1);
    auto arbol_c = xcb_query_tree(c_, raiz_);
    auto apilados = respuesta(c_, xcb_get_property_reply, apilados_c);
    auto gestor = respuesta(c_, xcb_get_property_reply, gestor_c);
    xcb_generic_error_t* e = nullptr;
    auto arbol = tomar(xcb_query_tree_reply(c_, arbol_c, &e));
    auto error = tomar(e);
    if (!arbol) return fallo(x11::texto_error(e));
    // A window manager that ended leaves its list behind; a live one names a window that names itself.
    if (auto marca = valores32(gestor.get(), XCB_ATOM_WINDOW); !marca.empty()) {
      auto propia = respuesta(c_, xcb_get_property_reply, propiedad(marca[0], GestorPresente, XCB_ATOM_WINDOW, 1));
      auto eco = valores32(propia.get(), XCB_ATOM_WINDOW);
      if (!eco.empty() && eco[0] == marca[0] && apilados && apilados->type == XCB_ATOM_WINDOW) {
        auto lista = valores32(apilados.get(), XCB_ATOM_WINDOW);
        return std::vector<xcb_window_t>(lista.begin(), lista.end());
      }
    }
    const auto* hijos = xcb_query_tree_children(arbol.get());
    return clientes({hijos, hijos + xcb_query_tree_children_length(arbol.get())});
  }

  // For each child of the root, the window marked WM_STATE in it (itself first, then down a few levels,
  // bottom of each level first); itself when none is, as without a window manager.
  std::vector<xcb_window_t> clientes(std::vector<xcb_window_t> de_raiz) {
    std::vector<xcb_window_t> resultado = de_raiz;
    std::vector<std::vector<xcb_window_t>> frente(de_raiz.size());
    for (std::size_t i = 0; i < de_raiz.size(); ++i) frente[i] = {de_raiz[i]};
    for (int nivel = 0; nivel < kHonduraMarco; ++nivel) {
      std::vector<std::vector<xcb_get_property_cookie_t>> marcas(frente.size());
      for (std::size_t i = 0; i < frente.size(); ++i)
        for (auto w : frente[i]) marcas[i].push_back(propiedad(w, WmState, XCB_GET_PROPERTY_TYPE_ANY, 0));
      std::vector<std::vector<xcb_query_tree_cookie_t>> arboles(frente.size());
      for (std::size_t i = 0; i < frente.size(); ++i) {
        bool hallada = false;
        for (std::size_t k = 0; k < frente[i].size(); ++k) {
          auto r = respuesta(c_, xcb_get_property_reply, marcas[i][k]);
          if (!hallada && r && r->type != XCB_NONE) {
            resultado[i] = frente[i][k];
            hallada = true;
          }
        }
        if (hallada || nivel + 1 == kHonduraMarco) frente[i].clear();
        for (auto w : frente[i]) arboles[i].push_back(xcb_query_tree(c_, w));
      }
      bool queda = false;
      for (std::size_t i = 0; i < frente.size(); ++i) {
        std::vector<xcb_window_t> siguiente;
        for (auto cookie : arboles[i])
          if (auto a = respuesta(c_, xcb_query_tree_reply, cookie)) {
            const auto* h = xcb_query_tree_children(a.get());
            siguiente.insert(siguiente.end(), h, h + xcb_query_tree_children_length(a.get()));
          }
        frente[i] = std::move(siguiente);
        queda = queda || !frente[i].empty();
      }
      if (!queda) break;
    }
    return resultado;
  }

  // Each window as it is now, or the window system's text for one that is not there. Every question is
  // sent before any answer is read: a round trip for each kind, not for each window.
  std::vector<Resultado<VentanaSistema>> describir(std::span<const xcb_window_t> ids) {
    struct Pedidos {
      xcb_get_window_attributes_cookie_t atributos;
      xcb_get_property_cookie_t estado_wm, estado_net, tipo, pid, nombre_net, nombre;
      xcb_query_tree_cookie_t arbol;
    };
    std::vector<Pedidos> pedidos;
    pedidos.reserve(ids.size());
    for (auto w : ids)
      pedidos.push_back({xcb_get_window_attributes(c_, w), propiedad(w, WmState, atomos_[WmState], 2),
                         propiedad(w, EstadoNet, XCB_ATOM_ATOM, 1024), propiedad(w, TipoVentana, XCB_ATOM_ATOM, 1024),
                         propiedad(w, PidNet, XCB_ATOM_CARDINAL, 1),
                         propiedad(w, NombreNet, atomos_[Utf8], kLargoTexto),
                         xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kLargoTexto),
                         xcb_query_tree(c_, w)});
    std::vector<Resultado<VentanaSistema>> resultado;
    // The window below the root that holds each one: itself, or the window manager's frame.
    std::vector<xcb_window_t> arriba(ids.size(), XCB_NONE);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto& p = pedidos[i];
      xcb_generic_error_t* e = nullptr;
      auto atributos = tomar(xcb_get_window_attributes_reply(c_, p.atributos, &e));
      auto error = tomar(e);
      auto estado_wm = respuesta(c_, xcb_get_property_reply, p.estado_wm);
      auto estado_net = respuesta(c_, xcb_get_property_reply, p.estado_net);
      auto tipo = respuesta(c_, xcb_get_property_reply, p.tipo);
      auto pid = respuesta(c_, xcb_get_property_reply, p.pid);
      auto nombre_net = respuesta(c_, xcb_get_property_reply, p.nombre_net);
      auto nombre = respuesta(c_, xcb_get_property_reply, p.nombre);
      auto arbol = respuesta(c_, xcb_query_tree_reply, p.arbol);
      if (!atributos) {
        resultado.push_back(fallo(x11::texto_error(e)));
        continue;
      }
      VentanaSistema v;
      v.id = ids[i];
      v.visible = atributos->map_state == XCB_MAP_STATE_VIEWABLE;
      constexpr std::uint32_t kIconica = 3;
      const auto wm = valores32(estado_wm.get(), atomos_[WmState]);
      const auto net = valores32(estado_net.get(), XCB_ATOM_ATOM);
      v.minimizada =
          (!wm.empty() && wm[0] == kIconica) || std::find(net.begin(), net.end(), atomos_[EstadoOculta]) != net.end();
      v.auxiliar = atributos->override_redirect || atributos->_class == XCB_WINDOW_CLASS_INPUT_ONLY ||
                   auxiliar_por_tipo(valores32(tipo.get(), XCB_ATOM_ATOM));
      if (auto n = valores32(pid.get(), XCB_ATOM_CARDINAL); !n.empty()) v.pid = n[0];
      v.titulo = titulo(nombre_net.get(), nombre.get());
      if (arbol) arriba[i] = arbol->parent == raiz_ ? ids[i] : arbol->parent;
      resultado.push_back(std::move(v));
    }
    marcos(resultado, arriba);
    return resultado;
  }

  // The window manager's list of types is in order of preference: the first one known decides.
  bool auxiliar_por_tipo(std::span<const std::uint32_t> tipos) const {
    for (auto t : tipos) {
      if (t == XCB_NONE) continue;
      if (t == atomos_[TipoNormal] || t == atomos_[TipoDialogo]) return false;
      if (std::find(atomos_.begin() + PrimerAuxiliar, atomos_.end(), t) != atomos_.end()) return true;
    }
    return false;
  }

  std::optional<std::string> titulo(const xcb_get_property_reply_t* utf8, const xcb_get_property_reply_t* legado) {
    auto leible = [](const xcb_get_property_reply_t* r) { return r && r->type != XCB_NONE && r->format == 8; };
    if (leible(utf8) && utf8->type == atomos_[Utf8] && utf8->bytes_after == 0) {
      if (!es_utf8(bytes(*utf8))) return std::nullopt;
      return std::string(bytes(*utf8));
    }
    if (!leible(legado) || legado->bytes_after != 0) return std::nullopt;
    const auto texto = bytes(*legado);
    if (legado->type == atomos_[Utf8]) return es_utf8(texto) ? std::optional<std::string>(texto) : std::nullopt;
    // Compound text without escape sequences is ISO 8859-1 too; with them it is some other charset.
    if (legado->type == XCB_ATOM_STRING ||
        (legado->type == atomos_[TextoCompuesto] && texto.find('\x1b') == texto.npos))
      return de_latin1(texto);
    return std::nullopt;
  }

  // Each window's outermost ancestor below the root, climbed a level at a time for all of them at once, and
  // its rectangle on the root with its border. `arriba` starts at each window's parent (itself when that is
  // the root, none when unknown).
  void marcos(std::vector<Resultado<VentanaSistema>>& ventanas, std::vector<xcb_window_t> arriba) {
    std::vector<bool> hallado(arriba.size());
    for (std::size_t i = 0; i < arriba.size(); ++i) hallado[i] = ventanas[i] && arriba[i] == ventanas[i]->id;
    for (bool queda = true; queda;) {
      queda = false;
      std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> pedidos;
      for (std::size_t i = 0; i < arriba.size(); ++i)
        if (ventanas[i] && !hallado[i] && arriba[i] != XCB_NONE) pedidos.emplace_back(i, xcb_query_tree(c_, arriba[i]));
      for (auto [i, cookie] : pedidos) {
        auto a = respuesta(c_, xcb_query_tree_reply, cookie);
        if (!a) {
          arriba[i] = XCB_NONE; // gone meanwhile
        } else if (a->parent == raiz_) {
          hallado[i] = true;
        } else {
          arriba[i] = a->parent;
          queda = true;
        }
      }
    }
    std::vector<std::pair<std::size_t, xcb_get_geometry_cookie_t>> pedidos;
    for (std::size_t i = 0; i < arriba.size(); ++i)
      if (hallado[i]) pedidos.emplace_back(i, xcb_get_geometry(c_, arriba[i]));
    for (auto [i, cookie] : pedidos)
      if (auto g = respuesta(c_, xcb_get_geometry_reply, cookie)) {
        const int borde = 2 * g->border_width;
        ventanas[i]->marco = Rectangulo{g->x, g->y, g->width + borde, g->height + borde};
      }
  }

  Resultado<std::vector<Monitor>> leer_monitores() {
    std::vector<Monitor> lista;
    if (randr15_) {
      xcb_generic_error_t* e = nullptr;
      auto r = tomar(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, raiz_, 1), &e));
      auto error = tomar(e);
      if (!r) return fallo(x11::texto_error(e));
      std::vector<std::optional<xcb_randr_get_output_property_cookie_t>> edid;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const auto& m = *it.data;
        lista.push_back({static_cast<std::uint32_t>(lista.size() + 1), {}, {m.x, m.y, m.width, m.height}});
        if (m.nOutput == 0) edid.emplace_back();
        else
          edid.emplace_back(xcb_randr_get_output_property(c_, xcb_randr_monitor_info_outputs(&m)[0], atomos_[Edid],
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 64, 0, 0));
      }
      for (std::size_t i = 0; i < lista.size(); ++i) {
        if (!edid[i]) continue;
        auto p = respuesta(c_, xcb_randr_get_output_property_reply, *edid[i]);
        if (!p || p->format != 8) continue;
        lista[i].nombre = nombre_edid({xcb_randr_get_output_property_data(p.get()),
                                       static_cast<std::size_t>(xcb_randr_get_output_property_data_length(p.get()))});
      }
    }
    if (!lista.empty()) return lista;
    // No monitor information: the whole screen is the one monitor.
    xcb_generic_error_t* e = nullptr;
    auto g = tomar(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, raiz_), &e));
    auto error = tomar(e);
    if (!g) return fallo(x11::texto_error(e));
    lista.push_back({1, {}, {0, 0, g->width, g->height}});
    return lista;
  }

  std::mutex mutex_;
  std::optional<std::string> pantalla_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t raiz_ = XCB_NONE;
  bool randr15_ = false;
  std::array<xcb_atom_t, kNombresAtomos.size()> atomos_{};
};

} // namespace

Fuentes& fuentes_del_sistema() {
  static FuentesX11 fuentes(std::nullopt);
  return fuentes;
}

std::unique_ptr<Fuentes> fuentes_de_pantalla(const std::string& pantalla) {
  return std::make_unique<FuentesX11>(pantalla);
}

} // namespace vq::plataforma
