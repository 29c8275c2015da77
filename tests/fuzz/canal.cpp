// Fuzzes the local channel with whole requests over a real loopback connection: every request must
// get one well-formed answer or a closed connection, never a crash, and its thread must end. In the
// input, PUERTO, TOKEN and CLAVE stand for this run's port, a game's session token and the launcher key,
// so requests can reach the routes past the host check.
#include "juegos/canal.h"
#include "core/carpetas_juegos.h"
#include "juegos/lanzamiento.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A page that answers every channel event at once.
struct PaginaInmediata : vq::Anfitrion {
  vq::Canal* canal = nullptr;
  void emitir(std::string_view evento, const vq::Json& carga) override {
    if (canal && (evento == "canal-logro" || evento == "canal-adjuntar"))
      canal->entregar(carga["id"].get<std::string>(), {201, "{}"});
  }
  void en_ui(std::function<void()> f) override { f(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}
};

void reemplazar(std::string& texto, const std::string& marca, const std::string& valor) {
  for (auto i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + valor.size()))
    texto.replace(i, marca.size(), valor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  static PaginaInmediata pagina;
  static vq::Aplicacion* app = [] {
    auto* a = new vq::Aplicacion(vq::Configuracion{},
                                 vq::Rutas::del_usuario("fuzz", "fuzz",
                                                        [](const char*) {
                                                          return std::optional<std::string>("/tmp/velquora-fuzz-canal");
                                                        }),
                                 pagina);
    vq::iniciar_lanzamiento(*a);
    vq::iniciar_carpetas_juegos(*a);
    vq::iniciar_canal(*a);
    pagina.canal = a->estado<vq::Canal>();
    vq::canal_iniciar(*a);
    return a;
  }();
  static const std::string url = app->estado<vq::Canal>()->url_local().value();
  static const std::string puerto = url.substr(url.rfind(':') + 1);
  static const std::string token = vq::canal_registrar_sesion(*app->estado<vq::Canal>(), "fuzz").value()->token;

  std::string pedido(reinterpret_cast<const char*>(datos), largo);
  reemplazar(pedido, "PUERTO", puerto);
  reemplazar(pedido, "TOKEN", token);
  reemplazar(pedido, "CLAVE", app->estado<vq::Canal>()->clave());

  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<std::uint16_t>(std::stoi(puerto)));
  ::inet_pton(AF_INET, "127.0.0.1", &dir.sin_addr);
  // Thousands of loopback connections a second can meet a port pair still in TIME_WAIT, which refuses one
  // connect: only a server that refuses again and again is a fault.
  int fd = -1;
  for (int intento = 0; fd < 0; ++intento) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) break;
    int error = errno;
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (intento == 50) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(error));
      std::abort();
    }
    ::usleep(10000);
  }
  ::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR); // the request ends here: no waiting out the read time
  std::string respuesta;
  char bloque[4096];
  ssize_t n;
  while ((n = ::recv(fd, bloque, sizeof bloque, 0)) > 0) respuesta.append(bloque, static_cast<std::size_t>(n));
  ::close(fd);
  if (!respuesta.empty() && !respuesta.starts_with("HTTP/1.1 ")) std::abort();
  // The connection's thread may still hold the request (a head that never ended is closed without an
  // answer, and the client sees that close before the thread lets go): the leak check that follows this
  // input must only see what is truly lost, so the input ends once the server's threads have.
  auto* canal = app->estado<vq::Canal>();
  for (int i = 0; canal->conexiones_activas() != 0; ++i) {
    if (i == 20000) {
      std::fprintf(stderr, "a connection's thread outlived its client by 20 s\n");
      std::abort();
    }
    ::usleep(1000);
  }
  return 0;
}
