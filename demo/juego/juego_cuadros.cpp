// The local demo's game, and the recording tests': a window that draws a scene at a steady rate (a smooth
// background, a moving bar, optionally a title in large letters) with each frame's number in its picture (see
// cuadros_numerados.h), and optionally plays a tone.
//
//   juego_cuadros ANCHO ALTO [--fps N] [--cambio CUADRO ANCHOxALTO] [--tono HZ] [--pulsos] [--segundos S] [--tiempos]
//                 [--titulo TEXTO] [--color RRGGBB] [--sin-numeros] [--logro CODIGO]... [--hasta-cerrar]
//
// Prints the window's id once its first frame is on screen; with --tiempos, then "cuadro N MS" for each frame
// once it is sent to the X server, MS the wall clock in milliseconds, for latency measurements. Frame n is drawn at
// start + n / fps; a frame whose time has passed by more than a frame is not drawn, and its number is skipped. Lives
// until its input closes, its window is closed (or S seconds have passed), then prints "omitidos N", the numbers it
// skipped. --pulsos sounds the tone a moment each second instead of all along. --titulo names the window and is
// drawn on it, over a background of --color's hue. --logro reports the achievement to the launcher's local channel
// (VELQUORA_LOCAL_URL, with VELQUORA_LOCAL_TOKEN) once the window shows.
//
// The demo's titles run it with --hasta-cerrar, as a game started by the launcher: it reads no input (the
// launcher's, which is not the game's) and prints nothing, and lives until its window is closed.
#include "cuadros_numerados.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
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

// Plays a sine at `hz` until `fin` is raised: all along, or with `pulsos` a fifth of each second, faded in and
// out so it does not click. Without a sound server the game runs silent.
void tocar(double hz, bool pulsos, const std::string& nombre, const std::atomic<bool>& fin) {
  constexpr int kTasa = 48000;
  pa_sample_spec spec{PA_SAMPLE_S16LE, kTasa, 2};
  int error = 0;
  pa_simple* s =
      pa_simple_new(nullptr, nombre.c_str(), PA_STREAM_PLAYBACK, nullptr, "tono", &spec, nullptr, nullptr, &error);
  if (!s) {
    std::fprintf(stderr, "sin sonido: %s\n", pa_strerror(error));
    return;
  }
  std::vector<std::int16_t> bloque(480 * 2);
  std::uint64_t n = 0;
  while (!fin) {
    for (std::size_t i = 0; i < bloque.size(); i += 2, ++n) {
      double volumen = 1;
      if (pulsos) {
        const double t = static_cast<double>(n % kTasa) / kTasa; // within the second
        volumen = t < 0.2 ? std::sin(std::numbers::pi * t / 0.2) : 0;
      }
      bloque[i] = bloque[i + 1] = static_cast<std::int16_t>(
          12000 * volumen * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kTasa));
    }
    if (pa_simple_write(s, bloque.data(), bloque.size() * 2, &error) < 0) break;
  }
  pa_simple_free(s);
}

// Reports an achievement to the launcher's local channel, as a game does: a POST of {"codigo"} to /v1/logro with
// the session token it was started with. Answers the status (0 when none came).
int reportar_logro(const std::string& codigo) {
  const char* url = std::getenv("VELQUORA_LOCAL_URL");
  const char* token = std::getenv("VELQUORA_LOCAL_TOKEN");
  const std::string prefijo = "http://127.0.0.1:";
  if (!url || !token || !std::string(url).starts_with(prefijo)) return 0;
  const int puerto = std::atoi(url + prefijo.size());
  if (puerto <= 0 || puerto > 65535) return 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The launcher asks its page, which may take a few seconds to answer.
  timeval espera{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string respuesta;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) {
    const std::string cuerpo = "{\"codigo\":\"" + codigo + "\"}";
    const std::string pedido =
        "POST /v1/logro HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\nAuthorization: Bearer " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
        "\r\nConnection: close\r\n\r\n" + cuerpo;
    if (::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(pedido.size())) {
      char bloque[512];
      for (ssize_t n; respuesta.size() < 4096 && (n = ::read(fd, bloque, sizeof bloque)) > 0;)
        respuesta.append(bloque, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // "HTTP/1.1 201 ..."
  return respuesta.starts_with("HTTP/1.") && respuesta.size() > 12 ? std::atoi(respuesta.c_str() + 9) : 0;
}

// The channel takes codes of lower-case letters, digits, '_' and '-'.
bool codigo_valido(const std::string& codigo) {
  return !codigo.empty() && std::all_of(codigo.begin(), codigo.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
  });
}

// The title in the server's core font's encoding (ISO 8859-1): what lies past it becomes '?'.
std::string latin1(const std::string& utf8) {
  std::string s;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) s += static_cast<char>(b);
    else if ((b & 0xe0) == 0xc0 && i + 1 < utf8.size()) {
      const unsigned cp = ((b & 0x1fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3fu);
      s += cp < 0x100 ? static_cast<char>(cp) : '?';
    } else if ((b & 0xc0) != 0x80) s += '?';
  }
  return s;
}

struct Aspecto {
  std::string titulo = "juego_cuadros";
  bool con_titulo = false;
  std::uint32_t color = 0; // 0xRRGGBB; 0 keeps the plain test background
  bool numeros = true;
};

class Juego {
public:
  Juego(xcb_connection_t* c, xcb_screen_t* s, std::uint16_t ancho, std::uint16_t alto, Aspecto aspecto)
      : c_(c), s_(s), aspecto_(std::move(aspecto)) {
    w_ = xcb_generate_id(c);
    std::uint32_t eventos[] = {XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w_, s->root, 0, 0, ancho, alto, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_EVENT_MASK, eventos);
    std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w_, atomo("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const auto& nombre = aspecto_.titulo;
    const auto largo = static_cast<std::uint32_t>(nombre.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w_, atomo("_NET_WM_NAME"), atomo("UTF8_STRING"), 8, largo,
                        nombre.data());
    const auto plano = latin1(nombre);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(plano.size()), plano.data());
    // The window manager's close button asks instead of cutting the connection.
    protocolos_ = atomo("WM_PROTOCOLS");
    cerrar_ = atomo("WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w_, protocolos_, XCB_ATOM_ATOM, 32, 1, &cerrar_);
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, w_, 0, nullptr);
    tamano(ancho, alto);
    xcb_map_window(c, w_);
  }

  xcb_window_t ventana() const { return w_; }

  // Whether the event is the window manager asking the window to close.
  bool pide_cerrar(const xcb_generic_event_t* e) const {
    if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
    return m->type == protocolos_ && m->data.data32[0] == cerrar_;
  }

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
    if (aspecto_.numeros)
      for (int fila = 0; fila < 2; ++fila)
        for (int bit = 0; bit < kBits; ++bit) {
          const auto celda_ = celda(ancho_, alto_, fila, bit);
          rellenar(atras_, celda_.x, celda_.y, celda_.ancho, celda_.alto, blanca(n, fila, bit) ? 0xffffff : 0x000000);
        }
    const int x = static_cast<int>((n * 8) % static_cast<std::uint32_t>(std::max(ancho_ - barra, 1)));
    rellenar(atras_, x, y0, barra, alto_ - y0, aspecto_.color ? aclarar(aspecto_.color) : 0xd04020);
    rellenar(atras_, sombra_, 0x101010);
    rellenar(atras_, titulo_, 0xffffff);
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

  static std::uint32_t aclarar(std::uint32_t color) {
    std::uint32_t r = 0;
    for (int corrimiento = 0; corrimiento < 24; corrimiento += 8) {
      const auto canal = (color >> corrimiento) & 0xff;
      r |= ((canal + 0xff) / 2) << corrimiento;
    }
    return r;
  }

  void rellenar(xcb_drawable_t destino, int x, int y, int ancho, int alto, std::uint32_t color) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &color);
    xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(ancho),
                      static_cast<std::uint16_t>(alto)};
    xcb_poly_fill_rectangle(c_, destino, gc_, 1, &r);
  }

  // BGRA of the background at (x, y): smooth, like a game's scenery, and kind to JPEG and H.264.
  void pixel_fondo(int x, int y, std::uint8_t* p) const {
    if (!aspecto_.color) {
      p[0] = static_cast<std::uint8_t>(x / 3);
      p[1] = static_cast<std::uint8_t>(y / 3);
      p[2] = static_cast<std::uint8_t>(0x40 + (x + y) / 8);
      p[3] = 0;
      return;
    }
    // The title's hue, bright at the top and darker below, with a slight light from the left.
    const double luz =
        1.0 - 0.65 * y / std::max(alto_, 1) + 0.15 * (1.0 - static_cast<double>(x) / std::max(ancho_, 1));
    for (int i = 0; i < 3; ++i) {
      const double canal = ((aspecto_.color >> (8 * i)) & 0xff) * luz;
      p[i] = static_cast<std::uint8_t>(std::clamp(canal, 0.0, 255.0));
    }
    p[3] = 0;
  }

  // The title in the server's own font ("fixed", built into every X server), as the blocks of its pixels enlarged,
  // and those of its shadow; centred in the lower part of the window, below the numbers.
  void medir_titulo() {
    const auto texto = latin1(aspecto_.titulo);
    if (texto.empty() || texto.size() > 255) return;
    const xcb_font_t fuente = xcb_generate_id(c_);
    if (auto* e = xcb_request_check(c_, xcb_open_font_checked(c_, fuente, 5, "fixed"))) {
      std::free(e);
      return;
    }
    auto* datos = xcb_query_font_reply(c_, xcb_query_font(c_, fuente), nullptr);
    if (!datos) {
      xcb_close_font(c_, fuente);
      return;
    }
    const int ascenso = datos->font_ascent, alto_letra = datos->font_ascent + datos->font_descent;
    const int ancho_texto = datos->max_bounds.character_width * static_cast<int>(texto.size());
    std::free(datos);
    if (alto_letra <= 0 || ancho_texto <= 0 || ancho_texto > 0xffff) {
      xcb_close_font(c_, fuente);
      return;
    }
    const auto lienzo = xcb_generate_id(c_);
    xcb_create_pixmap(c_, s_->root_depth, lienzo, w_, static_cast<std::uint16_t>(ancho_texto),
                      static_cast<std::uint16_t>(alto_letra));
    const auto gc = xcb_generate_id(c_);
    std::uint32_t valores[] = {0xffffff, 0x000000, fuente};
    xcb_create_gc(c_, gc, lienzo, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, valores);
    xcb_image_text_8(c_, static_cast<std::uint8_t>(texto.size()), lienzo, gc, 0, static_cast<std::int16_t>(ascenso),
                     texto.c_str());
    auto* imagen = xcb_get_image_reply(c_,
                                       xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, lienzo, 0, 0,
                                                     static_cast<std::uint16_t>(ancho_texto),
                                                     static_cast<std::uint16_t>(alto_letra), ~0u),
                                       nullptr);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, lienzo);
    xcb_close_font(c_, fuente);
    if (!imagen) return;
    const int bytes = xcb_get_image_data_length(imagen);
    const std::uint8_t* px = xcb_get_image_data(imagen);
    const int paso = alto_letra > 0 ? bytes / alto_letra : 0;
    const int por_pixel = ancho_texto > 0 ? paso / ancho_texto : 0;
    if (por_pixel < 3) {
      std::free(imagen);
      return;
    }
    const int escala = std::max(1, std::min(ancho_ * 3 / 4 / std::max(ancho_texto, 1), alto_ / 6 / alto_letra));
    const int x0 = (ancho_ - ancho_texto * escala) / 2;
    const int y0 = alto_ * 5 / 8 - alto_letra * escala / 2;
    titulo_.clear();
    for (int y = 0; y < alto_letra; ++y)
      for (int x = 0; x < ancho_texto; ++x) {
        const auto* p = px + y * paso + x * por_pixel;
        if (p[0] | p[1] | p[2])
          titulo_.push_back({static_cast<std::int16_t>(x0 + x * escala), static_cast<std::int16_t>(y0 + y * escala),
                             static_cast<std::uint16_t>(escala), static_cast<std::uint16_t>(escala)});
      }
    std::free(imagen);
    const int sombra = std::max(1, escala / 3);
    sombra_ = titulo_;
    for (auto& b : sombra_) {
      b.x = static_cast<std::int16_t>(b.x + sombra);
      b.y = static_cast<std::int16_t>(b.y + sombra);
    }
  }

  void rellenar(xcb_drawable_t destino, const std::vector<xcb_rectangle_t>& bloques, std::uint32_t color) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &color);
    // A request holds a bounded number of rectangles.
    for (std::size_t i = 0; i < bloques.size(); i += 4096)
      xcb_poly_fill_rectangle(c_, destino, gc_,
                              static_cast<std::uint32_t>(std::min<std::size_t>(4096, bloques.size() - i)),
                              bloques.data() + i);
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
    // Sent once in bands a request can hold.
    const std::uint16_t banda = 16;
    std::vector<std::uint8_t> pixeles(std::size_t{ancho} * banda * 4);
    for (std::uint16_t y0 = 0; y0 < alto; y0 += banda) {
      const auto filas = static_cast<std::uint16_t>(std::min<int>(banda, alto - y0));
      for (std::uint16_t y = 0; y < filas; ++y)
        for (std::uint16_t x = 0; x < ancho; ++x) pixel_fondo(x, y0 + y, &pixeles[(std::size_t{y} * ancho + x) * 4]);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, fondo_, gc_, ancho, filas, 0, static_cast<std::int16_t>(y0), 0,
                    s_->root_depth, static_cast<std::uint32_t>(std::size_t{ancho} * filas * 4), pixeles.data());
    }
    titulo_.clear();
    sombra_.clear();
    if (aspecto_.con_titulo) medir_titulo();
  }

  xcb_connection_t* c_;
  xcb_screen_t* s_;
  Aspecto aspecto_;
  xcb_window_t w_ = 0;
  xcb_atom_t protocolos_ = XCB_NONE, cerrar_ = XCB_NONE;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t fondo_ = 0, atras_ = 0;
  int ancho_ = 0, alto_ = 0;
  std::vector<xcb_rectangle_t> titulo_, sombra_;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const auto ancho = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto alto = static_cast<std::uint16_t>(std::atoi(argv[2]));
  double fps = 60, tono = 0, segundos = 0;
  bool tiempos = false, pulsos = false, hasta_cerrar = false;
  long cambio = -1;
  unsigned nuevo_ancho = 0, nuevo_alto = 0;
  Aspecto aspecto;
  std::vector<std::string> logros;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fps" && i + 1 < argc) fps = std::atof(argv[++i]);
    else if (a == "--tono" && i + 1 < argc) tono = std::atof(argv[++i]);
    else if (a == "--pulsos") pulsos = true;
    else if (a == "--segundos" && i + 1 < argc) segundos = std::atof(argv[++i]);
    else if (a == "--tiempos") tiempos = true;
    else if (a == "--hasta-cerrar") hasta_cerrar = true;
    else if (a == "--sin-numeros") aspecto.numeros = false;
    else if (a == "--titulo" && i + 1 < argc) {
      aspecto.titulo = argv[++i];
      aspecto.con_titulo = true;
    } else if (a == "--color" && i + 1 < argc) {
      const std::string color = argv[++i];
      char* fin = nullptr;
      aspecto.color = static_cast<std::uint32_t>(std::strtoul(color.c_str(), &fin, 16));
      if (color.size() != 6 || *fin || !aspecto.color) return 2;
    } else if (a == "--logro" && i + 1 < argc && codigo_valido(argv[i + 1])) logros.emplace_back(argv[++i]);
    else if (a == "--cambio" && i + 2 < argc) {
      cambio = std::atol(argv[++i]);
      if (std::sscanf(argv[++i], "%ux%u", &nuevo_ancho, &nuevo_alto) != 2) return 2;
    } else return 2;
  }
  if (ancho == 0 || alto == 0 || fps <= 0) return 2;
  const bool imprimir = !hasta_cerrar;

  int n_pantalla = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &n_pantalla);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::string nombre = aspecto.titulo;
  Juego juego(c, s, ancho, alto, std::move(aspecto));
  xcb_flush(c);

  std::atomic<bool> fin{false};
  std::thread sonido;
  if (tono > 0) sonido = std::thread(tocar, tono, pulsos, nombre, std::cref(fin));

  // The first frame once the window shows.
  bool cerrar = false;
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const bool expuesta = (e->response_type & 0x7f) == XCB_EXPOSE;
    cerrar = juego.pide_cerrar(e);
    std::free(e);
    if (expuesta || cerrar) break;
  }
  juego.dibujar(0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: it is drawn
  if (imprimir) {
    std::printf("%u\n", juego.ventana());
    std::fflush(stdout);
  }
  // Answered by the launcher's page, which may take its time: the frames go on meanwhile.
  std::thread informe;
  if (!logros.empty())
    informe = std::thread([logros] {
      for (const auto& codigo : logros) std::fprintf(stderr, "logro %s: %d\n", codigo.c_str(), reportar_logro(codigo));
    });

  const double periodo = 1e9 / fps;
  const std::int64_t inicio = ahora_ns();
  std::uint64_t omitidos = 0;
  for (std::uint32_t n = 1; !cerrar; ++n) {
    std::int64_t cuando = inicio + static_cast<std::int64_t>(periodo * n);
    while (ahora_ns() > cuando + static_cast<std::int64_t>(periodo)) {
      ++n;
      ++omitidos;
      cuando = inicio + static_cast<std::int64_t>(periodo * n);
    }
    if (segundos > 0 && cuando - inicio >= static_cast<std::int64_t>(segundos * 1e9)) break;
    for (std::int64_t falta; !cerrar && (falta = cuando - ahora_ns()) > 0;) {
      // The launcher's input is not the game's: with --hasta-cerrar it is left alone.
      pollfd fds[2] = {{hasta_cerrar ? -1 : 0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>((falta + 999'999) / 1'000'000)) > 0 && fds[0].revents) {
        char b[64];
        if (::read(0, b, sizeof b) <= 0) cerrar = true;
      }
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        cerrar = cerrar || juego.pide_cerrar(e);
        std::free(e);
      }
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
  // The window goes at once; an achievement still being answered is waited for.
  xcb_disconnect(c);
  fin = true;
  if (sonido.joinable()) sonido.join();
  if (informe.joinable()) informe.join();
  if (imprimir) {
    std::printf("omitidos %llu\n", static_cast<unsigned long long>(omitidos));
    std::fflush(stdout);
  }
}
