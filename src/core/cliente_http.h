#pragma once
// Streaming HTTP(S) GET over libcurl for large downloads. Only http and https are spoken, for the
// address and for every redirect; the system proxy comes from the usual environment variables.
#include "core/resultado.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

struct CabeceraHttp {
  long estado = 0;
  std::optional<std::uint64_t> largo; // the announced body length
  std::optional<std::string> rango;   // Content-Range, as sent
};

// Receives one answer. Any callback may return false to end the transfer at once.
class ReceptorHttp {
public:
  virtual ~ReceptorHttp() = default;
  // The final answer's status and headers (after redirects), before its first body byte.
  virtual bool al_responder(const CabeceraHttp& cabecera) = 0;
  virtual bool al_recibir(std::string_view trozo) = 0;
  // Asked about every 100 ms while nothing arrives, so a stalled peer never holds a stop request back.
  virtual bool seguir() = 0;
};

enum class FinHttp {
  Completa,     // the body ended as announced (or at the close, when no length was announced)
  Corta,        // the connection closed cleanly before the announced length
  SinRespuesta, // failed before a final answer arrived
  Rota,         // failed in the middle of the body
  Detenida,     // a callback of the receiver asked to stop
};

struct ResultadoHttp {
  FinHttp fin;
  std::string error; // the client's description, for SinRespuesta and Rota
};

struct PedidoHttp {
  std::string url;
  std::uint64_t desde = 0;          // above 0 asks for "bytes=N-"
  std::size_t bufer = 256 * 1024;   // the largest piece handed to al_recibir
  bool cortar_si_se_detiene = true; // give up on a connection that brings nothing for a minute
};

// One upload with PUT. The body comes from `leer` piece by piece; `rebobinar` starts it again when a
// redirect asks for it once more. Redirects are followed only to https.
struct EnvioHttp {
  std::string url;
  std::vector<std::string> cabeceras; // "Name: value", checked by the caller
  std::uint64_t largo = 0;            // announced as Content-Length
  std::chrono::seconds limite{0};     // for the whole request; 0 for none
};
class CuerpoHttp {
public:
  virtual ~CuerpoHttp() = default;
  // Fills the start of `destino`; 0 at the end. A failure ends the send with its text.
  virtual Resultado<std::size_t> leer(std::span<char> destino) = 0;
  virtual bool rebobinar() = 0;
};
struct ResultadoEnvio {
  long estado = 0;   // the final answer's status; 0 when the send failed
  std::string error; // the client's description when it failed
};

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view frase_estado(long estado);

// One client for every transfer; transfers may run on many threads at once. Connections are kept
// per thread and reused for later transfers on the same thread.
class ClienteHttp {
public:
  ClienteHttp();
  ~ClienteHttp();
  ClienteHttp(const ClienteHttp&) = delete;
  ClienteHttp& operator=(const ClienteHttp&) = delete;

  ResultadoHttp obtener(const PedidoHttp& pedido, ReceptorHttp& receptor);
  ResultadoEnvio enviar(const EnvioHttp& envio, CuerpoHttp& cuerpo);

private:
  struct Compartido;
  std::unique_ptr<Compartido> compartido_;
};

} // namespace vq
