#pragma once
// Programs a test starts (ffmpeg, a sound server, players): argv only, output discarded, ended by the
// test that started them.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vq::prueba {

class Hijo {
public:
  Hijo() = default;
  // `entorno` entries ("NAME=value") are added to the test's own environment.
  // `salida`, when given, receives the program's standard output.
  explicit Hijo(const std::vector<std::string>& argv, const std::vector<std::string>& entorno = {}, int salida = -1) {
    std::vector<std::string> todo = entorno;
    for (char** e = environ; *e; ++e) todo.emplace_back(*e);
    std::vector<char*> a, en;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : todo) en.push_back(const_cast<char*>(s.c_str()));
    en.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    if (salida >= 0) posix_spawn_file_actions_adddup2(&acciones, salida, 1);
    else posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, a[0], &acciones, nullptr, a.data(), en.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
  }
  Hijo(Hijo&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Hijo& operator=(Hijo&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~Hijo() { matar(); }
  pid_t pid() const { return pid_; }
  // The exit status, or -1 when it did not exit normally.
  int esperar() {
    int estado = 0;
    if (pid_ <= 0 || waitpid(pid_, &estado, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }
  void matar(int senal = SIGKILL) {
    if (pid_ <= 0) return;
    kill(pid_, senal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

inline int ejecutar(const std::vector<std::string>& argv, const std::vector<std::string>& entorno = {}) {
  return Hijo(argv, entorno).esperar();
}

// What the program writes to its standard output, once it has ended.
inline std::string salida_de(const std::vector<std::string>& argv, const std::vector<std::string>& entorno = {}) {
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return {};
  Hijo hijo(argv, entorno, tubo[1]);
  close(tubo[1]);
  std::string texto;
  char bloque[4096];
  for (ssize_t n; (n = read(tubo[0], bloque, sizeof bloque)) > 0;) texto.append(bloque, static_cast<std::size_t>(n));
  close(tubo[0]);
  hijo.esperar();
  return texto;
}

} // namespace vq::prueba
