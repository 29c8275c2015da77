#include "http_prueba.h"
#include "platform/servidor_http.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(ServidorHttp, ConexionesAcotadasYTiemposDeLectura) {
  plataforma::LimitesServidor limites;
  limites.conexiones = 2;
  limites.lectura = milliseconds(300);
  limites.cuerpo_ocupado = "ocupado";
  auto servidor = servidor_eco(limites);
  auto puerto = servidor->puerto();

  // Two clients that send nothing hold both places; a third is turned away at once.
  int lento1 = prueba::conectar(puerto), lento2 = prueba::conectar(puerto);
  for (int i = 0; i < 100 && servidor->activas() < 2; ++i) std::this_thread::sleep_for(milliseconds(5));
  auto rechazado = prueba::http_crudo(puerto, "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(rechazado.estado, 503);
  EXPECT_EQ(rechazado.cuerpo, "ocupado");

  // The silent ones are dropped once their read time is up, and the places come back.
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

} // namespace
