#pragma once
// Test windows on an X server of the test's own (Xvfb), so the screenshot tests need no display from
// outside and never touch the user's.
#include "core/descriptor.h"
#include "http_prueba.h"
#include "servidor_x_prueba.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <cstdint>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vq::prueba {

// A program started with its input and output on pipes; closing its input ends it.
class ProgramaHijo {
public:
  ProgramaHijo(std::vector<std::string> argumentos, std::vector<std::string> entorno_extra = {}) {
    auto entrada = crear_tubo();
    auto salida = crear_tubo();
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada->lectura.get(), 0);
    posix_spawn_file_actions_adddup2(&acciones, salida->escritura.get(), 1);
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A variable named in `entorno_extra` replaces the inherited one: with both, the child may read either.
    auto nombre = [](std::string_view e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e)
      if (std::ranges::none_of(entorno_extra, [&](const std::string& x) { return nombre(x) == nombre(*e); }))
        entorno.emplace_back(*e);
    for (auto& e : entorno_extra) entorno.push_back(e);
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &acciones, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
    entrada_ = std::move(entrada->escritura);
    salida_ = std::move(salida->lectura);
  }
  ~ProgramaHijo() {
    if (pid_ <= 0) return;
    entrada_ = Descriptor();
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // One line of its output (without the line break); empty when it ended first.
  std::string linea() {
    std::string l;
    char c;
    while (::read(salida_.get(), &c, 1) == 1 && c != '\n') l.push_back(c);
    return l;
  }
  int salida_fd() const { return salida_.get(); }
  // Closes its input, which asks it to end.
  void cerrar_entrada() { entrada_ = Descriptor(); }
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  Descriptor entrada_, salida_;
};

// A test window (see tests/programas/ventana_prueba.cpp) on the server: the program and its window's id
// once it is drawn.
inline std::pair<std::unique_ptr<ProgramaHijo>, std::uint32_t> ventana_de_prueba(const ServidorX& x, int ancho,
                                                                                 int alto, const char* modo) {
  auto h = std::make_unique<ProgramaHijo>(std::vector<std::string>{programa_prueba("ventana_prueba").string(),
                                                                   std::to_string(ancho), std::to_string(alto), modo},
                                          std::vector<std::string>{"DISPLAY=" + x.pantalla()});
  auto id = h->linea();
  return {std::move(h), id.empty() ? 0u : static_cast<std::uint32_t>(std::stoul(id))};
}

// Moves a window; the test's server has no window manager, so the move is carried out as asked.
inline void mover(const ServidorX& x, std::uint32_t ventana, std::int32_t px, std::int32_t py) {
  auto* c = xcb_connect(x.pantalla().c_str(), nullptr);
  const std::uint32_t valores[] = {static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py)};
  xcb_configure_window(c, ventana, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, valores);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: carried out
  xcb_disconnect(c);
}

// Whether anyone holds the window off-screen: only then does the server name its picture.
inline bool fuera_de_pantalla(const ServidorX& x, std::uint32_t ventana) {
  auto* c = xcb_connect(x.pantalla().c_str(), nullptr);
  std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  const auto mapa = xcb_generate_id(c);
  auto* e = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, ventana, mapa));
  const bool si = e == nullptr;
  std::free(e);
  xcb_disconnect(c);
  return si;
}

// The test game (see tests/programas/juego_cuadros.cpp) on the server, with its options: the program and
// its window's id once the first frame is drawn.
inline std::pair<std::unique_ptr<ProgramaHijo>, std::uint32_t> juego_de_prueba(const ServidorX& x, int ancho, int alto,
                                                                               std::vector<std::string> opciones = {}) {
  std::vector<std::string> args{programa_prueba("juego_cuadros").string(), std::to_string(ancho), std::to_string(alto)};
  args.insert(args.end(), opciones.begin(), opciones.end());
  auto h = std::make_unique<ProgramaHijo>(std::move(args), std::vector<std::string>{"DISPLAY=" + x.pantalla()});
  auto id = h->linea();
  return {std::move(h), id.empty() ? 0u : static_cast<std::uint32_t>(std::stoul(id))};
}

// Ends the test game and gives the numbers it skipped because it drew late (on a loaded machine): no
// capture could have had those.
inline std::uint32_t omitidos_del_juego(ProgramaHijo& juego) {
  juego.cerrar_entrada();
  for (auto l = juego.linea(); !l.empty(); l = juego.linea())
    if (l.starts_with("omitidos ")) return static_cast<std::uint32_t>(std::stoul(l.substr(9)));
  return 0;
}

// The picture ventana_prueba draws, pixel by pixel (BGR).
inline void pixel_de_prueba(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>((x / 2) & 0xff);
  p[1] = static_cast<std::uint8_t>((y / 2) & 0xff);
  p[2] = static_cast<std::uint8_t>(((x + y) / 4) & 0xff);
}

} // namespace vq::prueba
