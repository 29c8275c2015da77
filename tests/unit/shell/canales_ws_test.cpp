// The page's byte channels, against in-process WebSocket clients: who may open one, that a channel is in
// its page's table before the page hears "listo", and how messages, back-pressure and closing behave.
#include "shell/canales_ws.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace vq::shell {
namespace {

const QString kOrigen = QStringLiteral("velquora://app");

// Waits for a condition while the test thread's clients run; generous, for a loaded machine.
bool esperar(const std::function<bool()>& condicion, int ms = 60000) {
  QElapsedTimer reloj;
  reloj.start();
  while (!condicion()) {
    if (reloj.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct Cliente {
  QWebSocket socket;
  bool conectado = false; // the upgrade was answered
  bool desconectado = false;
  QStringList textos;
  std::vector<QByteArray> binarios;
  std::function<void()> al_listo;

  explicit Cliente(const QString& origen) : socket(origen) {
    QObject::connect(&socket, &QWebSocket::connected, [this] { conectado = true; });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] { desconectado = true; });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) {
      textos << t;
      if (t == QStringLiteral("listo") && al_listo) al_listo();
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& b) { binarios.push_back(b); });
  }
  bool listo() const { return textos.contains(QStringLiteral("listo")); }
};

QString url(std::uint16_t puerto, const QString& consulta, const QString& camino = QStringLiteral("/canal")) {
  return QStringLiteral("ws://127.0.0.1:%1%2?%3").arg(puerto).arg(camino, consulta);
}

std::vector<std::uint8_t> mensaje(std::uint8_t marca, std::uint32_t n, std::size_t largo) {
  std::vector<std::uint8_t> m(std::max<std::size_t>(largo, 5));
  m[0] = marca;
  std::memcpy(m.data() + 1, &n, 4);
  for (std::size_t i = 5; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>((i * 31 + n * 7 + marca) & 0xff);
  return m;
}

QByteArray qbytes(const std::vector<std::uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

class CanalesWsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char nombre[] = "velquora_pruebas";
    static char* argv[] = {nombre, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    auto abierto = CanalesWs::abrir(kOrigen);
    ASSERT_TRUE(abierto) << abierto.error().texto;
    canales = std::move(*abierto);
    auto s = canales->alta();
    ASSERT_TRUE(s);
    secreto = QString::fromStdString(*s);
    tabla = canales->nueva_carga(*s);
  }

  // A client for the channel `id` of our page; waits until it is open or turned away.
  std::unique_ptr<Cliente> abrir(const QString& id, const QString& origen = kOrigen) {
    auto c = std::make_unique<Cliente>(origen);
    c->socket.open(QUrl(url(canales->puerto(), "v=" + secreto + "&id=" + id)));
    EXPECT_TRUE(esperar([&] { return c->listo() || c->desconectado; })) << id.toStdString();
    return c;
  }

  std::unique_ptr<CanalesWs> canales;
  QString secreto;
  std::shared_ptr<CanalesPagina> tabla;
};

TEST_F(CanalesWsTest, OnlyOurPageWithItsSecretAndAWellFormedIdGetsAChannel) {
  QString otro = secreto;
  otro[otro.size() - 1] = otro.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  const QString id64(64, QLatin1Char('a'));
  struct Caso {
    QString url;
    QString origen;
    bool aceptado;
    QString id;
  };
  const std::vector<Caso> casos = {
      {url(canales->puerto(), "v=" + secreto + "&id=abc_-XYZ09"), kOrigen, true, "abc_-XYZ09"},
      {url(canales->puerto(), "id=z1&v=" + secreto), kOrigen, true, "z1"},
      {url(canales->puerto(), "v=" + secreto + "&id=" + id64), kOrigen, true, id64},
      {url(canales->puerto(), "v=" + secreto + "&id=" + id64 + "b"), kOrigen, false, id64 + "b"},
      {url(canales->puerto(), "v=" + secreto + "&id="), kOrigen, false, ""},
      {url(canales->puerto(), "v=" + secreto + "&id=a.b"), kOrigen, false, "a.b"},
      {url(canales->puerto(), "v=" + secreto + "&id=a%20b"), kOrigen, false, "a b"},
      {url(canales->puerto(), "v=" + otro + "&id=s1"), kOrigen, false, "s1"},
      {url(canales->puerto(), "v=" + secreto.left(63) + "&id=s2"), kOrigen, false, "s2"},
      {url(canales->puerto(), "v=" + secreto + "0&id=s3"), kOrigen, false, "s3"},
      {url(canales->puerto(), "id=s4"), kOrigen, false, "s4"},
      {url(canales->puerto(), "v=" + secreto + "&id=s5&id=s6"), kOrigen, false, "s5"},
      {url(canales->puerto(), "v=" + secreto + "&id=s7&x=1"), kOrigen, false, "s7"},
      {url(canales->puerto(), "v=" + secreto + "&id=s8", "/otro"), kOrigen, false, "s8"},
      {url(canales->puerto(), "v=" + secreto + "&id=o1"), "https://velquora.app", false, "o1"},
      {url(canales->puerto(), "v=" + secreto + "&id=o2"), "velquora://app.evil.test", false, "o2"},
      {url(canales->puerto(), "v=" + secreto + "&id=o3"), "velquora://APP", false, "o3"},
      {url(canales->puerto(), "v=" + secreto + "&id=o4"), "null", false, "o4"},
  };
  for (const auto& c : casos) {
    Cliente cliente(c.origen);
    cliente.socket.open(QUrl(c.url));
    ASSERT_TRUE(esperar([&] { return cliente.listo() || cliente.desconectado; })) << c.url.toStdString();
    EXPECT_EQ(cliente.listo(), c.aceptado) << c.url.toStdString() << " " << c.origen.toStdString();
    // A refusal is a closed connection: no upgrade, no text.
    if (!c.aceptado) {
      EXPECT_FALSE(cliente.conectado) << c.url.toStdString();
      EXPECT_TRUE(cliente.textos.isEmpty());
    }
    EXPECT_EQ(tabla->tomar(c.id.toStdString()) != nullptr, c.aceptado) << c.url.toStdString();
  }
}

// What a browser or a local program could send by hand: the Origin header missing, doubled, or spelled
// in another case (its name is case-free; its value is not).
TEST_F(CanalesWsTest, TheOriginHeaderMustBeThereOnceAndBeOurs) {
  struct Caso {
    const char* cabeceras;
    bool aceptado;
  };
  const std::vector<Caso> casos = {
      {"Origin: velquora://app\r\n", true},
      {"origin:velquora://app \r\n", true},
      {"", false},
      {"Origin: velquora://app\r\nOrigin: velquora://app\r\n", false},
      {"Origin: https://velquora.app\r\nOrigin: velquora://app\r\n", false},
      {"Origin:\r\n", false},
      {"X-Origin: velquora://app\r\n", false},
  };
  int n = 0;
  for (const auto& c : casos) {
    QTcpSocket s;
    QByteArray respuesta;
    bool cerrado = false;
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { respuesta += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, [&] { cerrado = true; });
    s.connectToHost(QStringLiteral("127.0.0.1"), canales->puerto());
    const auto id = "h" + std::to_string(n++);
    s.write(("GET /canal?v=" + secreto.toStdString() + "&id=" + id +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
             c.cabeceras + "\r\n")
                .c_str());
    ASSERT_TRUE(esperar([&] { return cerrado || respuesta.contains("listo"); })) << c.cabeceras;
    EXPECT_EQ(respuesta.startsWith("HTTP/1.1 101"), c.aceptado) << c.cabeceras << respuesta.toStdString();
    if (!c.aceptado) {
      EXPECT_TRUE(respuesta.isEmpty()) << c.cabeceras;
    }
    EXPECT_EQ(tabla->tomar(id) != nullptr, c.aceptado) << c.cabeceras;
  }
}

TEST_F(CanalesWsTest, TheChannelIsInTheTableWhenThePageHearsListo) {
  for (int i = 0; i < 20; ++i) {
    const auto id = QStringLiteral("listo%1").arg(i);
    Cliente cliente(kOrigen);
    std::shared_ptr<EmisorBytes> hallado;
    // Taken inside the "listo" handler itself, before anything else runs.
    cliente.al_listo = [&] { hallado = tabla->tomar(id.toStdString()); };
    cliente.socket.open(QUrl(url(canales->puerto(), "v=" + secreto + "&id=" + id)));
    ASSERT_TRUE(esperar([&] { return cliente.listo(); }));
    ASSERT_NE(hallado, nullptr) << i;
    // One command takes it.
    EXPECT_EQ(tabla->tomar(id.toStdString()), nullptr);
  }
}

TEST_F(CanalesWsTest, OneConnectionPerIdWhileItLasts) {
  auto primero = abrir(QStringLiteral("uno"));
  ASSERT_TRUE(primero->listo());
  auto segundo = abrir(QStringLiteral("uno"));
  EXPECT_FALSE(segundo->listo());
  EXPECT_FALSE(segundo->conectado);
  // Taken by a command, the id still belongs to the live connection.
  ASSERT_NE(tabla->tomar("uno"), nullptr);
  auto tercero = abrir(QStringLiteral("uno"));
  EXPECT_FALSE(tercero->listo());
  // Once the first is gone, the id is free again.
  primero->socket.close();
  ASSERT_TRUE(esperar([&] {
    auto c = abrir(QStringLiteral("uno"));
    return c->listo();
  }));
}

// Two threads send 100 messages each, sizes from 5 bytes to 300 KB; each thread's messages arrive whole
// and in its order. A sender that hears `Espera` tries the same message again.
TEST_F(CanalesWsTest, MessagesFromTwoThreadsArriveWholeAndInEachThreadsOrder) {
  auto cliente = abrir(QStringLiteral("orden"));
  ASSERT_TRUE(cliente->listo());
  auto emisor = tabla->tomar("orden");
  ASSERT_NE(emisor, nullptr);
  constexpr std::uint32_t kPorHilo = 100;
  auto largo = [](std::uint32_t n) -> std::size_t { return (n * 7919u) % (300 * 1024) + 5; };
  std::atomic<int> errores = 0;
  auto enviar_todos = [&](std::uint8_t marca) {
    for (std::uint32_t n = 0; n < kPorHilo; ++n) {
      for (;;) {
        auto r = emisor->enviar(mensaje(marca, n, largo(n)));
        if (r) break;
        if (r.error().clase != Clase::Espera) {
          ++errores;
          return;
        }
        std::this_thread::yield();
      }
    }
  };
  std::thread a(enviar_todos, std::uint8_t{'A'});
  std::thread b(enviar_todos, std::uint8_t{'B'});
  const bool llegaron = esperar([&] { return cliente->binarios.size() >= 2 * kPorHilo || errores > 0; });
  a.join();
  b.join();
  ASSERT_TRUE(llegaron);
  EXPECT_EQ(errores, 0);
  ASSERT_EQ(cliente->binarios.size(), 2 * kPorHilo);
  std::map<char, std::uint32_t> siguiente;
  for (const auto& m : cliente->binarios) {
    ASSERT_GE(m.size(), 5);
    const char marca = m[0];
    std::uint32_t n = 0;
    std::memcpy(&n, m.constData() + 1, 4);
    EXPECT_EQ(n, siguiente[marca]++) << marca;
    EXPECT_EQ(m, qbytes(mensaje(static_cast<std::uint8_t>(marca), n, largo(n)))) << marca << n;
  }
  EXPECT_EQ(siguiente['A'], kPorHilo);
  EXPECT_EQ(siguiente['B'], kPorHilo);
}

TEST_F(CanalesWsTest, AnEmptyMessageArrivesAsAnEmptyBinaryFrameAndNothingFollowsIt) {
  auto cliente = abrir(QStringLiteral("fin"));
  ASSERT_TRUE(cliente->listo());
  auto emisor = tabla->tomar("fin");
  ASSERT_NE(emisor, nullptr);
  ASSERT_TRUE(emisor->enviar(mensaje('x', 1, 10)));
  ASSERT_TRUE(emisor->enviar({}));
  for (const auto& despues : {mensaje('x', 2, 10), std::vector<std::uint8_t>{}}) {
    auto r = emisor->enviar(despues);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().clase, Clase::Espera);
  }
  ASSERT_TRUE(esperar([&] { return cliente->binarios.size() >= 2; }));
  EXPECT_EQ(cliente->binarios[0], qbytes(mensaje('x', 1, 10)));
  EXPECT_TRUE(cliente->binarios[1].isEmpty());
  EXPECT_EQ(cliente->textos, QStringList{QStringLiteral("listo")});
}

// Each loopback socket buffers at most the system's largest send and receive sizes; beyond those and the
// shell's own bound, a page that does not read must cost nothing more.
std::size_t maximo_del_sistema(const char* ruta) {
  std::ifstream f(ruta);
  std::size_t minimo = 0, inicial = 0, maximo = 0;
  if (f >> minimo >> inicial >> maximo) return maximo;
  return 64 * 1024 * 1024;
}

TEST_F(CanalesWsTest, APageThatDoesNotReadGetsEsperaAndCatchesUpWhenItReads) {
  auto cliente = abrir(QStringLiteral("lento"));
  ASSERT_TRUE(cliente->listo());
  auto emisor = tabla->tomar("lento");
  ASSERT_NE(emisor, nullptr);
  constexpr std::size_t kLargo = 200 * 1024;
  const std::size_t tope = maximo_del_sistema("/proc/sys/net/ipv4/tcp_wmem") +
                           maximo_del_sistema("/proc/sys/net/ipv4/tcp_rmem") + CanalesWs::kBytesEnVuelo + kLargo;
  // The test thread does not run its client while it sends: nothing is read.
  std::uint32_t aceptados = 0;
  std::size_t esperas = 0;
  QElapsedTimer reloj;
  reloj.start();
  // However long the machine takes, the sends that get through stay within what the buffers hold.
  while (static_cast<std::size_t>(aceptados) * kLargo <= 2 * tope && reloj.elapsed() < 3000) {
    auto r = emisor->enviar(mensaje('L', aceptados, kLargo));
    if (r) ++aceptados;
    else {
      ASSERT_EQ(r.error().clase, Clase::Espera) << r.error().texto;
      ++esperas;
      std::this_thread::yield();
    }
  }
  EXPECT_GT(esperas, 0u);
  EXPECT_LE(static_cast<std::size_t>(aceptados) * kLargo, tope);
  // Reading again: everything accepted arrives, in order, and the channel takes messages again.
  ASSERT_TRUE(esperar([&] { return cliente->binarios.size() >= aceptados; }));
  bool de_nuevo = false;
  ASSERT_TRUE(esperar([&] {
    de_nuevo = de_nuevo || static_cast<bool>(emisor->enviar(mensaje('L', aceptados, kLargo)));
    return de_nuevo;
  }));
  ASSERT_TRUE(esperar([&] { return cliente->binarios.size() == aceptados + 1u; }));
  for (std::uint32_t n = 0; n <= aceptados; ++n) ASSERT_EQ(cliente->binarios[n], qbytes(mensaje('L', n, kLargo))) << n;
}

TEST_F(CanalesWsTest, AClosedPageEndsItsChannelForGood) {
  auto tomado = abrir(QStringLiteral("tomado"));
  auto suelto = abrir(QStringLiteral("suelto"));
  ASSERT_TRUE(tomado->listo() && suelto->listo());
  auto emisor = tabla->tomar("tomado");
  ASSERT_NE(emisor, nullptr);
  ASSERT_TRUE(emisor->enviar(mensaje('c', 0, 100)));
  tomado->socket.close();
  suelto->socket.close();
  ASSERT_TRUE(esperar([&] { return tomado->desconectado && suelto->desconectado; }));
  // Until the shell sees the close, sends may still pile up (and hear `Espera`); then they fail for good.
  ASSERT_TRUE(esperar([&] {
    auto r = emisor->enviar(mensaje('c', 1, 100));
    return !r && r.error().clase != Clase::Espera;
  }));
  for (const auto& despues : {mensaje('c', 2, 100), std::vector<std::uint8_t>{}}) {
    auto r = emisor->enviar(despues);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().clase, Clase::Espera);
  }
  // The untaken one leaves the table; while the shell has not seen it go, it still takes messages.
  ASSERT_TRUE(esperar([&] {
    auto e = tabla->tomar("suelto");
    if (!e) return true;
    if (auto r = e->enviar(mensaje('c', 3, 1)); r || r.error().clase == Clase::Espera) tabla->abrir("suelto", e);
    return false;
  }));
}

TEST_F(CanalesWsTest, ANewPageLoadClosesTheOldChannelsAndStartsAnEmptyTable) {
  auto viejo = abrir(QStringLiteral("viejo"));
  auto tomado = abrir(QStringLiteral("tomado"));
  ASSERT_TRUE(viejo->listo() && tomado->listo());
  auto emisor = tabla->tomar("tomado");
  ASSERT_NE(emisor, nullptr);
  auto vieja = tabla;
  tabla = canales->nueva_carga(secreto.toStdString());
  ASSERT_NE(tabla, vieja);
  ASSERT_TRUE(esperar([&] { return viejo->desconectado && tomado->desconectado; }));
  ASSERT_TRUE(esperar([&] {
    auto r = emisor->enviar(mensaje('n', 0, 10));
    return !r && r.error().clase != Clase::Espera;
  }));
  EXPECT_EQ(tabla->tomar("viejo"), nullptr);
  ASSERT_TRUE(esperar([&] { return vieja->tomar("viejo") == nullptr; }));
  // The same secret opens channels in the new table only; an id of the old load may be used again.
  auto nuevo = abrir(QStringLiteral("tomado"));
  ASSERT_TRUE(nuevo->listo());
  EXPECT_EQ(vieja->tomar("tomado"), nullptr);
  auto otro = tabla->tomar("tomado");
  ASSERT_NE(otro, nullptr);
  ASSERT_TRUE(otro->enviar(mensaje('n', 1, 10)));
  ASSERT_TRUE(esperar([&] { return nuevo->binarios.size() == 1; }));
  // A window that is gone: its channels close and its secret opens nothing.
  canales->baja(secreto.toStdString());
  ASSERT_TRUE(esperar([&] { return nuevo->desconectado; }));
  auto tarde = abrir(QStringLiteral("tarde"));
  EXPECT_FALSE(tarde->listo());
  EXPECT_FALSE(tarde->conectado);
}

// Closing the shell's end while a sender still holds a channel: its sends fail, nothing waits forever.
TEST_F(CanalesWsTest, SendsAfterTheShellClosedFail) {
  auto cliente = abrir(QStringLiteral("cierre"));
  ASSERT_TRUE(cliente->listo());
  auto emisor = tabla->tomar("cierre");
  ASSERT_NE(emisor, nullptr);
  std::atomic<bool> seguir = true;
  std::atomic<int> fallos = 0;
  std::thread emisora([&] {
    for (std::uint32_t n = 0; seguir; ++n)
      if (auto r = emisor->enviar(mensaje('z', n, 50 * 1024)); !r && r.error().clase != Clase::Espera) ++fallos;
  });
  ASSERT_TRUE(esperar([&] { return !cliente->binarios.empty(); }));
  canales.reset();
  ASSERT_TRUE(esperar([&] { return fallos > 0 && cliente->desconectado; }));
  seguir = false;
  emisora.join();
  EXPECT_FALSE(emisor->enviar(mensaje('z', 0, 1)));
}

} // namespace
} // namespace vq::shell
