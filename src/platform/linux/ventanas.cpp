/*
 * Answers questions about X11 windows (which is in front, whether one shows, which process owns
 * it) and copies a window's pixels into a Cuadro. The queries, capturar and preparar take the
 * mutex and go through conectar, which opens the connection on first use and replaces it once
 * broken. A capture picks its source, the window itself or its off-screen pixmap, then leer_imagen
 * copies it through shared memory or, failing that, over the socket. An earlier preparar leaves a
 * warmed buffer that the next fitting capture uses up, and soltar gives that memory back.
 * Recording only passes on the display's name and stays off this connection.
 */
#include "platform/ventanas.h"
#include "platform/linux/grabacion_x11.h"
#include "platform/linux/x11.h"

#include "core/rutas.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vq::plataforma {

namespace {

using x11::Respuesta;

// One connection of the launcher's own, kept open.
class VentanasX11 : public Ventanas {
public:
  explicit VentanasX11(std::optional<std::string> pantalla) : pantalla_(std::move(pantalla)) {}
  ~VentanasX11() override {
    if (!c_) return;
    // The segment is let go while the connection it is attached to still exists.
    memoria_.soltar(c_);
    xcb_disconnect(c_);
  }

  IdVentana ventana_adelante() override {
    std::lock_guard b(mutex_);
    return conectar() ? x11::ventana_adelante(c_, raiz_) : 0;
  }

  bool visible(IdVentana ventana) override {
    std::lock_guard b(mutex_);
    if (!conectar() || ventana == 0) return false;
    auto w = static_cast<xcb_window_t>(ventana);
    Respuesta<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    // Viewable means the window and all its ancestors are mapped; it may still be wholly covered
    // by others.
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    auto oculta = atomo("_NET_WM_STATE_HIDDEN");
    // The length counts 32-bit units, so up to 64 states are read; the reply's value length is in
    // bytes, hence the division by 4 below.
    Respuesta<xcb_get_property_reply_t> estado(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atomo("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr));
    if (estado && estado->format == 32) {
      auto* atomos = static_cast<xcb_atom_t*>(xcb_get_property_value(estado.get()));
      for (int i = 0; i < xcb_get_property_value_length(estado.get()) / 4; ++i)
        if (oculta != XCB_NONE && atomos[i] == oculta) return false;
    }
    return true;
  }

  std::uint32_t proceso_de(IdVentana ventana) override {
    std::lock_guard b(mutex_);
    if (!conectar() || ventana == 0) return 0;
    // Zero stands alike for no display, no window and a window that doesn't state its process.
    return propiedad(static_cast<xcb_window_t>(ventana), atomo("_NET_WM_PID"), XCB_ATOM_CARDINAL).value_or(0);
  }

  Resultado<Cuadro> capturar(IdVentana ventana, std::chrono::milliseconds limite) override {
    std::lock_guard b(mutex_);
    if (!conectar()) return fallo(Clase::Ausente, "no X display");
    auto w = static_cast<xcb_window_t>(ventana);
    xcb_generic_error_t* e = nullptr;
    Respuesta<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), &e));
    if (!g) {
      Respuesta<xcb_generic_error_t> error(e);
      return fallo(x11::texto_error(e));
    }
    Respuesta<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    // The server refuses to read an unmapped window, so this case is told apart beforehand as
    // Espera.
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || g->width == 0 || g->height == 0)
      return fallo(Clase::Espera, "the window is not on screen");

    // A window wholly in view is read where it shows. A covered one held off-screen by a compositor has
    // its own picture, read as it is; any other is held off-screen by us for this picture alone: a game
    // left so would lose page flipping and pay a copy for every frame.
    xcb_drawable_t origen = w;
    xcb_pixmap_t mapa = XCB_NONE;
    bool redirigida = false;
    if (composite_ && !x11::a_la_vista(c_, raiz_, w, *g, a->_class)) {
      mapa = xcb_generate_id(c_);
      // Naming the pixmap works only on a window that is already redirected, so success means
      // someone else holds it off-screen and nothing has to be undone. A refused request creates
      // nothing, which lets the same id serve for the second try after redirigir.
      if (!nombrar_imagen(w, mapa)) {
        redirigida = redirigir(w, limite);
        if (!redirigida || !nombrar_imagen(w, mapa)) mapa = XCB_NONE;
      }
      // If no pixmap could be named, the window itself is read.
      if (mapa != XCB_NONE) origen = mapa;
    }
    auto cuadro = leer_imagen(origen, g->width, g->height, g->depth);
    // The name is a reference of ours to the pixmap and has to be freed even when the redirection
    // is not ours. The redirection is undone by its own flag, since it may have succeeded where
    // naming then failed.
    if (mapa != XCB_NONE) xcb_free_pixmap(c_, mapa);
    if (redirigida) xcb_composite_unredirect_window(c_, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Neither request above waits for a reply; without the flush they could sit in the output
    // buffer and leave the window redirected.
    xcb_flush(c_);
    return cuadro;
  }

  // The server's first write into fresh shared pages and ours into a fresh buffer fault every page in,
  // which on a loaded machine is most of a first picture's time: done once here, off the press.
  void preparar() override {
    std::lock_guard b(mutex_);
    if (!conectar()) return;
    Respuesta<xcb_get_geometry_reply_t> raiz(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, raiz_), nullptr));
    if (!raiz) return;
    // Four bytes a pixel for the whole screen: 1920 by 1080 takes 8,294,400 bytes, enough for any
    // window no larger than the screen.
    const std::size_t tam = std::size_t{raiz->width} * raiz->height * 4;
    if (reserva_.capacity() < tam) reserva_.assign(tam, 0);
    if (!shm_ || !memoria_.asegurar(c_, tam)) return;
    Respuesta<xcb_shm_get_image_reply_t> r(
        xcb_shm_get_image_reply(c_,
                                xcb_shm_get_image(c_, raiz_, 0, 0, raiz->width, raiz->height, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, memoria_.segmento(), 0),
                                nullptr));
    if (r) std::memcpy(reserva_.data(), memoria_.datos(), std::min<std::size_t>(r->size, tam));
  }

  Resultado<std::unique_ptr<CapturaEnCurso>> grabar(IdVentana ventana, CrearReceptor crear) override {
    // X window ids have 32 bits; a larger value would be cut by the cast below and name some other
    // window.
    if (ventana == 0 || ventana > UINT32_MAX) return fallo("BadWindow");
    // A recording's pace: 60 frames a second on average, so a game drawing at 60 loses none to jitter.
    return x11::grabar_ventana(pantalla_.value_or(""), static_cast<std::uint32_t>(ventana),
                               {.intervalo = 10'000'000 / 60, .en_promedio = true}, std::move(crear));
  }

  void soltar() override {
    std::lock_guard b(mutex_);
    // Swapping with an empty vector frees the storage; clear would keep the capacity.
    std::vector<std::uint8_t>().swap(reserva_);
    memoria_.soltar(c_);
  }

private:
  // Call with the mutex held. True means c_ and raiz_ are usable; on failure c_ stays null, so the
  // next call tries again.
  bool conectar() {
    if (c_ && !xcb_connection_has_error(c_)) return true;
    if (c_) {
      // The attachment went with the old connection; only this side's mapping is left.
      memoria_.olvidar();
      xcb_disconnect(c_);
      c_ = nullptr;
      // Atom numbers belong to the server that gave them out and may mean something else after
      // reconnecting.
      atomos_.clear();
    }
    int pantalla = 0;
    const char* nombre = pantalla_ ? pantalla_->c_str() : nullptr;
    if (!pantalla_ && !std::getenv("DISPLAY")) return false;
    auto* c = xcb_connect(nombre, &pantalla);
    if (xcb_connection_has_error(c)) {
      // xcb_connect returns an object even on failure, and it still has to be released.
      xcb_disconnect(c);
      return false;
    }
    c_ = c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // The display name picks the screen: ":0.1" sets pantalla to 1, so the iterator moves one step
    // past the first.
    for (int i = 0; i < pantalla && it.rem; ++i) xcb_screen_next(&it);
    raiz_ = it.data->root;
    auto presente = [this](xcb_extension_t* ext) { return x11::tiene_extension(c_, ext); };
    if (presente(&xcb_composite_id)) {
      Respuesta<xcb_composite_query_version_reply_t> comp(
          xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
      // Naming a window's pixmap came with Composite 0.2, so 0.1 does not count as having it.
      composite_ = comp && (comp->major_version > 0 || comp->minor_version >= 2);
    }
    if (presente(&xcb_shm_id)) {
      Respuesta<xcb_shm_query_version_reply_t> shm(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
      shm_ = shm != nullptr;
    }
    const auto* datos = xcb_get_extension_data(c_, &xcb_damage_id);
    if (datos && datos->present) {
      Respuesta<xcb_damage_query_version_reply_t> dano(
          xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
      damage_ = dano != nullptr;
    }
    // The server assigns event numbers at run time, so the damage event is found from the
    // extension's first one.
    evento_dano_ = damage_ ? datos->first_event + XCB_DAMAGE_NOTIFY : 0;
    return true;
  }

  xcb_atom_t atomo(const char* nombre) {
    if (auto it = atomos_.find(nombre); it != atomos_.end()) return it->second;
    const xcb_atom_t a = x11::atomo_existente(c_, nombre);
    atomos_[nombre] = a;
    return a;
  }

  std::optional<std::uint32_t> propiedad(xcb_window_t w, xcb_atom_t a, xcb_atom_t tipo) {
    if (a == XCB_NONE) return std::nullopt;
    Respuesta<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, a, tipo, 0, 1), nullptr));
    // A missing property comes back with format 0, so it ends here as no value.
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    return *static_cast<std::uint32_t*>(xcb_get_property_value(r.get()));
  }

  // The checked request waits for the server's verdict; no error in return means mapa now names
  // the picture.
  bool nombrar_imagen(xcb_window_t w, xcb_pixmap_t mapa) {
    return !Respuesta<xcb_generic_error_t>(
        xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, w, mapa)));
  }

  // Off-screen, the window keeps its whole picture even under others. The parts that were covered
  // come only when the program redraws them, so this waits until its drawing settles. False when the
  // server refused: nothing is ours to undo then.
  bool redirigir(xcb_window_t w, std::chrono::milliseconds limite) {
    // Damage is watched before redirecting, so the redraw that the redirection sets off cannot
    // slip by unseen. With no time to wait, or no damage extension, the window is redirected
    // without waiting.
    xcb_damage_damage_t dano = XCB_NONE;
    if (damage_ && limite.count() > 0) {
      dano = xcb_generate_id(c_);
      xcb_damage_create(c_, dano, w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    const bool hecho = !Respuesta<xcb_generic_error_t>(
        xcb_request_check(c_, xcb_composite_redirect_window_checked(c_, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (!hecho && dano != XCB_NONE) xcb_damage_destroy(c_, dano);
    if (!hecho || dano == XCB_NONE) return hecho;
    // A limit of 1000 ms is cut to 400, one of 100 stays. Until the first damage the wait may use
    // all of it; after that, 25 ms without events counts as settled.
    auto fin = std::chrono::steady_clock::now() + std::min(limite, std::chrono::milliseconds(400));
    auto quieto = std::chrono::milliseconds(25);
    bool hubo = false;
    while (std::chrono::steady_clock::now() < fin) {
      xcb_flush(c_);
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      auto espera =
          hubo ? quieto : std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      // At least 1 ms: a remainder under that rounds down to 0 and would make the loop spin.
      if (::poll(&p, 1, static_cast<int>(std::max<long>(espera.count(), 1))) <= 0) {
        if (hubo) break;
        continue;
      }
      while (Respuesta<xcb_generic_event_t> ev{xcb_poll_for_event(c_)}) {
        // The mask drops the bit that marks events sent by other clients. Other kinds of event are
        // discarded.
        if ((ev->response_type & 0x7f) == evento_dano_) {
          hubo = true;
          // At this report level the server speaks up only when the damaged area stops being
          // empty; without emptying it here, no later drawing would be reported.
          xcb_damage_subtract(c_, dano, XCB_NONE, XCB_NONE);
        }
      }
    }
    xcb_damage_destroy(c_, dano);
    xcb_flush(c_);
    return hecho;
  }

  Resultado<Cuadro> leer_imagen(xcb_drawable_t origen, std::uint16_t ancho, std::uint16_t alto, std::uint8_t prof) {
    const std::size_t tam = std::size_t{ancho} * alto * 4;
    Cuadro cuadro{ancho, alto, {}};
    // The prepared buffer, when it is large enough: its pages are in already.
    if (reserva_.capacity() >= tam) cuadro.pixeles = std::exchange(reserva_, {});
    bool leida = false;
    if (shm_ && memoria_.asegurar(c_, tam)) {
      xcb_generic_error_t* e = nullptr;
      Respuesta<xcb_shm_get_image_reply_t> r(
          xcb_shm_get_image_reply(c_,
                                  xcb_shm_get_image(c_, origen, 0, 0, ancho, alto, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                    memoria_.segmento(), 0),
                                  &e));
      Respuesta<xcb_generic_error_t> error(e);
      // Only four bytes a pixel are accepted. An 800 by 600 window of depth 16 yields 960,000
      // bytes instead of 1,920,000, so it goes on to the plain request and fails there as an
      // unsupported depth.
      if (r && r->size == tam) {
        const auto* p = memoria_.datos();
        cuadro.pixeles.assign(p, p + tam);
        leida = true;
      }
    }
    if (!leida) {
      xcb_generic_error_t* e = nullptr;
      Respuesta<xcb_get_image_reply_t> r(
          xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, origen, 0, 0, ancho, alto, ~0u), &e));
      Respuesta<xcb_generic_error_t> error(e);
      if (!r) return fallo(x11::texto_error(e));
      if (static_cast<std::size_t>(xcb_get_image_data_length(r.get())) != tam)
        return fallo("unsupported pixel depth " + std::to_string(prof));
      auto* p = xcb_get_image_data(r.get());
      cuadro.pixeles.assign(p, p + tam);
    }
    // Below depth 32 the fourth byte carries no alpha, so it is set to opaque; at 32 the window's
    // own alpha is kept.
    if (prof < 32)
      for (std::size_t i = 3; i < tam; i += 4) cuadro.pixeles[i] = 0xff;
    return cuadro;
  }

  std::mutex mutex_;
  // None means the display named by DISPLAY; conectar fails when that is unset.
  std::optional<std::string> pantalla_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t raiz_ = 0;
  bool composite_ = false, shm_ = false, damage_ = false;
  std::uint8_t evento_dano_ = 0;
  std::map<std::string, xcb_atom_t> atomos_;
  x11::MemoriaCompartida memoria_;
  // Filled by preparar, handed to a picture by leer_imagen, freed by soltar.
  std::vector<std::uint8_t> reserva_;
};

} // namespace

Ventanas& ventanas_del_sistema() {
  // Built at the first call and shared by all callers; the connection itself waits for the first
  // query.
  static VentanasX11 ventanas(std::nullopt);
  return ventanas;
}

std::unique_ptr<Ventanas> ventanas_de_pantalla(const std::string& pantalla) {
  return std::make_unique<VentanasX11>(pantalla);
}

std::optional<std::filesystem::path> ruta_proceso(std::uint32_t pid) {
  std::error_code ec;
  // The link cannot be read once the process is gone, or when it belongs to another user and
  // permission is lacking; both give none.
  auto ruta = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return ruta;
}

} // namespace vq::plataforma
