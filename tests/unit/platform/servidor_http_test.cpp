#include "core/sha256.h"
#include "espera_prueba.h"
#include "http_prueba.h"
#include "platform/servidor_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace vq;
using std::chrono::milliseconds;

namespace {

std::unique_ptr<plataforma::ServidorHttp> servidor_eco(plataforma::LimitesServidor limites) {
  auto s = plataforma::abrir_servidor_http("127.0.0.1", 0, std::move(limites));
  EXPECT_TRUE(s);
  EXPECT_TRUE((*s)->servir([](plataforma::PeticionHttp& p) {
    auto cuerpo = p.leer_cuerpo(8);
    p.responder(200, "text/plain", p.metodo() + " " + p.destino() + " " + (cuerpo ? *cuerpo : "ERROR"));
  }));
  return std::move(*s);
}

// True once the condition was seen; a count that moves on afterwards (a cut connection's place taken
// again) does not undo it.
using prueba::esperar;

int hilos_del_proceso() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// True when the server closes `fd` within `limite` without having sent anything.
bool cerrada_sin_respuesta(int fd, milliseconds limite) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, static_cast<int>(limite.count())) == 1 && ::recv(fd, &c, 1, 0) <= 0;
}

// A connection whose head the server has taken (it asked for the body): it waits for one byte of body.
int atendida(std::uint16_t puerto) {
  int fd = prueba::conectar(puerto);
  prueba::enviar_bytes(fd, "POST /atendida HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n");
  char interino[25] = {};
  EXPECT_EQ(::recv(fd, interino, sizeof interino, MSG_WAITALL), 25);
  return fd;
}

const std::string pedido_juego = "POST /juego HTTP/1.1\r\nContent-Length: 0\r\n\r\n";

TEST(ServidorHttp, ConexionesAcotadasYTiemposDeLectura) {
  plataforma::LimitesServidor limites;
  limites.conexiones = 2;
  limites.lectura = milliseconds(300);
  limites.cuerpo_ocupado = "ocupado";
  auto servidor = servidor_eco(limites);
  auto puerto = servidor->puerto();

  // Two clients that send nothing hold both places; a third is served in place of the older one.
  int lento1 = prueba::conectar(puerto), lento2 = prueba::conectar(puerto);
  for (int i = 0; i < 100 && servidor->activas() < 2; ++i) std::this_thread::sleep_for(milliseconds(5));
  auto servido = prueba::http_crudo(puerto, "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(servido.estado, 200);
  EXPECT_EQ(servido.cuerpo, "POST /x ");

  // The silent ones are dropped (the other once its read time is up), and the places come back.
  EXPECT_EQ(prueba::leer_hasta_cierre(lento1, milliseconds(3000)), "");
  EXPECT_EQ(prueba::leer_hasta_cierre(lento2, milliseconds(3000)), "");
  ::close(lento1);
  ::close(lento2);
  for (int i = 0; i < 300 && servidor->activas() > 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  auto r = prueba::http_crudo(puerto, "POST /x?y HTTP/1.1\r\nContent-Length: 20\r\n\r\n0123456789abcdefghij");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, "POST /x?y 01234567") << "only the first bytes of the body are read";

  // A body shorter than announced runs into the read time.
  r = prueba::http_crudo(puerto, "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
  EXPECT_EQ(r.cuerpo, "POST /x ERROR");
}

// The size and digest of what a body read gave, or ERROR.
std::string resumen(const Resultado<std::string>& cuerpo) {
  if (!cuerpo) return "ERROR";
  Sha256 h;
  h.agregar(cuerpo->data(), cuerpo->size());
  return std::to_string(cuerpo->size()) + " " + h.terminar_hex();
}

// Bodies of every framing, sent in pieces that split the head, the chunk lines and the data, with pauses
// between them, reach the handler whole and in order, cut only at the limit it asked for.
TEST(ServidorHttp, LosCuerposLleganEnterosHastaElLimite) {
  constexpr std::size_t maximo = 5 * 1024 * 1024;
  auto servidor = plataforma::abrir_servidor_http("127.0.0.1", 0, {});
  ASSERT_TRUE(servidor);
  ASSERT_TRUE((*servidor)->servir(
      [](plataforma::PeticionHttp& p) { p.responder(200, "text/plain", resumen(p.leer_cuerpo(maximo))); }));
  std::string datos(6 * 1024 * 1024, '\0');
  std::mt19937 azar(19);
  for (auto& c : datos) c = static_cast<char>(azar());
  auto primeros = [&](std::size_t n) { return Resultado<std::string>(datos.substr(0, n)); };
  auto trozo = [&](std::size_t desde, std::size_t n) {
    std::ostringstream linea;
    linea << std::hex << n;
    return linea.str() + "\r\n" + datos.substr(desde, n) + "\r\n";
  };
  const std::string largo = "POST /c HTTP/1.1\r\nContent-Length: ";
  const std::string troceado = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string trozos = trozo(0, 1) + trozo(1, 4095) + trozo(4096, 1024 * 1024) + trozo(4096 + 1024 * 1024, 17);
  trozos.insert(trozos.find("\r\n"), ";nombre=valor");
  const std::size_t en_trozos = 4096 + 1024 * 1024 + 17;
  struct Caso {
    const char* nombre;
    std::vector<std::string> envios; // sent one after the other with a pause between them
    std::string esperado;
  } casos[] = {
      {"length, with the head", {largo + "1000\r\n\r\n" + datos.substr(0, 1000)}, resumen(primeros(1000))},
      {"length, in pieces",
       {largo + "3145728\r\n\r", "\n" + datos.substr(0, 3), datos.substr(3, 1024 * 1024 + 5),
        datos.substr(1024 * 1024 + 8, 2 * 1024 * 1024 - 8)},
       resumen(primeros(3 * 1024 * 1024))},
      {"length over the limit", {largo + std::to_string(datos.size()) + "\r\n\r\n" + datos}, resumen(primeros(maximo))},
      {"length of nothing", {largo + "0\r\n\r\n"}, resumen(primeros(0))},
      {"waiting for 100 Continue",
       {"POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n", datos.substr(0, 2000000)},
       resumen(primeros(2000000))},
      {"chunked, in pieces",
       {troceado + trozos.substr(0, 2), trozos.substr(2, 5000), trozos.substr(5002, 700000),
        trozos.substr(705002) + "0\r\n\r\n"},
       resumen(primeros(en_trozos))},
      {"chunked over the limit",
       {troceado + trozo(0, 3 * 1024 * 1024) + trozo(3 * 1024 * 1024, 3 * 1024 * 1024) + "0\r\n\r\n"},
       resumen(primeros(maximo))},
      {"chunked, a size that is no number", {troceado + "zz\r\nab\r\n0\r\n\r\n"}, "ERROR"},
      {"chunked, data longer than its size", {troceado + "2\r\nabc\r\n0\r\n\r\n"}, "ERROR"},
  };
  for (const auto& c : casos) {
    int fd = prueba::conectar((*servidor)->puerto());
    ASSERT_GE(fd, 0);
    auto envio = std::async(std::launch::async, [&] {
      for (const auto& e : c.envios) {
        prueba::enviar_bytes(fd, e);
        std::this_thread::sleep_for(milliseconds(30));
      }
    });
    auto r = prueba::interpretar(prueba::leer_hasta_cierre(fd));
    envio.wait();
    ::close(fd);
    EXPECT_EQ(r.estado, 200) << c.nombre;
    EXPECT_EQ(r.cuerpo, c.esperado) << c.nombre;
  }
  // A client that stops short of what it announced gets no body, whether it goes away or falls silent.
  int fd = prueba::conectar((*servidor)->puerto());
  prueba::enviar_bytes(fd, largo + "100\r\n\r\n" + datos.substr(0, 60));
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(prueba::interpretar(prueba::leer_hasta_cierre(fd)).cuerpo, "ERROR");
  ::close(fd);
}

TEST(ServidorHttp, CerrarCortaLasConexionesAbiertas) {
  auto servidor = servidor_eco({});
  int lento = prueba::conectar(servidor->puerto());
  for (int i = 0; i < 100 && servidor->activas() < 1; ++i) std::this_thread::sleep_for(milliseconds(5));
  auto inicio = std::chrono::steady_clock::now();
  servidor->cerrar();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, milliseconds(2000)) << "the 10 s read time was not waited out";
  EXPECT_EQ(servidor->activas(), 0u);
  EXPECT_LT(prueba::conectar(servidor->puerto()), 0);
  ::close(lento);
}

TEST(ServidorHttp, PedidosMalFormados) {
  plataforma::LimitesServidor limites;
  limites.cuerpo_malformada = "mal";
  limites.campos = 3;
  auto servidor = servidor_eco(limites);
  for (std::string pedido : {std::string("HOLA\r\n\r\n"), std::string("POST /x HTTP/2.0\r\n\r\n"),
                             std::string("POST /x HTTP/1.1\r\nsin dos puntos\r\n\r\n"),
                             std::string("POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n"),
                             std::string("POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"),
                             std::string("POST /x HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\n\r\n")}) {
    auto r = prueba::http_crudo(servidor->puerto(), pedido);
    EXPECT_EQ(r.estado, 400) << pedido;
    EXPECT_EQ(r.cuerpo, "mal") << pedido;
  }
}

TEST(ServidorHttp, ConexionesQueNoTerminanSuCabeceraNoDejanFueraAUnJuego) {
  // 200 connections that never finish their head, silent or sending a byte a second (each well within
  // the read time): a game is still answered within 2 s, and connections and threads stay capped.
  for (bool goteo : {false, true}) {
    SCOPED_TRACE(goteo ? "a byte a second" : "silent");
    auto servidor = servidor_eco({});
    auto puerto = servidor->puerto();
    auto tope = plataforma::LimitesServidor{}.conexiones;
    int hilos_antes = hilos_del_proceso();
    std::atomic<bool> fin{false};
    std::atomic<std::size_t> pico_activas{0};
    std::atomic<int> pico_hilos{0};
    std::thread observador([&] {
      while (!fin) {
        pico_activas = std::max(pico_activas.load(), servidor->activas());
        pico_hilos = std::max(pico_hilos.load(), hilos_del_proceso());
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
    std::vector<int> ociosas;
    for (int i = 0; i < 200; ++i) ociosas.push_back(prueba::conectar(puerto));
    std::thread goteador([&] {
      while (goteo && !fin) {
        for (int fd : ociosas) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int i = 0; i < 20 && !fin; ++i) std::this_thread::sleep_for(milliseconds(50));
      }
    });
    EXPECT_TRUE(esperar([&] { return servidor->activas() == tope; }));
    std::this_thread::sleep_for(milliseconds(1500));

    auto inicio = std::chrono::steady_clock::now();
    auto r = prueba::http_crudo(puerto, pedido_juego);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, milliseconds(2000));
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "POST /juego ");

    fin = true;
    goteador.join();
    observador.join();
    EXPECT_LE(pico_activas.load(), tope);
    // Besides the observer and the trickler, threads that gave up their place may still be ending (more of
    // them on a loaded machine or under the sanitizers); 200 unbounded connections would still pass far above.
    EXPECT_LE(pico_hilos.load(), hilos_antes + 2 + static_cast<int>(tope) + 32);
    for (int fd : ociosas) ::close(fd);
  }
}

TEST(ServidorHttp, UnaCabeceraAGoteoSeCortaAlAgotarSuTiempo) {
  plataforma::LimitesServidor limites;
  limites.lectura = milliseconds(500);
  auto servidor = servidor_eco(limites);
  int fd = prueba::conectar(servidor->puerto());
  std::string cabeza = "POST /x HTTP/1.1\r\nRelleno: " + std::string(100, 'a');
  auto inicio = std::chrono::steady_clock::now();
  bool cerrada = false;
  // A byte every 50 ms: every read comes in time, the whole head never does.
  for (std::size_t i = 0; i < cabeza.size() && !cerrada; ++i) {
    ::send(fd, &cabeza[i], 1, MSG_NOSIGNAL);
    cerrada = cerrada_sin_respuesta(fd, milliseconds(50));
  }
  EXPECT_TRUE(cerrada);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, milliseconds(1500));
  ::close(fd);
}

TEST(ServidorHttp, LaPresionSoloCortaConexionesQueNoTerminaronSuCabecera) {
  plataforma::LimitesServidor limites;
  limites.conexiones = 3;
  limites.cuerpo_ocupado = "ocupado";
  auto servidor = servidor_eco(limites);
  auto puerto = servidor->puerto();
  auto activas = [&](std::size_t n) { return esperar([&] { return servidor->activas() == n; }); };

  // The oldest is being answered; of the two silent ones the older makes room for a newcomer.
  int atendida1 = atendida(puerto);
  int silenciosa1 = prueba::conectar(puerto);
  ASSERT_TRUE(activas(2));
  int silenciosa2 = prueba::conectar(puerto);
  ASSERT_TRUE(activas(3));
  EXPECT_EQ(prueba::http_crudo(puerto, pedido_juego).estado, 200);
  EXPECT_TRUE(cerrada_sin_respuesta(silenciosa1, milliseconds(1000)));
  EXPECT_FALSE(cerrada_sin_respuesta(silenciosa2, milliseconds(100)));

  ASSERT_TRUE(activas(2));
  int atendida2 = atendida(puerto);
  EXPECT_EQ(prueba::http_crudo(puerto, pedido_juego).estado, 200);
  EXPECT_TRUE(cerrada_sin_respuesta(silenciosa2, milliseconds(1000)));

  // Every place held by a connection being answered: a newcomer is turned away, none is cut.
  ASSERT_TRUE(activas(2));
  int atendida3 = atendida(puerto);
  auto rechazado = prueba::http_crudo(puerto, pedido_juego);
  EXPECT_EQ(rechazado.estado, 503);
  EXPECT_EQ(rechazado.cuerpo, "ocupado");
  for (int fd : {atendida1, atendida2, atendida3}) {
    prueba::enviar_bytes(fd, "z");
    auto r = prueba::interpretar(prueba::leer_hasta_cierre(fd));
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "POST /atendida z");
    ::close(fd);
  }
  ::close(silenciosa1);
  ::close(silenciosa2);
}

} // namespace
