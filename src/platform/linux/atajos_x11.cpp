/*
 * Takes global keyboard shortcuts from an X server and runs a callback when one is pressed. Text
 * such as "Ctrl+Alt+K" is parsed into a modifier mask and a keysym, the keysym is looked up in the
 * keymap read at construction, and the resulting keycode is grabbed on the root window. One
 * listening thread reads the key events and matches them against the registrations, which it
 * shares with the callers under one mutex. Callers use the same connection, so they wake the
 * thread through an eventfd after their own requests.
 */
#include "platform/atajos.h"
#include "platform/linux/x11.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vq::plataforma {

namespace {

struct Combinacion {
  std::uint16_t modificadores = 0;
  xcb_keysym_t tecla = 0;
};

// The only state bits compared when a key arrives; lock and button bits are dropped. Ctrl+Alt with
// Num Lock on Mod2 arrives as 4+8+16 = 28 and is compared as 12.
constexpr std::uint16_t kRelevantes =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4; // Shift, Control, Alt, Super

// Changes ASCII letters only, whatever the locale; the bytes of any other UTF-8 character pass
// through untouched.
std::string mayusculas(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Synonyms give the same bit, so leer() rejects "Ctrl+Control+K" as a repeated modifier.
std::optional<std::uint16_t> modificador(std::string_view parte) {
  static const std::map<std::string, std::uint16_t, std::less<>> nombres = {{"CONTROL", XCB_MOD_MASK_CONTROL},
                                                                            {"CTRL", XCB_MOD_MASK_CONTROL},
                                                                            {"ALT", XCB_MOD_MASK_1},
                                                                            {"SHIFT", XCB_MOD_MASK_SHIFT},
                                                                            {"SUPER", XCB_MOD_MASK_4},
                                                                            {"META", XCB_MOD_MASK_4}};
  auto it = nombres.find(mayusculas(parte));
  if (it == nombres.end()) return std::nullopt;
  return it->second;
}

std::optional<xcb_keysym_t> tecla(std::string_view parte) {
  static const std::map<std::string, xcb_keysym_t, std::less<>> nombres =
      {{"TAB", XK_Tab},       {"BACKQUOTE", XK_grave}, {"INSERT", XK_Insert},
       {"HOME", XK_Home},     {"END", XK_End},         {"PAGEUP", XK_Prior},
       {"PAGEDOWN", XK_Next}, {"PAUSE", XK_Pause},     {"SCROLLLOCK", XK_Scroll_Lock}};
  const std::string m = mayusculas(parte);
  // The lowercase keysym is used even for "K", since that is what the key gives without Shift;
  // Shift counts only as a modifier.
  if (m.size() == 1 && m[0] >= 'A' && m[0] <= 'Z') return XK_a + (m[0] - 'A');
  if (m.size() == 1 && m[0] >= '0' && m[0] <= '9') return XK_0 + (m[0] - '0');
  // "F" alone was already taken as a letter. "F12" gives n = 1*10+2 = 12 and so XK_F1 + 11; "F25"
  // is refused, and "F0" falls through to the names, where it is not found.
  if (m.size() >= 2 && m.size() <= 3 && m[0] == 'F' && m[1] >= '1' && m[1] <= '9') {
    int n = 0;
    for (std::size_t i = 1; i < m.size(); ++i) {
      if (m[i] < '0' || m[i] > '9') return std::nullopt;
      n = n * 10 + (m[i] - '0');
    }
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    return std::nullopt;
  }
  auto it = nombres.find(m);
  if (it == nombres.end()) return std::nullopt;
  return it->second;
}

// Splits at each "+": every part but the last must be a distinct modifier, and the last one the
// key. No spaces are trimmed, so "Ctrl + K" fails on "Ctrl ".
Resultado<Combinacion> leer(std::string_view texto) {
  std::vector<std::string_view> partes;
  std::size_t desde = 0;
  while (true) {
    auto mas = texto.find('+', desde);
    // The loop pushes at least one part, even for empty text, so back() below is valid. "Ctrl+"
    // gives "Ctrl" and an empty part, which is reported as a missing key.
    partes.push_back(texto.substr(desde, mas == std::string_view::npos ? std::string_view::npos : mas - desde));
    if (mas == std::string_view::npos) break;
    desde = mas + 1;
  }
  Combinacion c;
  for (std::size_t i = 0; i + 1 < partes.size(); ++i) {
    auto m = modificador(partes[i]);
    if (!m) return fallo("«" + std::string(partes[i]) + "» no es Control, Alt, Shift ni Super");
    if (c.modificadores & *m) return fallo("«" + std::string(partes[i]) + "» está dos veces");
    c.modificadores |= *m;
  }
  const auto final = partes.back();
  if (final.empty() || modificador(final)) return fallo("falta la tecla después de los modificadores");
  auto t = tecla(final);
  if (!t) return fallo("«" + std::string(final) + "» no es una tecla que se pueda usar");
  // A bare letter or digit would be taken away from every program the user types in.
  if (!c.modificadores && (*t < XK_F1 || *t > XK_F24))
    return fallo("una tecla sin modificadores tiene que ser F1 a F24");
  c.tecla = *t;
  return c;
}

using x11::Respuesta;
using x11::tomar;

class AtajosX11 : public Atajos {
public:
  // Never fails outright: without a server or an eventfd no thread starts, and the other methods
  // read a non-joinable hilo_ as "no shortcuts here". The keymap is read before the thread starts,
  // so both sides can use it later without the lock.
  explicit AtajosX11(const std::string& pantalla) {
    x_ = x11::conectar(pantalla, raiz_);
    if (!x_) return;
    leer_teclado();
    despertar_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (despertar_ >= 0) hilo_ = std::thread([this] { escuchar(); });
  }

  ~AtajosX11() override {
    if (hilo_.joinable()) {
      // Set before the wake-up, so the thread finds it true once it has read the eventfd. The
      // connection and the eventfd are closed only after the join, as the thread uses both.
      parar_ = true;
      despertar();
      hilo_.join();
    }
    if (despertar_ >= 0) ::close(despertar_);
    if (x_) xcb_disconnect(x_); // the server drops this connection's grabs with it
  }

  // Checks the text alone; a shortcut accepted here can still be missing from the keyboard or
  // taken by another program.
  Hecho comprobar(std::string_view atajo) override {
    VQ_TRY(leer(atajo));
    return {};
  }

  Hecho registrar(const std::string& nombre, std::string_view atajo, std::function<void()> al_pulsar) override {
    std::lock_guard b(mutex_);
    DespertarAlFinal d{*this};
    // The name's previous shortcut goes first, so registering the same combination again does not
    // clash with itself. Any failure after this leaves the name with no shortcut.
    if (auto viejo = registros_.find(nombre); viejo != registros_.end()) {
      soltar(viejo->second);
      registros_.erase(viejo);
    }
    auto c = VQ_TRY(leer(atajo));
    if (!hilo_.joinable())
      return fallo(Clase::Ausente, "no hay un servidor X para tomar atajos globales (X11 o XWayland)");
    // The server would not report this clash: it refuses a grab only when another client holds the
    // combination.
    for (const auto& [otro, r] : registros_)
      if (r.combinacion.modificadores == c.modificadores && r.combinacion.tecla == c.tecla)
        return fallo(Clase::Espera, "el launcher ya lo usa para " + otro);
    auto codigo = codigo_de(c.tecla);
    if (!codigo) return fallo(Clase::General, "el teclado no tiene la tecla de «" + std::string(atajo) + "»");
    Registro r{c, *codigo, std::make_shared<std::function<void()>>(std::move(al_pulsar))};
    // Caps Lock and Num Lock are modifiers to X: a grab without them misses every press made while either is on.
    for (auto extra : extras()) {
      auto error = tomar(xcb_request_check(x_, xcb_grab_key_checked(x_, 1, raiz_, c.modificadores | extra, *codigo,
                                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
      if (error) {
        // Undoes the variants already grabbed, so a combination is held whole or not at all.
        // Releasing one that was never taken is no error in X.
        soltar(r);
        if (error->error_code == XCB_ACCESS)
          return fallo(Clase::Espera, "otro programa ya tiene tomada esa combinación");
        return fallo(Clase::General,
                     "el servidor X rechazó el atajo (error " + std::to_string(error->error_code) + ")");
      }
    }
    registros_.emplace(nombre, std::move(r));
    return {};
  }

  // An unknown name counts as success. The entry is forgotten even when the server reports an
  // error on release.
  Hecho quitar(const std::string& nombre) override {
    std::lock_guard b(mutex_);
    DespertarAlFinal d{*this};
    auto it = registros_.find(nombre);
    if (it == registros_.end()) return {};
    auto r = std::move(it->second);
    registros_.erase(it);
    return soltar(r);
  }

  // Tells whether another program holds the keyboard by trying to grab it for a moment.
  bool teclado_ajeno() override {
    std::lock_guard b(mutex_);
    if (!hilo_.joinable()) return false;
    DespertarAlFinal d{*this};
    // A press of ours holds the keyboard until its key goes up, and while it does no other program can
    // hold it; a grab now would end ours early and its release would go to the game.
    for (const auto& [nombre, r] : registros_)
      if (auto t = teclas_.find(r.codigo); t != teclas_.end() && t->second.abajo) return false;
    auto r = tomar(xcb_grab_keyboard_reply(x_,
                                           xcb_grab_keyboard(x_, 0, raiz_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                             XCB_GRAB_MODE_ASYNC),
                                           nullptr));
    if (!r) return false;
    if (r->status == XCB_GRAB_STATUS_SUCCESS) {
      // Let go before answering, so a game that takes the keyboard right after finds it free.
      xcb_ungrab_keyboard(x_, XCB_CURRENT_TIME);
      // The answer itself is not used. Requests are handled in order, so once it arrives the
      // ungrab has taken effect.
      std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
      return false;
    }
    // Only these two statuses mean that another client has a grab; other refusals say nothing
    // about one.
    return r->status == XCB_GRAB_STATUS_ALREADY_GRABBED || r->status == XCB_GRAB_STATUS_FROZEN;
  }

private:
  // Waiting for a request's answer on this thread may read a key press off the socket into libxcb's queue,
  // where the listener, asleep in poll() on an empty socket, would not see it until the next event arrived.
  struct DespertarAlFinal {
    AtajosX11& a;
    ~DespertarAlFinal() { a.despertar(); }
  };
  // Callable from any thread. Writes add up in the eventfd's counter, so several before the
  // listener wakes cost it a single read.
  void despertar() {
    std::uint64_t uno = 1;
    if (despertar_ >= 0) (void)!::write(despertar_, &uno, sizeof uno);
  }

  // Keeps the keycode that was grabbed, so the release names the same key. The callback is shared
  // so that atender() can hold on to it after the entry is gone.
  struct Registro {
    Combinacion combinacion;
    xcb_keycode_t codigo;
    std::shared_ptr<std::function<void()>> al_pulsar;
  };

  // The lock states each shortcut is grabbed and released under. With Num Lock on Mod2 they are 0,
  // 2, 16 and 18; with no Num Lock found, just 0 and 2.
  std::vector<std::uint16_t> extras() const {
    std::vector<std::uint16_t> e{0, XCB_MOD_MASK_LOCK};
    if (num_lock_) e.insert(e.end(), {num_lock_, static_cast<std::uint16_t>(num_lock_ | XCB_MOD_MASK_LOCK)});
    return e;
  }

  // Goes on through all the variants after an error and returns the first one. Callers in this
  // class hold the mutex or, as in registrar(), have not stored the entry yet.
  Hecho soltar(const Registro& r) {
    Hecho h;
    for (auto extra : extras()) {
      auto error = tomar(
          xcb_request_check(x_, xcb_ungrab_key_checked(x_, r.codigo, raiz_, r.combinacion.modificadores | extra)));
      if (error && h) h = fallo("el servidor X no soltó el atajo (error " + std::to_string(error->error_code) + ")");
    }
    return h;
  }

  void leer_teclado() {
    const auto* setup = xcb_get_setup(x_);
    primer_codigo_ = setup->min_keycode;
    const int cuantos = setup->max_keycode - setup->min_keycode + 1;
    auto mapa =
        tomar(xcb_get_keyboard_mapping_reply(x_, xcb_get_keyboard_mapping(x_, primer_codigo_, cuantos), nullptr));
    if (mapa) {
      simbolos_por_codigo_ = mapa->keysyms_per_keycode;
      const auto* s = xcb_get_keyboard_mapping_keysyms(mapa.get());
      simbolos_.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(mapa.get()));
    }
    // Which of the eight modifiers Num Lock is varies with the keymap.
    auto mods = tomar(xcb_get_modifier_mapping_reply(x_, xcb_get_modifier_mapping(x_), nullptr));
    // Needs the symbol table filled just above. A match in row m = 4 of the modifier map gives 1
    // << 4 = 16, which is Mod2.
    auto num = codigo_de(XK_Num_Lock);
    if (mods && num) {
      const auto* codigos = xcb_get_modifier_mapping_keycodes(mods.get());
      for (int m = 0; m < 8; ++m)
        for (int k = 0; k < mods->keycodes_per_modifier; ++k)
          if (codigos[m * mods->keycodes_per_modifier + k] == *num) num_lock_ = static_cast<std::uint16_t>(1u << m);
    }
  }

  // Searches column by column, so a key that gives the symbol unshifted wins over one that gives
  // it only with Shift or another level. With a first keycode of 8, row 30 is keycode 38.
  std::optional<xcb_keycode_t> codigo_de(xcb_keysym_t simbolo) const {
    if (!simbolos_por_codigo_) return std::nullopt;
    for (int columna = 0; columna < simbolos_por_codigo_; ++columna)
      for (std::size_t i = 0; i < simbolos_.size() / simbolos_por_codigo_; ++i)
        if (simbolos_[i * simbolos_por_codigo_ + columna] == simbolo)
          return static_cast<xcb_keycode_t>(primer_codigo_ + i);
    return std::nullopt;
  }

  void escuchar() {
    std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(x_), POLLIN, 0}, pollfd{despertar_, POLLIN, 0}};
    while (true) {
      // Empties libxcb's queue before sleeping, because poll() sees only the socket. An event
      // queued by a caller after this point is covered by the eventfd, which makes poll() return
      // at once.
      while (auto* e = xcb_poll_for_event(x_)) {
        auto evento = tomar(e);
        atender(*evento);
      }
      if (xcb_connection_has_error(x_)) return;
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) {
        // Reading resets the counter to zero; otherwise poll() would keep returning immediately.
        std::uint64_t n = 0;
        (void)!::read(despertar_, &n, sizeof n);
        if (parar_) return;
      }
    }
  }

  void atender(const xcb_generic_event_t& e) {
    // Drops the top bit, which marks events sent by another client. Press and release share one
    // layout, so the cast below serves both.
    const auto tipo = e.response_type & 0x7f;
    if (tipo != XCB_KEY_PRESS && tipo != XCB_KEY_RELEASE) return;
    const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(e);
    std::shared_ptr<std::function<void()>> al_pulsar;
    {
      std::lock_guard b(mutex_);
      auto& estado = teclas_[k.detail];
      if (tipo == XCB_KEY_RELEASE) {
        estado.abajo = false;
        estado.soltada = k.time;
        return;
      }
      // A held key repeats: either as presses without releases, or (without detectable auto-repeat) as a
      // release and a press carrying the same time.
      const bool repetida = estado.abajo || (estado.soltada && *estado.soltada == k.time);
      estado.abajo = true;
      if (repetida) return;
      for (const auto& [nombre, r] : registros_)
        if (r.codigo == k.detail && r.combinacion.modificadores == (k.state & kRelevantes)) al_pulsar = r.al_pulsar;
    }
    // Runs on the listening thread with the mutex free, so the callback may call registrar() or
    // quitar(). It can therefore still be running when a quitar() from another thread returns.
    if (al_pulsar) (*al_pulsar)();
  }

  struct EstadoTecla {
    bool abajo = false;
    // Empty until the first release, so a first press is never taken for a repeat.
    std::optional<xcb_timestamp_t> soltada;
  };

  xcb_connection_t* x_ = nullptr;
  xcb_window_t raiz_ = 0;
  int despertar_ = -1;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
  xcb_keycode_t primer_codigo_ = 0;
  int simbolos_por_codigo_ = 0;
  std::vector<xcb_keysym_t> simbolos_;
  std::uint16_t num_lock_ = 0;
  // Guards registros_ and teclas_; the connection, root window and keymap fields are set before
  // the thread starts.
  std::mutex mutex_;
  std::map<std::string, Registro> registros_;
  std::map<xcb_keycode_t, EstadoTecla> teclas_; // written by the listening thread
};

} // namespace

// Returns an object even when the display cannot be opened; registrar() then reports the absence.
std::unique_ptr<Atajos> atajos_x11(const std::string& pantalla) { return std::make_unique<AtajosX11>(pantalla); }

} // namespace vq::plataforma
