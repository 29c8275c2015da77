// A test game for the recording tests: a window that draws numbered frames (see cuadros_numerados.h) at a
// steady rate, over a smooth background with a moving bar, and optionally plays a tone.
//
//   juego_cuadros ANCHO ALTO [--fps N] [--cambio CUADRO ANCHOxALTO] [--tono HZ] [--segundos S] [--tiempos]
//
// Prints the window's id once its first frame is on screen; with --tiempos, then "cuadro N MS" for each frame
// once it is sent to the X server, MS the wall clock in milliseconds, for latency measurements. Frame n is drawn at
// start + n / fps; a frame whose time has passed by more than a frame is not drawn, and its number is skipped. Lives
// until its input closes (or S seconds have passed), then prints "omitidos N", the numbers it skipped.
#include "cuadros_numerados.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vq::prueba::cuadros;

std::int64_t ahora_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Plays a sine at `hz` until `fin` is raised.
void tocar(double hz, const std::atomic<bool>& fin) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
  int error = 0;
  pa_simple* s =
      pa_simple_new(nullptr, "juego_cuadros", PA_STREAM_PLAYBACK, nullptr, "tono", &spec, nullptr, nullptr, &error);
  if (!s) {
    std::fprintf(stderr, "sin sonido: %s\n", pa_strerror(error));
    return;
  }
  std::vector<std::int16_t> bloque(480 * 2);
  std::uint64_t n = 0;
  while (!fin) {
    for (std::size_t i = 0; i < bloque.size(); i += 2, ++n)
      bloque[i] = bloque[i + 1] =
          static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 48000));
    if (pa_simple_write(s, bloque.data(), bloque.size() * 2, &error) < 0) break;
  }
  pa_simple_free(s);
}

class Juego {
public:
  Juego(xcb_connection_t* c, xcb_screen_t* s, std::uint16_t ancho, std::uint16_t alto) : c_(c), s_(s) {
    w_ = xcb_generate_id(c);
    std::uint32_t eventos[] = {XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w_, s->root, 0, 0, ancho, alto, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_EVENT_MASK, eventos);
    std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w_, atomo("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 13, "juego_cuadros");
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, w_, 0, nullptr);
    tamano(ancho, alto);
    xcb_map_window(c, w_);
  }

  xcb_window_t ventana() const { return w_; }

  // The window and its pictures take the new size; the window manager, if any, may refuse it.
  void cambiar(std::uint16_t ancho, std::uint16_t alto) {
    std::uint32_t v[] = {ancho, alto};
    xcb_configure_window(c_, w_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    tamano(ancho, alto);
  }

  // Frame `n`, drawn off-screen and put on the window in one copy, so no picture is ever half drawn.
  void dibujar(std::uint32_t n) {
    const int barra = ancho_ / 16;
    const int y0 = alto_ / 4;
    xcb_copy_area(c_, fondo_, atras_, gc_, 0, 0, 0, 0, ancho_, alto_);
    for (int fila = 0; fila < 2; ++fila)
      for (int bit = 0; bit < kBits; ++bit) {
        const auto celda_ = celda(ancho_, alto_, fila, bit);
        rellenar(celda_.x, celda_.y, celda_.ancho, celda_.alto, blanca(n, fila, bit) ? 0xffffff : 0x000000);
      }
    const int x = static_cast<int>((n * 8) % static_cast<std::uint32_t>(std::max(ancho_ - barra, 1)));
    rellenar(x, y0, barra, alto_ - y0, 0xd04020);
    xcb_copy_area(c_, atras_, w_, gc_, 0, 0, 0, 0, ancho_, alto_);
    xcb_flush(c_);
  }

private:
  xcb_atom_t atomo(const char* nombre) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(nombre)), nombre),
                                    nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }

  void rellenar(int x, int y, int ancho, int alto, std::uint32_t color) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &color);
    xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(ancho),
                      static_cast<std::uint16_t>(alto)};
    xcb_poly_fill_rectangle(c_, atras_, gc_, 1, &r);
  }

  void tamano(std::uint16_t ancho, std::uint16_t alto) {
    if (fondo_) {
      xcb_free_pixmap(c_, fondo_);
      xcb_free_pixmap(c_, atras_);
    }
    ancho_ = ancho;
    alto_ = alto;
    fondo_ = xcb_generate_id(c_);
    atras_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, s_->root_depth, fondo_, w_, ancho, alto);
    xcb_create_pixmap(c_, s_->root_depth, atras_, w_, ancho, alto);
    // A smooth background, like a game's scenery; sent once in bands a request can hold.
    const std::uint16_t banda = 16;
    std::vector<std::uint8_t> pixeles(std::size_t{ancho} * banda * 4);
    for (std::uint16_t y0 = 0; y0 < alto; y0 += banda) {
      const auto filas = static_cast<std::uint16_t>(std::min<int>(banda, alto - y0));
      for (std::uint16_t y = 0; y < filas; ++y)
        for (std::uint16_t x = 0; x < ancho; ++x) {
          auto* p = &pixeles[(std::size_t{y} * ancho + x) * 4];
          p[0] = static_cast<std::uint8_t>(x / 3);
          p[1] = static_cast<std::uint8_t>((y0 + y) / 3);
          p[2] = static_cast<std::uint8_t>(0x40 + (x + y0 + y) / 8);
          p[3] = 0;
        }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, fondo_, gc_, ancho, filas, 0, static_cast<std::int16_t>(y0), 0,
                    s_->root_depth, static_cast<std::uint32_t>(std::size_t{ancho} * filas * 4), pixeles.data());
    }
  }

  xcb_connection_t* c_;
  xcb_screen_t* s_;
  xcb_window_t w_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t fondo_ = 0, atras_ = 0;
  int ancho_ = 0, alto_ = 0;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const auto ancho = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto alto = static_cast<std::uint16_t>(std::atoi(argv[2]));
  double fps = 60, tono = 0, segundos = 0;
  bool tiempos = false;
  long cambio = -1;
  unsigned nuevo_ancho = 0, nuevo_alto = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fps" && i + 1 < argc) fps = std::atof(argv[++i]);
    else if (a == "--tono" && i + 1 < argc) tono = std::atof(argv[++i]);
    else if (a == "--segundos" && i + 1 < argc) segundos = std::atof(argv[++i]);
    else if (a == "--tiempos") tiempos = true;
    else if (a == "--cambio" && i + 2 < argc) {
      cambio = std::atol(argv[++i]);
      if (std::sscanf(argv[++i], "%ux%u", &nuevo_ancho, &nuevo_alto) != 2) return 2;
    } else return 2;
  }
  if (ancho == 0 || alto == 0 || fps <= 0) return 2;

  int n_pantalla = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &n_pantalla);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  Juego juego(c, s, ancho, alto);
  xcb_flush(c);

  std::atomic<bool> fin{false};
  std::thread sonido;
  if (tono > 0) sonido = std::thread(tocar, tono, std::cref(fin));

  // The first frame once the window shows.
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const bool expuesta = (e->response_type & 0x7f) == XCB_EXPOSE;
    std::free(e);
    if (expuesta) break;
  }
  juego.dibujar(0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: it is drawn
  std::printf("%u\n", juego.ventana());
  std::fflush(stdout);

  const double periodo = 1e9 / fps;
  const std::int64_t inicio = ahora_ns();
  std::uint64_t omitidos = 0;
  for (std::uint32_t n = 1;; ++n) {
    std::int64_t cuando = inicio + static_cast<std::int64_t>(periodo * n);
    while (ahora_ns() > cuando + static_cast<std::int64_t>(periodo)) {
      ++n;
      ++omitidos;
      cuando = inicio + static_cast<std::int64_t>(periodo * n);
    }
    if (segundos > 0 && cuando - inicio >= static_cast<std::int64_t>(segundos * 1e9)) break;
    bool cerrar = false;
    for (std::int64_t falta; (falta = cuando - ahora_ns()) > 0;) {
      pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>((falta + 999'999) / 1'000'000)) > 0 && fds[0].revents) {
        char b[64];
        if (::read(0, b, sizeof b) <= 0) {
          cerrar = true;
          break;
        }
      }
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    }
    if (cerrar || xcb_connection_has_error(c)) break;
    if (static_cast<long>(n) == cambio)
      juego.cambiar(static_cast<std::uint16_t>(nuevo_ancho), static_cast<std::uint16_t>(nuevo_alto));
    juego.dibujar(n);
    if (tiempos) {
      timespec t{};
      ::clock_gettime(CLOCK_REALTIME, &t);
      std::printf("cuadro %u %.3f\n", n, static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6);
      std::fflush(stdout);
    }
  }
  fin = true;
  if (sonido.joinable()) sonido.join();
  std::printf("omitidos %llu\n", static_cast<unsigned long long>(omitidos));
  std::fflush(stdout);
  xcb_disconnect(c);
}
