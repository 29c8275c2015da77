// The page's byte channels, against in-process WebSocket clients: who may open one, that a channel is in
// its page's table before the page hears "listo", and how messages, back-pressure and closing behave.
#include "shell/canales_ws.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

  void SetUp() override { reabrir(CanalesWs::kPlazoSaludo); }

  // The entry this test talks to, with one window's first page load.
  void reabrir(std::chrono::milliseconds plazo_saludo) {
    canales.reset();
    auto abierto = CanalesWs::abrir(kOrigen, plazo_saludo);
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
  std::size_t esperas = 0, seguidas = 0;
  QElapsedTimer reloj;
  reloj.start();
  // Sends until the channel has refused a long run in a row: the buffers are full. However long the
  // machine takes, the sends that get through stay within what they hold; the time cap only guards a hang.
  while (seguidas < 200 && static_cast<std::size_t>(aceptados) * kLargo <= 2 * tope && reloj.elapsed() < 120000) {
    auto r = emisor->enviar(mensaje('L', aceptados, kLargo));
    if (r) {
      ++aceptados;
      seguidas = 0;
    } else {
      ASSERT_EQ(r.error().clase, Clase::Espera) << r.error().texto;
      ++esperas;
      ++seguidas;
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(seguidas, 200u);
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

// A request head as a browser sends it, `relleno` bytes of an extra header before its end.
std::string cabeza(const QString& secreto, const std::string& id, std::size_t relleno, bool con_fin = true) {
  return "GET /canal?v=" + secreto.toStdString() + "&id=" + id +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: velquora://app\r\n"
         "X-Relleno: " +
         std::string(relleno, 'r') + "\r\n" + (con_fin ? "\r\n" : "");
}

// A raw connection to the entry: what it answered and whether it was closed.
struct Crudo {
  QTcpSocket s;
  QByteArray respuesta;
  bool conectado = false;
  bool cerrado = false;
  explicit Crudo(std::uint16_t puerto) {
    QObject::connect(&s, &QTcpSocket::connected, [this] { conectado = true; });
    QObject::connect(&s, &QTcpSocket::readyRead, [this] { respuesta += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, [this] { cerrado = true; });
    s.connectToHost(QStringLiteral("127.0.0.1"), puerto);
  }
  bool upgrade() const { return respuesta.contains("listo"); }
};

// A handshake that is slow, never ends or runs too long is closed without an answer; each entry here has
// a deadline so long or so short that only the guard under test can end the connection.
TEST_F(CanalesWsTest, AHeadThatNeverEndsOrRunsPastItsLimitIsClosedWithoutAnAnswer) {
  constexpr std::chrono::milliseconds kCorto{200}, kLargo{std::chrono::hours(1)};
  // The head's end counts: 8192 bytes up to and with it are taken, one more is not.
  const std::size_t base = cabeza(QString(64, QLatin1Char('0')), "r", 0).size();
  struct Caso {
    const char* nombre;
    std::chrono::milliseconds plazo;
    std::size_t relleno;
    bool con_fin;
    bool aceptado;
  };
  const std::vector<Caso> casos = {
      {"a head cut short, past its deadline", kCorto, 10, false, false},
      {"nothing sent, past its deadline", kCorto, 0, false, false},
      {"8 KiB of head without its end", kLargo, 8192, false, false},
      {"a head one byte over 8 KiB", kLargo, 8192 - base + 1, true, false},
      {"a head of exactly 8 KiB", kLargo, 8192 - base, true, true},
      {"a head well in time", kLargo, 10, true, true},
  };
  for (const auto& c : casos) {
    ASSERT_NO_FATAL_FAILURE(reabrir(c.plazo));
    Crudo crudo(canales->puerto());
    if (c.relleno > 0 || c.con_fin) {
      auto texto = cabeza(secreto, "r", c.relleno, c.con_fin);
      if (c.aceptado) {
        ASSERT_LE(texto.size(), 8192u) << c.nombre;
      }
      crudo.s.write(texto.data(), static_cast<qint64>(texto.size()));
    }
    ASSERT_TRUE(esperar([&] { return crudo.cerrado || crudo.upgrade(); })) << c.nombre;
    EXPECT_EQ(crudo.upgrade(), c.aceptado) << c.nombre;
    if (!c.aceptado) {
      EXPECT_TRUE(crudo.respuesta.isEmpty()) << c.nombre;
    }
    EXPECT_EQ(tabla->tomar("r") != nullptr, c.aceptado) << c.nombre;
  }
}

// Connections that say nothing cannot keep a page from its channel: past the cap, the one that has waited
// longest is closed to make room, never the newcomer.
TEST_F(CanalesWsTest, IdleHandshakesMakeRoomForANewConnectionOldestFirst) {
  // No deadline frees a slot while the test runs, however slow the machine.
  ASSERT_NO_FATAL_FAILURE(reabrir(std::chrono::hours(1)));
  std::vector<std::unique_ptr<Crudo>> mudos;
  for (int i = 0; i < 32; ++i) {
    mudos.push_back(std::make_unique<Crudo>(canales->puerto()));
    ASSERT_TRUE(esperar([&] { return mudos.back()->conectado; }));
  }
  // Taken from the listening queue in order: by the time a page is looked at, the idle ones hold every slot.
  for (std::size_t n = 0; n < 2; ++n) {
    const std::string id = "pagina" + std::to_string(n);
    Crudo pagina(canales->puerto());
    auto texto = cabeza(secreto, id, 0);
    pagina.s.write(texto.data(), static_cast<qint64>(texto.size()));
    ASSERT_TRUE(esperar([&] { return pagina.cerrado || pagina.upgrade(); })) << n;
    EXPECT_TRUE(pagina.upgrade()) << n;
    EXPECT_NE(tabla->tomar(id), nullptr) << n;
    // The oldest made room, without an answer; the others wait on.
    ASSERT_TRUE(esperar([&] { return mudos[n]->cerrado; })) << n;
    EXPECT_TRUE(mudos[n]->respuesta.isEmpty());
    EXPECT_TRUE(std::ranges::none_of(mudos.begin() + n + 1, mudos.end(), [](const auto& m) { return m->cerrado; }));
    // One more idle connection fills the slot the page left.
    mudos.push_back(std::make_unique<Crudo>(canales->puerto()));
    ASSERT_TRUE(esperar([&] { return mudos.back()->conectado; }));
  }
}

// The page sends nothing on a channel: a small message is let be, a larger one closes the channel.
TEST_F(CanalesWsTest, APeerThatSendsMoreThanTheInboundLimitLosesItsChannel) {
  auto cliente = abrir(QStringLiteral("charla"));
  ASSERT_TRUE(cliente->listo());
  auto emisor = tabla->tomar("charla");
  ASSERT_NE(emisor, nullptr);
  bool pong = false;
  QObject::connect(&cliente->socket, &QWebSocket::pong, [&] { pong = true; });
  // Frames are read in order: the answer to a ping sent after the message means the message was read.
  cliente->socket.sendBinaryMessage(QByteArray(1024, 'x'));
  cliente->socket.ping();
  ASSERT_TRUE(esperar([&] { return pong || cliente->desconectado; }));
  EXPECT_FALSE(cliente->desconectado);
  ASSERT_TRUE(emisor->enviar(mensaje('i', 0, 10)));
  ASSERT_TRUE(esperar([&] { return cliente->binarios.size() == 1; }));
  cliente->socket.sendBinaryMessage(QByteArray(1025, 'x'));
  ASSERT_TRUE(esperar([&] { return cliente->desconectado; }));
  ASSERT_TRUE(esperar([&] {
    auto r = emisor->enviar(mensaje('i', 1, 10));
    return !r && r.error().clase != Clase::Espera;
  }));
}

} // namespace
} // namespace vq::shell
