#include "platform/escritorio.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vq::plataforma {

namespace {

// xdg-open hands the folder to whatever file manager the desktop has chosen.
class EscritorioLinux : public Escritorio {
public:
  Hecho abrir_carpeta(const std::filesystem::path& carpeta) override {
    std::string ruta = carpeta.string();
    char programa[] = "xdg-open";
    char* argv[] = {programa, ruta.data(), nullptr};
    pid_t pid = 0;
    int e = ::posix_spawnp(&pid, programa, nullptr, nullptr, argv, environ);
    if (e != 0) return fallo(texto_error_so(e));
    // Reaped in the background so that no zombie stays behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
  }
};

} // namespace

Escritorio& escritorio_del_sistema() {
  static EscritorioLinux escritorio;
  return escritorio;
}

} // namespace vq::plataforma
