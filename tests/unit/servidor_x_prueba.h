#pragma once
// A private X server (Xvfb) for tests of the X11 services, a way to type on it with xdotool, and a client of
// the test's own on it.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vq::prueba {

class ServidorX {
public:
  // `extra`: more of Xvfb's options ("-extension", "RANDR" to leave one out, say).
  explicit ServidorX(std::vector<std::string> extra = {}) {
    // Made before the fork: the child of a process with threads may only exec.
    std::vector<std::string> args{"Xvfb",         "-displayfd", "",          "-screen", "0",
                                  "2560x1024x24", "-noreset",   "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    args[2] = std::to_string(tubo[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(tubo[0]);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(tubo[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string numero;
    char c;
    while (::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
    ::close(tubo[0]);
    if (!numero.empty()) pantalla_ = ":" + numero;
  }
  ~ServidorX() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ServidorX(const ServidorX&) = delete;
  ServidorX& operator=(const ServidorX&) = delete;

  bool listo() const { return !pantalla_.empty(); }
  const std::string& pantalla() const { return pantalla_; }

  // Runs xdotool against this server; true when it succeeded.
  bool xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return programa(args);
  }
  // Runs a program (xrandr, say) against this server; true when it succeeded.
  bool programa(const std::vector<std::string>& args) const {
    pid_t p = ::fork();
    if (p == 0) {
      ::setenv("DISPLAY", pantalla_.c_str(), 1);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      int nulo = ::open("/dev/null", O_WRONLY);
      ::dup2(nulo, 1);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    int estado = 0;
    return p > 0 && ::waitpid(p, &estado, 0) == p && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  }

private:
  pid_t pid_ = -1;
  std::string pantalla_;
};

// A client of the test's own: makes windows and sets on them what programs and window managers set. Every
// change is carried out by the server before the call returns.
class ClienteX {
public:
  explicit ClienteX(const std::string& pantalla) : x_(xcb_connect(pantalla.c_str(), nullptr)) {
    auto* s = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    raiz_ = s->root;
    visual_ = s->root_visual;
  }
  ~ClienteX() { xcb_disconnect(x_); }
  ClienteX(const ClienteX&) = delete;
  ClienteX& operator=(const ClienteX&) = delete;

  struct Nueva {
    int x = 0, y = 0, ancho = 300, alto = 200;
    // Override-redirect: placed exactly where asked, and no window manager's.
    bool sin_gestor = false;
    bool mapear = true;
    std::uint32_t fondo = 0;
    std::uint16_t borde = 0;
    xcb_window_t padre = XCB_NONE;
  };
  xcb_window_t ventana(const Nueva& n) {
    auto id = xcb_generate_id(x_);
    const std::uint32_t valores[] = {n.fondo, n.sin_gestor ? 1u : 0u};
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, id, n.padre ? n.padre : raiz_, static_cast<std::int16_t>(n.x),
                      static_cast<std::int16_t>(n.y), static_cast<std::uint16_t>(n.ancho),
                      static_cast<std::uint16_t>(n.alto), n.borde, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, valores);
    if (n.mapear) xcb_map_window(x_, id);
    sincronizar();
    return id;
  }
  void destruir(xcb_window_t v) {
    xcb_destroy_window(x_, v);
    sincronizar();
  }
  xcb_atom_t atomo(const std::string& n) {
    auto* r = xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, n.size(), n.c_str()), nullptr);
    auto a = r->atom;
    std::free(r);
    return a;
  }
  void poner(xcb_window_t v, const std::string& propiedad, xcb_atom_t tipo, std::vector<std::uint32_t> valores) {
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, v, atomo(propiedad), tipo, 32,
                        static_cast<std::uint32_t>(valores.size()), valores.data());
    sincronizar();
  }
  xcb_window_t raiz() const { return raiz_; }
  xcb_connection_t* conexion() const { return x_; }
  // A round trip: whatever was asked before is done.
  void sincronizar() { std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

private:
  xcb_connection_t* x_;
  xcb_window_t raiz_;
  xcb_visualid_t visual_;
};

} // namespace vq::prueba
