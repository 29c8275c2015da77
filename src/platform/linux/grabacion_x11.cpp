#include "platform/linux/grabacion_x11.h"

#include "core/descriptor.h"
#include "core/hilos.h"
#include "core/ritmo.h"
#include "platform/linux/x11.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

namespace vq::plataforma::x11 {

namespace {

constexpr std::int64_t kPorSegundo = 10'000'000;
// Whether the window shows whole is asked again after every change of windows, and at least this often
// for changes deeper in the tree that nobody reports to us.
constexpr std::int64_t kRevisarVista = kPorSegundo / 2;
// Nobody reports the pointer's moves to us: where it is is asked this often while it is away from the
// source, so it shows soon after it comes in; while over it, once per interval but at most 60 times a second.
constexpr std::int64_t kMirarPuntero = kPorSegundo / 10;
constexpr std::int64_t kSeguirPuntero = kPorSegundo / 60;
// A source that draws nothing sends no frames: the receiver is called this often meanwhile, so what it was
// asked (a stop, a save) never waits for the game to draw again.
constexpr std::int64_t kReposo = kPorSegundo / 10;

std::int64_t ahora() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * kPorSegundo + t.tv_nsec / 100;
}

struct Compartido {
  std::atomic<bool> alto{false};
  std::atomic<bool> terminada{false};
  Descriptor despertador;
  // Written by the thread before it ends, read after the join.
  Hecho resultado;
};

// What a capture reads: a window, or an area of the root window.
struct Fuente {
  xcb_window_t ventana = XCB_NONE;
  std::optional<Rectangulo> area;
};

bool se_cruzan(const xcb_rectangle_t& a, const Rectangulo& b) {
  return a.x < b.x + b.ancho && b.x < a.x + a.width && a.y < b.y + b.alto && b.y < a.y + a.height;
}

bool contiene(int x, int y, int ancho, int alto, const Rectangulo& b) {
  return b.x >= x && b.y >= y && b.x + b.ancho <= x + ancho && b.y + b.alto <= y + alto;
}

// The capture thread's hold on the display and the source; undone when it goes.
class Sesion {
public:
  Sesion(xcb_connection_t* c, xcb_window_t raiz, const Fuente& fuente, const AjustesGrabacion& ajustes)
      : c_(c), raiz_(raiz), w_(fuente.area ? raiz : fuente.ventana), area_(fuente.area), ajustes_(ajustes) {}
  ~Sesion() {
    if (!xcb_connection_has_error(c_)) {
      soltar_mapa();
      if (redirigida_) xcb_composite_unredirect_window(c_, w_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      if (dano_ != XCB_NONE) xcb_damage_destroy(c_, dano_);
      memoria_.soltar(c_);
      xcb_flush(c_);
    }
    memoria_.olvidar();
    xcb_disconnect(c_);
  }
  Sesion(const Sesion&) = delete;
  Sesion& operator=(const Sesion&) = delete;

  Hecho abrir() {
    if (!tiene_extension(c_, &xcb_damage_id)) return fallo("the display has no Damage extension");
    auto dano_v = tomar(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    if (!dano_v) return fallo("the display has no Damage extension");
    evento_dano_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    if (!area_ && tiene_extension(c_, &xcb_composite_id)) {
      auto v = tomar(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
      composite_ = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    if (tiene_extension(c_, &xcb_shm_id))
      shm_ = tomar(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr)) != nullptr;
    if (auto abierta = area_ ? abrir_area() : abrir_ventana(); !abierta) return abierta;
    // Without XFixes the pointer cannot be read as a picture: the frames come without it.
    if (ajustes_.cursor && tiene_extension(c_, &xcb_xfixes_id) &&
        tomar(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr))) {
      cursor_ = true;
      evento_cursor_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event + XCB_XFIXES_CURSOR_NOTIFY;
      xcb_xfixes_select_cursor_input(c_, raiz_, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    }
    return {};
  }

  // Runs until the receiver halts, the window goes or `alto` is raised from outside.
  Hecho correr(ReceptorCuadros& receptor, Compartido& compartido) {
    auto& alto = compartido.alto;
    // The source's picture as it is now, like the first frame of any capture; after that, only drawing.
    pendiente_ = true;
    std::int64_t proximo = 0;
    std::int64_t llamado = ahora();
    while (!alto) {
      // A draw already announced spares the pointer its own question: the read it brings looks at the pointer.
      while (auto ev = tomar(xcb_poll_for_event(c_))) atender(*ev);
      revisar_vista(ahora());
      revisar_puntero(ahora());
      // Again, as their questions may read events into the connection's queue, where poll would not see them.
      while (auto ev = tomar(xcb_poll_for_event(c_))) atender(*ev);
      if (revisar_area_) {
        // Its questions may read events into the queue too: take them before waiting.
        revisar_area();
        continue;
      }
      if (xcb_connection_has_error(c_)) {
        receptor.al_cerrar(alto);
        return fallo(texto_error(nullptr));
      }
      if (cerrada_) {
        receptor.al_cerrar(alto);
        return {};
      }
      const std::int64_t t = ahora();
      if (lectura_en_espera() && t >= proximo) {
        pendiente_ = false;
        // A read may move the pixels the last frame lay in.
        ultimo_.reset();
        auto cuadro = leer();
        // Paced by the frame's own stamp, so a receiver that paces the stamps by the same rule keeps every frame.
        const std::int64_t sello = cuadro ? cuadro->tiempo : t;
        proximo = ajustes_.en_promedio ? proximo_cuadro(proximo, sello, intervalo()) : sello + intervalo();
        if (cuadro) {
          llamado = t;
          ultimo_ = cuadro;
          receptor.al_cuadro(*cuadro, alto);
        }
        continue;
      }
      if (t - llamado >= kReposo) {
        llamado = t;
        // Nothing was drawn since: the last frame's pixels, untouched until the next read, are what it shows.
        std::optional<CuadroGrabado> quieto = ultimo_;
        if (quieto) quieto->tiempo = t;
        receptor.al_reposo(quieto ? &*quieto : nullptr, alto);
        continue;
      }
      std::int64_t hasta = llamado + kReposo;
      if (!area_) hasta = std::min(hasta, revisada_ + kRevisarVista);
      // While a read waits, the pointer is looked at by that read, not at its own time, which may have passed.
      if (lectura_en_espera()) hasta = std::min(hasta, proximo);
      else if (cursor_) hasta = std::min(hasta, mirar_puntero_);
      // Not rounded up to a millisecond: a draw waiting for its interval is read as the interval ends.
      const std::int64_t falta = std::max<std::int64_t>(hasta - t, 0);
      const timespec espera{static_cast<time_t>(falta / kPorSegundo), static_cast<long>(falta % kPorSegundo * 100)};
      xcb_flush(c_);
      pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {compartido.despertador.get(), POLLIN, 0}};
      if (::ppoll(fds, 2, &espera, nullptr) < 0 && errno != EINTR) {
        const int error = errno;
        receptor.al_cerrar(alto);
        return fallo_so(error);
      }
    }
    // Halted from outside too: a receiver that still had work finishes it now, frame or not.
    receptor.al_detenida();
    return {};
  }

private:
  // Read before every frame: a share's profile may change it while the capture runs.
  std::int64_t intervalo() const {
    return ajustes_.intervalo_vivo ? ajustes_.intervalo_vivo->load() * 10 : ajustes_.intervalo;
  }

  Hecho abrir_ventana() {
    estado_wm_ = atomo_existente(c_, "WM_STATE");
    // Asked of the window first: an id that names no window is a BadWindow, whatever else it names.
    xcb_generic_error_t* e = nullptr;
    auto a = tomar(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w_), &e));
    if (!a) {
      auto error = tomar(e);
      return fallo(texto_error(e));
    }
    if (a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return fallo("the window has no picture");
    clase_ = a->_class;
    mapeada_ = a->map_state == XCB_MAP_STATE_VIEWABLE;
    auto g = tomar(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w_), &e));
    if (!g) {
      auto error = tomar(e);
      return fallo(texto_error(e));
    }
    ancho_ = g->width;
    alto_ = g->height;
    profundidad_ = g->depth;
    const std::uint32_t eventos = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (auto error =
            tomar(xcb_request_check(c_, xcb_change_window_attributes_checked(c_, w_, XCB_CW_EVENT_MASK, &eventos))))
      return fallo(texto_error(error.get()));
    // Only to hear when the windows above ours move, come or go; other clients may ask the same.
    const std::uint32_t subestructura = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, raiz_, XCB_CW_EVENT_MASK, &subestructura);
    return crear_dano(XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  }

  // The screen's picture is the root window's, inferiors included, read where the area lies.
  Hecho abrir_area() {
    if (area_->ancho <= 0 || area_->alto <= 0) return fallo("the area is empty");
    xcb_generic_error_t* e = nullptr;
    auto g = tomar(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, raiz_), &e));
    if (!g) {
      auto error = tomar(e);
      return fallo(texto_error(e));
    }
    x_ = static_cast<std::int16_t>(area_->x);
    y_ = static_cast<std::int16_t>(area_->y);
    ancho_ = static_cast<std::uint32_t>(area_->ancho);
    alto_ = static_cast<std::uint32_t>(area_->alto);
    profundidad_ = g->depth;
    mapeada_ = true;
    en_vista_ = true;
    // A screen made smaller, or a monitor taken away, is announced: the area may have left the screen.
    const std::uint32_t eventos = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (auto error =
            tomar(xcb_request_check(c_, xcb_change_window_attributes_checked(c_, raiz_, XCB_CW_EVENT_MASK, &eventos))))
      return fallo(texto_error(error.get()));
    if (tiene_extension(c_, &xcb_randr_id)) {
      // Monitors are a RandR 1.5 request; the server answers it only to a client that said it speaks 1.5.
      auto v = tomar(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
      randr15_ = v && (v->major_version > 1 || v->minor_version >= 5);
      evento_randr_ = xcb_get_extension_data(c_, &xcb_randr_id)->first_event;
      xcb_randr_select_input(c_, raiz_,
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                 XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    // A change made before we listened is caught by a first look.
    revisar_area_ = true;
    // Drawing anywhere on the screen damages the root: the bounding box tells whether it reached the area,
    // and grows (is announced again) when later drawing does.
    return crear_dano(XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
  }

  Hecho crear_dano(xcb_damage_report_level_t nivel) {
    dano_ = xcb_generate_id(c_);
    if (auto error = tomar(xcb_request_check(c_, xcb_damage_create_checked(c_, dano_, w_, nivel)))) {
      dano_ = XCB_NONE;
      return fallo(texto_error(error.get()));
    }
    return {};
  }

  // The area must still lie on the screen and, where the display lists monitors, within one of them; else it
  // is gone like a closed window. Asked after every change of the screen the server announces.
  void revisar_area() {
    revisar_area_ = false;
    auto g = tomar(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, raiz_), nullptr));
    if (!g) return;
    if (!contiene(0, 0, g->width, g->height, *area_)) {
      cerrada_ = true;
      return;
    }
    if (!randr15_) return;
    auto r = tomar(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, raiz_, 1), nullptr));
    if (!r || xcb_randr_get_monitors_monitors_length(r.get()) == 0) return;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it))
      if (contiene(it.data->x, it.data->y, it.data->width, it.data->height, *area_)) return;
    cerrada_ = true;
  }

  void atender(const xcb_generic_event_t& ev) {
    const auto tipo = ev.response_type & 0x7f;
    if (area_) {
      if ((tipo == XCB_CONFIGURE_NOTIFY && reinterpret_cast<const xcb_configure_notify_event_t&>(ev).window == raiz_) ||
          (evento_randr_ != 0 &&
           (tipo == evento_randr_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || tipo == evento_randr_ + XCB_RANDR_NOTIFY))) {
        revisar_area_ = true;
        return;
      }
    }
    if (tipo == evento_dano_) {
      if (area_ && !se_cruzan(reinterpret_cast<const xcb_damage_notify_event_t&>(ev).area, *area_)) return;
      // Drawing the last picture already holds was announced before that picture was taken: the server
      // had not yet seen our subtraction when it sent the notice.
      const auto antes = static_cast<std::int16_t>(static_cast<std::uint16_t>(ev.sequence - restado_));
      if (!ya_restado_ || antes >= 0) pendiente_ = true;
      return;
    }
    if (cursor_ && tipo == evento_cursor_) {
      imagen_cursor_.reset();
      if (puntero_dibujado_) pendiente_ = true;
      return;
    }
    switch (tipo) {
    case XCB_CONFIGURE_NOTIFY: {
      const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
      if (c.window == w_ && (c.width != ancho_ || c.height != alto_)) {
        ancho_ = c.width;
        alto_ = c.height;
        // The off-screen picture of the old size is not the window's any more.
        soltar_mapa();
        pendiente_ = true;
      }
      revisar_vista_ = true;
      break;
    }
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t&>(ev).window == w_) {
        mapeada_ = true;
        soltar_mapa();
        pendiente_ = true;
      }
      revisar_vista_ = true;
      break;
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t&>(ev).window == w_) {
        mapeada_ = false;
        soltar_mapa();
      }
      revisar_vista_ = true;
      break;
    case XCB_DESTROY_NOTIFY:
      if (reinterpret_cast<const xcb_destroy_notify_event_t&>(ev).window == w_) cerrada_ = true;
      revisar_vista_ = true;
      break;
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      // A window manager marks a window its program took back for good as withdrawn; an iconified one
      // only sends nothing until it shows again.
      if (p.window == w_ && p.atom == estado_wm_ && estado_wm_ != XCB_NONE && !mapeada_ && retirada()) cerrada_ = true;
      break;
    }
    default:
      if (tipo == XCB_CIRCULATE_NOTIFY || tipo == XCB_REPARENT_NOTIFY || tipo == XCB_GRAVITY_NOTIFY)
        revisar_vista_ = true;
      break;
    }
  }

  bool retirada() {
    auto r = tomar(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w_, estado_wm_, estado_wm_, 0, 1), nullptr));
    if (!r || r->type == XCB_NONE) return true; // the mark is gone
    return xcb_get_property_value_length(r.get()) >= 4 &&
           *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())) == 0;
  }

  void soltar_mapa() {
    if (mapa_ != XCB_NONE) xcb_free_pixmap(c_, mapa_);
    mapa_ = XCB_NONE;
  }

  // Whether the window shows whole, asked again after changes of windows and every half second. Covered,
  // it is held off-screen, where its drawing is neither lost nor unannounced; we ask for that only while
  // it is needed (a game left so loses page flipping) and undo it once the window shows whole again.
  void revisar_vista(std::int64_t t) {
    if (area_ || (!revisar_vista_ && t - revisada_ < kRevisarVista)) return;
    revisar_vista_ = false;
    revisada_ = t;
    auto g = tomar(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w_), nullptr));
    en_vista_ = !composite_ || (g && a_la_vista(c_, raiz_, w_, *g, clase_));
    if (en_vista_ && redirigida_) {
      soltar_mapa();
      xcb_composite_unredirect_window(c_, w_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      redirigida_ = false;
    } else if (!en_vista_ && mapeada_) {
      nombrar_mapa();
    }
  }

  // The pointer over the source, in the source's coordinates; none when it is elsewhere.
  std::optional<std::pair<int, int>> puntero(xcb_query_pointer_cookie_t pedido) {
    auto r = tomar(xcb_query_pointer_reply(c_, pedido, nullptr));
    if (!r || !r->same_screen) return std::nullopt;
    const int px = r->win_x - x_, py = r->win_y - y_;
    if (px < 0 || py < 0 || px >= static_cast<int>(ancho_) || py >= static_cast<int>(alto_)) return std::nullopt;
    return std::pair{px, py};
  }

  // When the pointer is looked at next: soon while it is over the source.
  void puntero_visto(std::int64_t t, bool sobre_la_fuente) {
    mirar_puntero_ = t + (sobre_la_fuente ? std::max(intervalo(), kSeguirPuntero) : kMirarPuntero);
  }

  // A picture to read, held only by the interval.
  bool lectura_en_espera() const { return pendiente_ && mapeada_; }

  // A pointer that came, went or moved over the source is a change of its picture. Not asked while a read is
  // coming anyway: that read looks at the pointer.
  void revisar_puntero(std::int64_t t) {
    if (!cursor_ || t < mirar_puntero_ || lectura_en_espera()) return;
    const auto ahora_en = puntero(xcb_query_pointer(c_, w_));
    puntero_visto(t, ahora_en.has_value());
    if (ahora_en != puntero_dibujado_) pendiente_ = true;
  }

  // The pointer's picture (premultiplied ARGB, as the server keeps it) over the frame, at its hot spot.
  void dibujar_puntero(std::uint8_t* pixeles, std::size_t paso, xcb_query_pointer_cookie_t pedido, std::int64_t t) {
    puntero_dibujado_ = puntero(pedido);
    puntero_visto(t, puntero_dibujado_.has_value());
    if (!puntero_dibujado_) return;
    if (!imagen_cursor_)
      imagen_cursor_ = tomar(xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
    if (!imagen_cursor_) return;
    const auto& im = *imagen_cursor_;
    const auto* argb = xcb_xfixes_get_cursor_image_cursor_image(&im);
    const int x0 = puntero_dibujado_->first - im.xhot, y0 = puntero_dibujado_->second - im.yhot;
    const int ancho = static_cast<int>(ancho_), alto = static_cast<int>(alto_);
    for (int j = std::max(0, -y0); j < im.height && y0 + j < alto; ++j)
      for (int i = std::max(0, -x0); i < im.width && x0 + i < ancho; ++i) {
        const std::uint32_t s = argb[std::size_t(j) * im.width + i];
        const std::uint32_t a = s >> 24;
        if (a == 0) continue;
        auto* d = pixeles + std::size_t(y0 + j) * paso + std::size_t(x0 + i) * 4;
        // Little-endian ARGB is BGRA in memory, channel for channel.
        for (int k = 0; k < 4; ++k)
          d[k] = static_cast<std::uint8_t>(
              std::min<std::uint32_t>(255, ((s >> (8 * k)) & 0xff) + (d[k] * (255 - a) + 127) / 255));
      }
  }

  // The window's off-screen picture; a compositor may hold it off-screen already, only else is that ours.
  void nombrar_mapa() {
    if (mapa_ != XCB_NONE) return;
    mapa_ = xcb_generate_id(c_);
    if (nombrar()) return;
    if (!redirigida_)
      redirigida_ = !tomar(
          xcb_request_check(c_, xcb_composite_redirect_window_checked(c_, w_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (!redirigida_ || !nombrar()) mapa_ = XCB_NONE;
  }

  // Where the next picture is read from: the source itself while it shows whole, else the window's
  // off-screen picture.
  xcb_drawable_t origen() {
    if (en_vista_) return w_;
    nombrar_mapa();
    return mapa_ != XCB_NONE ? mapa_ : w_;
  }

  bool nombrar() { return !tomar(xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, w_, mapa_))); }

  std::optional<CuadroGrabado> leer() {
    const auto fuente = origen();
    // Drawing from now on is announced again.
    restado_ = static_cast<std::uint16_t>(xcb_damage_subtract(c_, dano_, XCB_NONE, XCB_NONE).sequence);
    ya_restado_ = true;
    const std::size_t paso = std::size_t{ancho_} * 4;
    const std::size_t tam = paso * alto_;
    if (tam == 0) return std::nullopt;
    const auto ancho = static_cast<std::uint16_t>(ancho_), alto = static_cast<std::uint16_t>(alto_);
    std::uint8_t* pixeles = nullptr;
    const std::int64_t tiempo = ahora();
    const bool con_memoria = shm_ && memoria_.asegurar(c_, tam);
    const auto pedido_shm = con_memoria ? xcb_shm_get_image(c_, fuente, x_, y_, ancho, alto, ~0u,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, memoria_.segmento(), 0)
                                        : xcb_shm_get_image_cookie_t{};
    const auto pedido_imagen = con_memoria
                                   ? xcb_get_image_cookie_t{}
                                   : xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, fuente, x_, y_, ancho, alto, ~0u);
    // Where the pointer is, asked with the picture: both answers come in one round trip.
    std::optional<xcb_query_pointer_cookie_t> pedido_puntero;
    if (cursor_) pedido_puntero = xcb_query_pointer(c_, w_);
    const auto sin_cuadro = [&] {
      if (pedido_puntero) xcb_discard_reply(c_, pedido_puntero->sequence);
      return std::nullopt;
    };
    if (con_memoria) {
      xcb_generic_error_t* e = nullptr;
      auto r = tomar(xcb_shm_get_image_reply(c_, pedido_shm, &e));
      auto error = tomar(e);
      // Refused while the window changes (unmapped or resized meanwhile): the next event brings it back.
      if (!r || r->size != tam) return sin_cuadro();
      pixeles = memoria_.datos();
    } else {
      auto r = tomar(xcb_get_image_reply(c_, pedido_imagen, nullptr));
      if (!r || static_cast<std::size_t>(xcb_get_image_data_length(r.get())) != tam) return sin_cuadro();
      copia_.assign(xcb_get_image_data(r.get()), xcb_get_image_data(r.get()) + tam);
      pixeles = copia_.data();
    }
    if (profundidad_ < 32 && !ajustes_.solo_color) {
      // Pixels without alpha carry whatever the server left in that byte.
      auto* p = reinterpret_cast<std::uint32_t*>(pixeles);
      for (std::size_t i = 0; i < tam / 4; ++i) p[i] |= 0xff000000u;
    }
    if (pedido_puntero) dibujar_puntero(pixeles, paso, *pedido_puntero, tiempo);
    return CuadroGrabado{ancho_, alto_, static_cast<std::uint32_t>(paso), {pixeles, tam}, tiempo};
  }

  xcb_connection_t* c_;
  xcb_window_t raiz_;
  // The window read: the captured one, or the root for an area.
  xcb_window_t w_;
  std::optional<Rectangulo> area_;
  AjustesGrabacion ajustes_;
  xcb_damage_damage_t dano_ = XCB_NONE;
  xcb_pixmap_t mapa_ = XCB_NONE;
  xcb_atom_t estado_wm_ = XCB_NONE;
  std::uint8_t evento_dano_ = 0, evento_cursor_ = 0, evento_randr_ = 0;
  std::uint16_t clase_ = 0;
  std::uint8_t profundidad_ = 0;
  // Where the picture lies in `w_`, and its size.
  std::int16_t x_ = 0, y_ = 0;
  std::uint32_t ancho_ = 0, alto_ = 0;
  bool composite_ = false, shm_ = false, cursor_ = false;
  bool redirigida_ = false, en_vista_ = false, revisar_vista_ = true;
  bool mapeada_ = false, pendiente_ = false, cerrada_ = false;
  bool randr15_ = false, revisar_area_ = false;
  std::int64_t revisada_ = 0, mirar_puntero_ = 0;
  // The sequence number of the last subtraction of damage.
  std::uint16_t restado_ = 0;
  bool ya_restado_ = false;
  // The pointer's picture, read again after the server announces another; where the last frame showed it.
  Respuesta<xcb_xfixes_get_cursor_image_reply_t> imagen_cursor_;
  std::optional<std::pair<int, int>> puntero_dibujado_;
  MemoriaCompartida memoria_;
  std::vector<std::uint8_t> copia_;
  // The last frame handed over, its pixels in `memoria_` or `copia_`.
  std::optional<CuadroGrabado> ultimo_;
};

class CapturaX11 final : public CapturaEnCurso {
public:
  CapturaX11(std::shared_ptr<Compartido> compartido, std::thread hilo)
      : compartido_(std::move(compartido)), hilo_(std::move(hilo)) {}
  ~CapturaX11() override { (void)detener(); }

  bool terminada() const override { return compartido_->terminada; }

  Hecho detener() override {
    if (hilo_.joinable()) {
      parar();
      hilo_.join();
    }
    return compartido_->resultado;
  }

  void parar() override {
    compartido_->alto = true;
    const std::uint64_t uno = 1;
    (void)!::write(compartido_->despertador.get(), &uno, sizeof uno);
  }

private:
  std::shared_ptr<Compartido> compartido_;
  std::thread hilo_;
};

void hilo_captura(std::shared_ptr<Compartido> compartido, std::string pantalla, Fuente fuente, AjustesGrabacion ajustes,
                  CrearReceptor crear, std::promise<Hecho> arranque) {
  bool avisado = false;
  auto avisar = [&](Hecho h) {
    if (!avisado) arranque.set_value(std::move(h));
    avisado = true;
  };
  try {
    xcb_window_t raiz = XCB_NONE;
    auto* c = conectar(pantalla, raiz);
    if (!c) {
      avisar(fallo(Clase::Ausente, "cannot open display " + pantalla));
    } else {
      Sesion sesion(c, raiz, fuente, ajustes);
      if (auto abierta = sesion.abrir(); !abierta) {
        avisar(std::move(abierta));
      } else {
        auto receptor = crear();
        if (!receptor) {
          avisar(fallo("no receiver for the frames"));
        } else {
          avisar({});
          compartido->resultado = sesion.correr(*receptor, *compartido);
        }
      }
    }
  } catch (const std::exception& e) {
    if (avisado) compartido->resultado = fallo(e.what());
    avisar(fallo(e.what()));
  } catch (...) {
    if (avisado) compartido->resultado = fallo("the capture failed");
    avisar(fallo("the capture failed"));
  }
  compartido->terminada = true;
}

Resultado<std::unique_ptr<CapturaEnCurso>> grabar(const std::string& pantalla, Fuente fuente,
                                                  const AjustesGrabacion& ajustes, CrearReceptor crear) {
  if (pantalla.empty() && !std::getenv("DISPLAY")) return fallo(Clase::Ausente, "no X display");
  auto compartido = std::make_shared<Compartido>();
  compartido->despertador = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (compartido->despertador.get() < 0) return fallo_so(errno);
  std::promise<Hecho> arranque;
  auto listo = arranque.get_future();
  auto hilo = hilo_nuevo([compartido, pantalla, fuente = std::move(fuente), ajustes, crear = std::move(crear),
                          arranque = std::move(arranque)]() mutable {
    hilo_captura(std::move(compartido), std::move(pantalla), std::move(fuente), ajustes, std::move(crear),
                 std::move(arranque));
  });
  if (!hilo) return std::unexpected(hilo.error());
  auto empezada = listo.get();
  if (!empezada) {
    hilo->join();
    return std::unexpected(empezada.error());
  }
  return std::make_unique<CapturaX11>(std::move(compartido), std::move(*hilo));
}

} // namespace

Resultado<std::unique_ptr<CapturaEnCurso>> grabar_ventana(const std::string& pantalla, std::uint32_t ventana,
                                                          const AjustesGrabacion& ajustes, CrearReceptor crear) {
  return grabar(pantalla, Fuente{ventana, std::nullopt}, ajustes, std::move(crear));
}

Resultado<std::unique_ptr<CapturaEnCurso>> grabar_area(const std::string& pantalla, const Rectangulo& area,
                                                       const AjustesGrabacion& ajustes, CrearReceptor crear) {
  return grabar(pantalla, Fuente{XCB_NONE, area}, ajustes, std::move(crear));
}

} // namespace vq::plataforma::x11
