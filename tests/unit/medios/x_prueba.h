#pragma once
// Test windows on an X server of the test's own (Xvfb), so the screenshot tests need no display from
// outside and never touch the user's.
#include "core/descriptor.h"
#include "http_prueba.h"
#include "servidor_x_prueba.h"

#include <csignal>
#include <cstdint>
#include <spawn.h>
#include <string>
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
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) entorno.emplace_back(*e);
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

// The picture ventana_prueba draws, pixel by pixel (BGR).
inline void pixel_de_prueba(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>((x / 2) & 0xff);
  p[1] = static_cast<std::uint8_t>((y / 2) & 0xff);
  p[2] = static_cast<std::uint8_t>(((x + y) / 4) & 0xff);
}

} // namespace vq::prueba
