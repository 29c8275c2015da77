#include "platform/escritorio.h"

#include <cctype>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace vq::plataforma {

namespace {

Resultado<pid_t> lanzar(std::vector<std::string> argumentos) {
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int e = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (e != 0) return fallo(texto_error_so(e));
  return pid;
}

int esperar(pid_t pid) {
  int estado = 0;
  if (::waitpid(pid, &estado, 0) < 0) return -1;
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// xdg-open hands the path to whatever program the desktop has chosen for it.
Hecho xdg_open(const std::filesystem::path& ruta) {
  auto pid = lanzar({"xdg-open", ruta.string()});
  if (!pid) return std::unexpected(pid.error());
  // Reaped in the background so that no zombie stays behind.
  std::thread([p = *pid] { esperar(p); }).detach();
  return {};
}

std::string url_de_archivo(const std::string& ruta) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : ruta) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      url.push_back(static_cast<char>(c));
    else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 15]);
    }
  }
  return url;
}

class EscritorioLinux : public Escritorio {
public:
  Hecho abrir_carpeta(const std::filesystem::path& carpeta) override { return xdg_open(carpeta); }
  Hecho abrir_archivo(const std::filesystem::path& archivo) override { return xdg_open(archivo); }

  // The file manager's D-Bus interface selects the file; without one, its folder is opened.
  Hecho mostrar_archivo(const std::filesystem::path& archivo) override {
    std::error_code ec;
    auto canonica = std::filesystem::canonical(archivo, ec);
    if (ec) return fallo(texto_error_so(ec.value()));
    auto pid = lanzar({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                       "array:string:" + url_de_archivo(canonica.string()), "string:"});
    if (!pid) return xdg_open(canonica.parent_path());
    std::thread([p = *pid, carpeta = canonica.parent_path()] {
      if (esperar(p) != 0) (void)xdg_open(carpeta);
    }).detach();
    return {};
  }
};

} // namespace

Escritorio& escritorio_del_sistema() {
  static EscritorioLinux escritorio;
  return escritorio;
}

} // namespace vq::plataforma
