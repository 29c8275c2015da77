#pragma once
// Uploads to the platform's presigned storage addresses with PUT: small files the page holds, raw
// bodies the page hands over (chat attachments), and captures read from disk with their progress.
#include "core/cliente_http.h"
#include "core/comandos.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace vq {

constexpr std::size_t kMaxArchivo = 5 * 1024 * 1024;
constexpr std::size_t kMaxAdjunto = 60 * 1024 * 1024;
constexpr std::size_t kTrozoSubida = 256 * 1024;

enum class SinTls : bool { comandos, capturas };

// https to any host; plain http only to the loopback names of `hosts`.
Hecho comprobar_url_subida(const std::string& url, SinTls hosts);

// Visible ASCII and tab: what may stand in a header value without starting another header.
bool es_texto_cabecera(std::string_view valor);

// The progress of one capture upload: an event is due when more than 200 whole milliseconds went by
// since the last one, or with the last byte.
class ProgresoSubida {
public:
  using Reloj = std::chrono::steady_clock;
  ProgresoSubida(std::uint64_t total, Reloj::time_point ahora) : total_(total), ultimo_(ahora) {}
  // The new sum when an event is due.
  std::optional<std::uint64_t> contar(std::size_t trozo, Reloj::time_point ahora);

private:
  std::uint64_t total_;
  std::atomic<std::uint64_t> enviados_{0};
  Reloj::time_point ultimo_;
};

// The shared client of every upload (name lookups and TLS sessions).
struct Subidas {
  ClienteHttp cliente;
};

// Sends the bytes whole. The signed address never appears in an error text.
Hecho subir_bytes(ClienteHttp& cliente, const std::string& url, const std::string& tipo, std::string_view bytes,
                  std::chrono::seconds limite);

void iniciar_subidas(Aplicacion& app);
void registrar_subidas(TablaComandos& tabla);

} // namespace vq
