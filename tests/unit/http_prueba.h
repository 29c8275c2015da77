#pragma once
// A raw HTTP/1.1 client for tests (every byte of the request is the test's own) and the path of the
// small programs built beside the test binary.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vq::prueba {

struct RespuestaHttp {
  int estado = 0; // 0: no answer
  std::string cabeceras;
  std::string cuerpo;
};

inline int conectar(std::uint16_t puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(puerto);
  ::inet_pton(AF_INET, "127.0.0.1", &dir.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline void enviar_bytes(int fd, const std::string& datos) {
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    ssize_t n = ::send(fd, datos.data() + hecho, datos.size() - hecho, MSG_NOSIGNAL);
    if (n <= 0) return;
    hecho += static_cast<std::size_t>(n);
  }
}

// Reads whatever arrives within `limite` (or until the server closes).
inline std::string leer_hasta_cierre(int fd, std::chrono::milliseconds limite = std::chrono::seconds(15)) {
  std::string todo;
  auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (resta <= 0 || ::poll(&p, 1, static_cast<int>(resta)) <= 0) break;
    char bloque[8192];
    ssize_t n = ::recv(fd, bloque, sizeof bloque, 0);
    if (n <= 0) break;
    todo.append(bloque, static_cast<std::size_t>(n));
  }
  return todo;
}

inline RespuestaHttp interpretar(std::string todo) {
  RespuestaHttp r;
  while (todo.starts_with("HTTP/1.1 100 ")) todo = todo.substr(todo.find("\r\n\r\n") + 4);
  auto fin = todo.find("\r\n\r\n");
  if (todo.size() < 12 || fin == std::string::npos) return r;
  r.estado = std::atoi(todo.c_str() + 9);
  r.cabeceras = todo.substr(0, fin);
  r.cuerpo = todo.substr(fin + 4);
  return r;
}

inline RespuestaHttp http_crudo(std::uint16_t puerto, const std::string& pedido) {
  int fd = conectar(puerto);
  if (fd < 0) return {};
  enviar_bytes(fd, pedido);
  auto r = interpretar(leer_hasta_cierre(fd));
  ::close(fd);
  return r;
}

// A well-formed POST with the usual fields; `extra` holds further header lines, each ending in \r\n.
inline std::string post(std::uint16_t puerto, const std::string& ruta, const std::string& token,
                        const std::string& cuerpo, const std::string& extra = "") {
  std::string p = "POST " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n";
  if (!token.empty()) p += "Authorization: Bearer " + token + "\r\n";
  return p + extra + "Content-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" +
         cuerpo;
}

inline std::filesystem::path programa_prueba(const std::string& nombre) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / nombre;
}

} // namespace vq::prueba
