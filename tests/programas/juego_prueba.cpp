// A stand-in game for the launcher's tests. Arguments (any order):
//   informe=PATH      write a JSON report (arguments, VELQUORA_ variables, folder, ids, open descriptors)
//   logro=CODE        post the achievement to VELQUORA_LOCAL_URL with VELQUORA_LOCAL_TOKEN first
//   adjuntar=SLUG     ask to be attached, with the key and address read from the file given by
//   descubrir=PATH    (launcher.json)
//   nieto             start a sleeping child of its own (its pid goes into the report)
//   sesion            start a sleeping child in a session of its own (its pid goes into the report)
//   demonio           start a sleeping daemon, forked twice (its pid goes into the report)
//   esperar=MS        wait before ending
//   salir=N           exit status (default 0); senal=N ends by that signal instead
#include "core/json.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct Respuesta {
  int estado = 0;
  std::string cuerpo;
};

Respuesta enviar(const std::string& url, const std::string& ruta, const std::string& token, const std::string& cuerpo) {
  // url is http://127.0.0.1:PORT
  auto puerto = std::stoi(url.substr(url.rfind(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
  ::inet_pton(AF_INET, "127.0.0.1", &dir.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(fd);
    return {};
  }
  std::string pedido = "POST " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                       "\r\nAuthorization: Bearer " + token +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
                       "\r\nConnection: close\r\n\r\n" + cuerpo;
  (void)!::write(fd, pedido.data(), pedido.size());
  std::string todo;
  char bloque[4096];
  ssize_t n;
  while ((n = ::read(fd, bloque, sizeof bloque)) > 0) todo.append(bloque, static_cast<std::size_t>(n));
  ::close(fd);
  Respuesta r;
  if (todo.size() > 12) r.estado = std::atoi(todo.c_str() + 9);
  auto fin = todo.find("\r\n\r\n");
  if (fin != std::string::npos) r.cuerpo = todo.substr(fin + 4);
  return r;
}

std::string variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? v : "";
}

vq::Json descriptores() {
  vq::Json fds = vq::Json::array();
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int propio = ::dirfd(d);
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd != propio) fds.push_back(fd);
    }
    ::closedir(d);
  }
  return fds;
}

} // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opciones;
  vq::Json args = vq::Json::array();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    args.push_back(a);
    auto igual = a.find('=');
    opciones[a.substr(0, igual)] = igual == std::string::npos ? "" : a.substr(igual + 1);
  }

  vq::Json informe{{"args", args},
                   {"pid", ::getpid()},
                   {"ppid", ::getppid()},
                   {"pgid", ::getpgrp()},
                   {"fds", descriptores()}};
  char cwd[4096];
  informe["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  vq::Json entorno = vq::Json::object();
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.starts_with("VELQUORA_")) entorno[s.substr(0, s.find('='))] = s.substr(s.find('=') + 1);
  }
  informe["entorno"] = entorno;

  if (opciones.contains("logro")) {
    auto r = enviar(variable("VELQUORA_LOCAL_URL"), "/v1/logro", variable("VELQUORA_LOCAL_TOKEN"),
                    vq::volcar(vq::Json{{"codigo", opciones["logro"]}}));
    informe["logro"] = {{"estado", r.estado}, {"cuerpo", r.cuerpo}};
  }
  if (opciones.contains("adjuntar")) {
    std::ifstream f(opciones["descubrir"]);
    std::stringstream texto;
    texto << f.rdbuf();
    auto descubierto = vq::leer_json(texto.str());
    auto r = enviar(descubierto.value("url", ""), "/v1/adjuntar", descubierto.value("clave", ""),
                    vq::volcar(vq::Json{{"pid", ::getpid()}, {"slug", opciones["adjuntar"]}}));
    informe["adjuntar"] = {{"estado", r.estado}, {"cuerpo", r.cuerpo}};
  }
  if (opciones.contains("nieto")) {
    pid_t nieto = ::fork();
    if (nieto == 0) {
      ::sleep(600);
      ::_exit(0);
    }
    informe["nieto"] = nieto;
  }
  if (opciones.contains("sesion")) {
    pid_t sesion = ::fork();
    if (sesion == 0) {
      ::setsid();
      ::sleep(600);
      ::_exit(0);
    }
    informe["sesion"] = sesion;
  }
  if (opciones.contains("demonio")) {
    int tubo[2];
    if (::pipe(tubo) != 0) return 2;
    pid_t intermedio = ::fork();
    if (intermedio == 0) {
      ::setsid();
      pid_t demonio = ::fork();
      if (demonio == 0) {
        ::sleep(600);
        ::_exit(0);
      }
      (void)!::write(tubo[1], &demonio, sizeof demonio);
      ::_exit(0);
    }
    ::close(tubo[1]);
    pid_t demonio = 0;
    (void)!::read(tubo[0], &demonio, sizeof demonio);
    ::close(tubo[0]);
    ::waitpid(intermedio, nullptr, 0);
    informe["demonio"] = demonio;
  }
  if (opciones.contains("informe")) {
    // Written whole and renamed, so a reader never sees half a report.
    auto destino = opciones["informe"];
    std::ofstream(destino + ".tmp") << vq::volcar(informe);
    std::rename((destino + ".tmp").c_str(), destino.c_str());
  }
  if (opciones.contains("esperar"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(opciones["esperar"])));
  if (opciones.contains("senal")) ::raise(std::stoi(opciones["senal"]));
  return opciones.contains("salir") ? std::stoi(opciones["salir"]) : 0;
}
