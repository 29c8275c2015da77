#pragma once
// A small HTTP/1.1 server for the loopback channel: one request per connection, each connection on a
// thread of its own, answered once and then closed.
#include "core/resultado.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::plataforma {

struct Cabecera {
  std::string nombre;
  std::string valor;
};

class PeticionHttp {
public:
  virtual ~PeticionHttp() = default;
  virtual const std::string& metodo() const = 0;
  virtual const std::string& destino() const = 0;             // path and query exactly as sent
  virtual const std::vector<Cabecera>& cabeceras() const = 0; // in the order sent
  // At most `maximo` bytes of the body (a client waiting for 100 Continue gets it first); the rest is
  // never handed over.
  virtual Resultado<std::string> leer_cuerpo(std::size_t maximo) = 0;
  // The one answer; later calls and failures to send are passed over.
  virtual void responder(std::uint16_t estado, std::string_view tipo, std::string_view cuerpo) = 0;
};

struct LimitesServidor {
  // Beyond this the oldest connection still reading its head is cut for a newcomer; when every one is
  // being answered, the newcomer is answered 503 at once.
  std::size_t conexiones = 128;
  std::size_t cabecera = 64 * 1024; // request line and header fields together
  std::size_t campos = 100;
  std::chrono::milliseconds lectura{10000}; // for the whole head, and again for the whole body
  std::string cuerpo_ocupado;               // JSON body of that 503
  std::string cuerpo_malformada;            // JSON body of the 400 for a request that cannot be parsed
};

class ServidorHttp {
public:
  virtual ~ServidorHttp() = default;
  virtual std::uint16_t puerto() const = 0;
  // Starts the receiving thread; every request is handed to `atender` on its connection's thread.
  virtual Hecho servir(std::function<void(PeticionHttp&)> atender) = 0;
  // Stops receiving, cuts open connections and waits until their threads have ended.
  virtual void cerrar() = 0;
  // Connections being served now.
  virtual std::size_t activas() const = 0;
};

// Listens on the IPv4 address and port (0: the system picks one).
Resultado<std::unique_ptr<ServidorHttp>> abrir_servidor_http(const std::string& ipv4, std::uint16_t puerto,
                                                             LimitesServidor limites = {});

} // namespace vq::plataforma
