// A window that draws a known picture, for the screenshot tests: `ventana_prueba ANCHO ALTO patron`
// draws the pattern of `pixel_de_prueba` and takes the input focus; `... tapa` is a plain grey window
// that takes nothing. Prints the window's id once it is drawn and lives until its input closes.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// BGRA of the pattern at (x, y): smooth, so JPEG keeps it close.
void pixel_de_prueba(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>((x / 2) & 0xff);
  p[1] = static_cast<std::uint8_t>((y / 2) & 0xff);
  p[2] = static_cast<std::uint8_t>(((x + y) / 4) & 0xff);
  p[3] = 0;
}

void dibujar(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint16_t ancho, std::uint16_t alto,
             bool patron) {
  const std::uint16_t banda = 16;
  std::vector<std::uint8_t> pixeles(std::size_t{ancho} * banda * 4);
  for (std::uint16_t y0 = 0; y0 < alto; y0 += banda) {
    std::uint16_t filas = std::min<std::uint16_t>(banda, alto - y0);
    for (std::uint16_t y = 0; y < filas; ++y)
      for (std::uint16_t x = 0; x < ancho; ++x) {
        auto* p = &pixeles[(std::size_t{y} * ancho + x) * 4];
        if (patron) pixel_de_prueba(x, y0 + y, p);
        else p[0] = p[1] = p[2] = 0x80;
      }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, ancho, filas, 0, static_cast<std::int16_t>(y0), 0, 24,
                  static_cast<std::uint32_t>(std::size_t{ancho} * filas * 4), pixeles.data());
  }
  xcb_flush(c);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  auto ancho = static_cast<std::uint16_t>(std::atoi(argv[1]));
  auto alto = static_cast<std::uint16_t>(std::atoi(argv[2]));
  bool patron = std::string(argv[3]) == "patron";
  int n = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &n);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  std::uint32_t valores[] = {XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, ancho, alto, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_EVENT_MASK, valores);
  auto atomo = [&](const char* nombre) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(nombre)), nombre),
                                    nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  };
  std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atomo("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);

  bool anunciada = false;
  while (true) {
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return 4;
    if (fds[1].revents) {
      char b[64];
      if (::read(0, b, sizeof b) <= 0) return 0;
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_EXPOSE) {
        dibujar(c, w, gc, ancho, alto, patron);
        if (!anunciada) {
          if (patron) xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
          auto* g = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr); // a round trip: all drawn
          std::free(g);
          std::printf("%u\n", w);
          std::fflush(stdout);
          anunciada = true;
        }
      }
      std::free(e);
    }
    if (xcb_connection_has_error(c)) return 5;
  }
}
