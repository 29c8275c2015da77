#pragma once
// An X server of the test's own (Xvfb) and test windows on it, so the screenshot tests need no
// display from outside and never touch the user's.
#include "core/descriptor.h"
#include "http_prueba.h"

#include <csignal>
#include <cstdint>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vq::prueba {

// A program started with its input and output on pipes; closing its input ends it.
class Hijo {
public:
  Hijo(std::vector<std::string> argumentos, std::vector<std::string> entorno_extra = {}) {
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
  ~Hijo() {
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

class ServidorX {
public:
  explicit ServidorX(const std::string& pantalla_tamano = "1280x1024x24") {
    auto tubo = crear_tubo(0);
    std::string fd = std::to_string(tubo->escritura.get());
    xvfb_ = std::make_unique<Hijo>(std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", pantalla_tamano,
                                                            "-nolisten", "tcp", "-noreset"});
    tubo->escritura = Descriptor();
    std::string numero;
    char c;
    while (::read(tubo->lectura.get(), &c, 1) == 1 && c != '\n') numero.push_back(c);
    if (!numero.empty()) pantalla_ = ":" + numero;
  }
  const std::string& pantalla() const { return pantalla_; }
  // A test window (see tests/programas/ventana_prueba.cpp); its id once it is drawn.
  std::pair<std::unique_ptr<Hijo>, std::uint32_t> ventana(int ancho, int alto, const char* modo) {
    auto h = std::make_unique<Hijo>(std::vector<std::string>{programa_prueba("ventana_prueba").string(),
                                                             std::to_string(ancho), std::to_string(alto), modo},
                                    std::vector<std::string>{"DISPLAY=" + pantalla_});
    auto id = h->linea();
    return {std::move(h), id.empty() ? 0u : static_cast<std::uint32_t>(std::stoul(id))};
  }

private:
  std::unique_ptr<Hijo> xvfb_;
  std::string pantalla_;
};

// The picture ventana_prueba draws, pixel by pixel (BGR).
inline void pixel_de_prueba(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>((x / 2) & 0xff);
  p[1] = static_cast<std::uint8_t>((y / 2) & 0xff);
  p[2] = static_cast<std::uint8_t>(((x + y) / 4) & 0xff);
}

} // namespace vq::prueba
