#include "platform/escritorio.h"

#include "core/url.h"
#include "platform/aparte.h"

#include <thread>

namespace vq::plataforma {

namespace {

// xdg-open hands the path to whatever program the desktop has chosen for it.
Hecho xdg_open(const std::filesystem::path& ruta) {
  VQ_TRY(iniciar_aparte({.argumentos = {"xdg-open", ruta.string()}, .buscar_en_path = true}));
  return {};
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
    auto pid =
        iniciar_aparte({.argumentos = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                       "array:string:" + url_de_archivo(canonica.string()), "string:"},
                        .buscar_en_path = true,
                        .esperado = true});
    if (!pid) return xdg_open(canonica.parent_path());
    // Its answer tells whether a file manager took the call.
    std::thread([p = *pid, carpeta = canonica.parent_path()] {
      if (esperar_hijo(p) != 0) (void)xdg_open(carpeta);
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
