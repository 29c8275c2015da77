// Which page may use what: the microphone for our own page in the main window, nothing else anywhere.
#include "shell/permisos_web.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::shell {
namespace {

using F = QWebEnginePage::Feature;

struct Caso {
  const char* origen;
  F pedido;
  const char* ventana;
  bool concedido;
};

TEST(PermisosWeb, SoloElMicrofonoDeNuestraPaginaEnLaVentanaPrincipal) {
  const std::vector<Caso> casos = {
      {"velquora://app", F::MediaAudioCapture, "main", true},
      {"velquora://app/", F::MediaAudioCapture, "main", true},
      {"VELQUORA://APP", F::MediaAudioCapture, "main", true},
      // The overlay mirrors the main window's call and never opens the microphone itself.
      {"velquora://app", F::MediaAudioCapture, "overlay", false},
      {"velquora://app", F::MediaAudioCapture, "", false},
      {"velquora://app", F::MediaAudioCapture, "Main", false},
      // Other features, even for our page in the main window.
      {"velquora://app", F::MediaVideoCapture, "main", false},
      {"velquora://app", F::MediaAudioVideoCapture, "main", false},
      {"velquora://app", F::DesktopVideoCapture, "main", false},
      {"velquora://app", F::DesktopAudioVideoCapture, "main", false},
      {"velquora://app", F::Geolocation, "main", false},
      {"velquora://app", F::Notifications, "main", false},
      {"velquora://app", F::MouseLock, "main", false},
      // Other origins, whatever the window says.
      {"https://app", F::MediaAudioCapture, "main", false},
      {"https://portal.velquora.test", F::MediaAudioCapture, "main", false},
      {"velquora://otra", F::MediaAudioCapture, "main", false},
      {"velquora://app.evil.test", F::MediaAudioCapture, "main", false},
      {"velquora://x@app", F::MediaAudioCapture, "main", false},
      {"velquora://app:8080", F::MediaAudioCapture, "main", false},
      {"http://127.0.0.1:5173", F::MediaAudioCapture, "main", false},
      {"file:///home/u/pagina.html", F::MediaAudioCapture, "main", false},
      {"", F::MediaAudioCapture, "main", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(decidir_permiso(QUrl(QString::fromUtf8(c.origen)), c.pedido, QString::fromUtf8(c.ventana)), c.concedido)
        << c.origen << " / " << static_cast<int>(c.pedido) << " / " << c.ventana;
  }
}

} // namespace
} // namespace vq::shell
