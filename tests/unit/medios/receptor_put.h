/*
 * Accepts HTTP requests on a loopback port chosen by the system and keeps what it received for the
 * test to inspect. The constructor starts one thread, which runs aceptar and hands each connection
 * to atender in turn, so requests are served one at a time. The seen requests are shared through
 * `mutex_`; the public settings are read without it and must be set before a client connects.
 */
#pragma once
// A loopback server that receives uploads: it records each request (method, path, headers, body) and
// answers as scripted (a status, or a redirect), optionally reading the body slowly.
#include "core/descriptor.h"
#include "core/texto.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace vq::prueba {

// One request as received. The body is shorter than its Content-Length if the client broke off.
struct SubidaVista {
  std::string metodo, ruta;
  std::map<std::string, std::string> cabeceras; // lower-case names
  std::string cuerpo;
};

class ReceptorPut {
public:
  int estado = 200;
  std::string redirigir;             // answer 307 to this address instead
  std::size_t bytes_por_lectura = 0; // a pause of 50 ms after each such amount: a slow peer
  explicit ReceptorPut() {
    escucha_ = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int uno = 1;
    ::setsockopt(escucha_.get(), SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    // Set before listen so that accepted connections inherit it. With a small receive buffer a
    // slow reader soon holds the sender back, instead of the kernel swallowing the upload.
    int pequeno = 32 * 1024;
    ::setsockopt(escucha_.get(), SOL_SOCKET, SO_RCVBUF, &pequeno, sizeof pequeno);
    // The port stays 0, which makes the system pick a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(escucha_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(escucha_.get(), 16);
    socklen_t l = sizeof a;
    ::getsockname(escucha_.get(), reinterpret_cast<sockaddr*>(&a), &l);
    puerto_ = ntohs(a.sin_port);
    // Started last, once the socket is listening and the port is known.
    hilo_ = std::thread([this] { aceptar(); });
  }
  ~ReceptorPut() {
    ::shutdown(escucha_.get(), SHUT_RDWR);
    // The shutdown wakes the blocked accept4 with an error, aceptar returns, and the join can
    // finish.
    hilo_.join();
  }
  std::string url(const std::string& ruta) const { return "http://127.0.0.1:" + std::to_string(puerto_) + ruta; }
  std::vector<SubidaVista> vistas() {
    std::lock_guard b(mutex_);
    return vistas_;
  }

private:
  void aceptar() {
    while (true) {
      Descriptor c(::accept4(escucha_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!c.valido()) return;
      atender(c.get());
    }
  }
  void atender(int fd) {
    std::string datos;
    char b[65536];
    std::size_t fin;
    // The head may arrive in pieces, so reading goes on until the blank line. Whatever follows it
    // is already body.
    while ((fin = datos.find("\r\n\r\n")) == std::string::npos) {
      auto n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) return;
      datos.append(b, static_cast<std::size_t>(n));
    }
    SubidaVista v;
    std::string cabeza = datos.substr(0, fin);
    std::string resto = datos.substr(fin + 4);
    auto primera = cabeza.find("\r\n");
    auto linea = cabeza.substr(0, primera);
    v.metodo = linea.substr(0, linea.find(' '));
    // Takes the text between the first and last space: in "PUT /a/b HTTP/1.1" these are at 3 and
    // 8, giving 4 characters, "/a/b".
    v.ruta = linea.substr(linea.find(' ') + 1, linea.rfind(' ') - linea.find(' ') - 1);
    // p stands on the line break before a field, hence the + 2.
    for (std::size_t p = primera; p != std::string::npos && p < cabeza.size();) {
      auto sig = cabeza.find("\r\n", p + 2);
      auto campo = cabeza.substr(p + 2, sig == std::string::npos ? std::string::npos : sig - p - 2);
      auto dp = campo.find(':');
      if (dp != std::string::npos)
        v.cabeceras[minusculas(campo.substr(0, dp))] = std::string(recortar(campo.substr(dp + 1)));
      p = sig;
    }
    std::size_t largo = v.cabeceras.contains("content-length") ? std::stoull(v.cabeceras["content-length"]) : 0;
    v.cuerpo = resto;
    std::size_t tramo = 0;
    while (v.cuerpo.size() < largo) {
      // Capped at what is still missing, so the read doesn't go beyond this body.
      auto n = ::recv(fd, b, std::min(sizeof b, largo - v.cuerpo.size()), 0);
      if (n <= 0) break;
      v.cuerpo.append(b, static_cast<std::size_t>(n));
      tramo += static_cast<std::size_t>(n);
      if (bytes_por_lectura && tramo >= bytes_por_lectura) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tramo = 0;
      }
    }
    {
      // Recorded before the answer goes out, so a client that has its answer finds the request in
      // vistas().
      std::lock_guard g(mutex_);
      vistas_.push_back(v);
    }
    std::string r = redirigir.empty()
                        ? "HTTP/1.1 " + std::to_string(estado) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                        : "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + redirigir +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
  }

  Descriptor escucha_;
  int puerto_ = 0;
  std::thread hilo_;
  std::mutex mutex_;
  std::vector<SubidaVista> vistas_;
};

} // namespace vq::prueba
