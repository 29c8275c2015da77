#include "platform/escritorio.h"

#include "core/url.h"
#include "platform/aparte.h"

#include "core/descriptor.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vq::plataforma {

namespace {

// How long an opener may take to say it found nothing to open with. Past it, it is taken as having started the
// program: without a desktop of its own xdg-open runs that program itself, and ends only with it.
constexpr int kEsperaAbridorMs = 5000;

// xdg-open hands the path to whatever program the desktop has chosen for it.
Hecho xdg_open(const std::string& que) {
  const pid_t pid = VQ_TRY(iniciar_aparte({.argumentos = {"xdg-open", que}, .buscar_en_path = true, .esperado = true}));
  Descriptor fin(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  pollfd p{fin.get(), POLLIN, 0};
  int listo = 0;
  if (fin.valido()) do
      listo = ::poll(&p, 1, kEsperaAbridorMs);
    while (listo < 0 && errno == EINTR);
  if (listo <= 0) {
    // Still at work: whatever it ran is the user's now; it is reaped when it ends.
    std::thread([pid] { (void)esperar_hijo(pid); }).detach();
    return {};
  }
  const auto codigo = esperar_hijo(pid);
  if (codigo == 0) return {};
  return fallo(Clase::SinPrograma,
               "Ningún programa de este equipo abre " + que + " (xdg-open terminó con " +
                   (codigo ? std::to_string(*codigo) : std::string("un error")) + ")",
               codigo.value_or(0));
}

class EscritorioLinux : public Escritorio {
public:
  Hecho abrir_carpeta(const std::filesystem::path& carpeta) override { return xdg_open(carpeta.string()); }
  Hecho abrir_archivo(const std::filesystem::path& archivo) override { return xdg_open(archivo.string()); }

  // The file manager's D-Bus interface selects the file; without one, its folder is opened.
  Hecho mostrar_archivo(const std::filesystem::path& archivo) override {
    std::error_code ec;
    auto canonica = std::filesystem::canonical(archivo, ec);
    if (ec) return fallo(texto_error_so(ec.value()));
    auto pid =
        iniciar_aparte({.argumentos = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                       "array:string:" + url_de_archivo(canonica.string()), "string:"},
                        .buscar_en_path = true,
                        .esperado = true});
    if (!pid) return xdg_open(canonica.parent_path().string());
    // Its answer tells whether a file manager took the call.
    std::thread([p = *pid, carpeta = canonica.parent_path()] {
      if (esperar_hijo(p) != 0) (void)xdg_open(carpeta.string());
    }).detach();
    return {};
  }
};

} // namespace

Escritorio& escritorio_del_sistema() {
  static EscritorioLinux escritorio;
  return escritorio;
}

Hecho abrir_direccion(const std::string& direccion) {
  VQ_TRY(iniciar_aparte({.argumentos = {"xdg-open", direccion}, .buscar_en_path = true}));
  return {};
}

} // namespace vq::plataforma
