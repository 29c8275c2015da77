#pragma once
// A private X server (Xvfb) for tests of the X11 services, and a way to type on it with xdotool.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <string>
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

} // namespace vq::prueba
