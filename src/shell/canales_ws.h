#pragma once
// The page's byte channels: loopback WebSockets the page opens, each registered in the table of the page
// load that opened it, so the shell streams raw bytes to the page without touching the bridge.
#include "core/canales.h"
#include "core/resultado.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vq::shell {

class ServidorCanales;
struct PaginasCanales;

class CanalesWs {
public:
  // What a channel may have queued and not yet written before new messages are refused as `Espera`.
  static constexpr std::size_t kMensajesEnVuelo = 4;
  static constexpr std::size_t kBytesEnVuelo = 8 * 1024 * 1024;

  // How long a connection may take to send its whole handshake request; our pages send it at once.
  static constexpr std::chrono::milliseconds kPlazoSaludo{3000};

  // Listens on 127.0.0.1 on a port the system picks, on a thread of its own; only connections that
  // carry the Origin `origen` are taken.
  static Resultado<std::unique_ptr<CanalesWs>> abrir(QString origen,
                                                     std::chrono::milliseconds plazo_saludo = kPlazoSaludo);
  ~CanalesWs();
  CanalesWs(const CanalesWs&) = delete;
  CanalesWs& operator=(const CanalesWs&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  // A window's secret for the life of the window (64 hexadecimal digits).
  Resultado<std::string> alta();
  // A new page load behind that secret: a fresh table; the channels of the load before are closed.
  std::shared_ptr<CanalesPagina> nueva_carga(const std::string& secreto);
  // The window is gone: its channels close and its secret opens nothing more.
  void baja(const std::string& secreto);

private:
  CanalesWs() = default;

  std::shared_ptr<PaginasCanales> paginas_;
  QThread hilo_;
  ServidorCanales* servidor_ = nullptr;
  std::uint16_t puerto_ = 0;
};

} // namespace vq::shell
