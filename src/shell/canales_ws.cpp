#include "shell/canales_ws.h"

#include "core/cripto.h"
#include "core/texto.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace vq::shell {

// The windows' secrets and the table of each one's current page load. Written on the UI thread, read
// by the channels' thread at every handshake.
struct PaginasCanales {
  struct Pagina {
    std::shared_ptr<CanalesPagina> tabla;
    std::uint64_t carga = 0;
  };
  std::mutex m;
  std::map<std::string, Pagina> por_secreto;

  // Every secret is compared, each in constant time, so the time taken tells nothing of which matched
  // or how far.
  std::optional<std::pair<std::string, Pagina>> buscar(std::string_view secreto) {
    std::lock_guard l(m);
    std::optional<std::pair<std::string, Pagina>> hallada;
    for (const auto& [s, p] : por_secreto)
      if (mismo_secreto(s, secreto)) hallada.emplace(s, p);
    return hallada;
  }
};

namespace {

constexpr qint64 kCabezaMaxima = 8192;
constexpr std::size_t kSaludosAbiertos = 32;
// The page sends nothing on a channel; a peer that does gets no buffer to fill.
constexpr quint64 kEntranteMaximo = 1024;

bool id_valido(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

struct Pedido {
  std::string secreto;
  std::string id;
};

// A handshake's request head: "GET /canal?v=<secret>&id=<id> HTTP/1.1" carrying exactly one Origin, ours.
std::optional<Pedido> leer_pedido(std::string_view cabeza, std::string_view origen) {
  auto corte = cabeza.find("\r\n");
  std::string_view linea = cabeza.substr(0, corte);
  std::string_view resto = corte == std::string_view::npos ? std::string_view() : cabeza.substr(corte + 2);
  static constexpr std::string_view metodo = "GET ", version = " HTTP/1.1";
  if (!linea.starts_with(metodo) || !linea.ends_with(version) || linea.size() <= metodo.size() + version.size())
    return std::nullopt;
  std::string_view destino = linea.substr(metodo.size(), linea.size() - metodo.size() - version.size());
  auto q = destino.find('?');
  if (q == std::string_view::npos || destino.substr(0, q) != "/canal") return std::nullopt;
  std::optional<std::string> v, id;
  std::string_view consulta = destino.substr(q + 1);
  while (true) {
    auto amp = consulta.find('&');
    std::string_view par = consulta.substr(0, amp);
    auto igual = par.find('=');
    if (igual == std::string_view::npos) return std::nullopt;
    auto clave = par.substr(0, igual);
    auto valor = std::string(par.substr(igual + 1));
    if (clave == "v" && !v) v = std::move(valor);
    else if (clave == "id" && !id) id = std::move(valor);
    else return std::nullopt;
    if (amp == std::string_view::npos) break;
    consulta.remove_prefix(amp + 1);
  }
  if (!v || !id || !id_valido(*id)) return std::nullopt;
  int origenes = 0;
  bool nuestro = false;
  while (!resto.empty()) {
    corte = resto.find("\r\n");
    linea = resto.substr(0, corte);
    resto = corte == std::string_view::npos ? std::string_view() : resto.substr(corte + 2);
    if (linea.empty()) break;
    auto dos_puntos = linea.find(':');
    if (dos_puntos == std::string_view::npos) return std::nullopt;
    if (!igual_sin_mayusculas(linea.substr(0, dos_puntos), "origin")) continue;
    ++origenes;
    nuestro = recortar(linea.substr(dos_puntos + 1), " \t") == origen;
  }
  if (origenes != 1 || !nuestro) return std::nullopt;
  return Pedido{std::move(*v), std::move(*id)};
}

// What one channel's senders share with the thread that writes: whether it still takes messages, and
// how much it holds not yet written.
struct EstadoEmisor {
  std::mutex m;
  bool cerrado = false;   // the page's end went away, or the shell let the channel go
  bool terminado = false; // the empty message was queued: nothing follows it
  std::size_t mensajes = 0;
  std::size_t bytes = 0;
};

} // namespace

class ServidorCanales : public QObject {
public:
  ServidorCanales(QString origen, std::shared_ptr<PaginasCanales> paginas, std::chrono::milliseconds plazo_saludo)
      : origen_(origen.toStdString()), paginas_(std::move(paginas)), plazo_saludo_(plazo_saludo) {}

  Resultado<std::uint16_t> escuchar();
  void escribir(std::uint64_t conexion, const QByteArray& mensaje);
  // Closes the channels of one secret, but those of the page load `conservar`.
  void cerrar_de(const std::string& secreto, std::optional<std::uint64_t> conservar);
  void cerrar_todo();

private:
  struct Conexion {
    QWebSocket* socket = nullptr;
    std::string secreto;
    std::uint64_t carga = 0;
    std::string id;
    std::shared_ptr<CanalesPagina> tabla;
    std::shared_ptr<EstadoEmisor> estado;
    // Where in the socket's written bytes each queued message ends, with its size.
    std::deque<std::pair<std::uint64_t, std::size_t>> pendientes;
    std::uint64_t escritos = 0;
  };

  void al_conectar();
  void revisar(QTcpSocket* s);
  void rechazar(QTcpSocket* s);
  void al_aceptar();
  void avanzar(Conexion& c);
  void soltar(std::uint64_t conexion, bool abortar);
  bool en_uso(const std::string& secreto, std::uint64_t carga, const std::string& id) const;

  std::string origen_;
  std::shared_ptr<PaginasCanales> paginas_;
  std::chrono::milliseconds plazo_saludo_;
  QTcpServer* tcp_ = nullptr;
  QWebSocketServer* ws_ = nullptr;
  struct Saludo {
    QTimer* plazo = nullptr;
    std::uint64_t orden = 0;
  };
  // The connections not yet upgraded, each with its deadline and when it came.
  std::map<QTcpSocket*, Saludo> saludos_;
  std::uint64_t saludos_vistos_ = 0;
  std::map<std::uint64_t, Conexion> conexiones_;
  std::uint64_t siguiente_ = 1;
};

namespace {

class EmisorWs final : public EmisorBytes {
public:
  EmisorWs(std::shared_ptr<EstadoEmisor> estado, ServidorCanales* servidor, std::uint64_t conexion)
      : estado_(std::move(estado)), servidor_(servidor), conexion_(conexion) {}

  Hecho enviar(std::vector<std::uint8_t> mensaje) override {
    std::lock_guard l(estado_->m);
    // Posting under the lock: the channel's thread marks every channel closed before it ends.
    if (estado_->cerrado || estado_->terminado) return fallo("La página ya no recibe este canal");
    if (!mensaje.empty() &&
        (estado_->mensajes >= CanalesWs::kMensajesEnVuelo || estado_->bytes >= CanalesWs::kBytesEnVuelo))
      return fallo(Clase::Espera, "La página va atrasada");
    if (mensaje.empty()) estado_->terminado = true;
    ++estado_->mensajes;
    estado_->bytes += mensaje.size();
    QByteArray datos(reinterpret_cast<const char*>(mensaje.data()), static_cast<qsizetype>(mensaje.size()));
    QMetaObject::invokeMethod(
        servidor_, [s = servidor_, c = conexion_, datos = std::move(datos)] { s->escribir(c, datos); },
        Qt::QueuedConnection);
    return {};
  }

private:
  std::shared_ptr<EstadoEmisor> estado_;
  ServidorCanales* servidor_;
  std::uint64_t conexion_;
};

} // namespace

Resultado<std::uint16_t> ServidorCanales::escuchar() {
  tcp_ = new QTcpServer(this);
  ws_ = new QWebSocketServer(QStringLiteral("velquora"), QWebSocketServer::NonSecureMode, this);
  if (!tcp_->listen(QHostAddress::LocalHost, 0))
    return fallo("No se pudo abrir el canal local: " + tcp_->errorString().toStdString());
  connect(tcp_, &QTcpServer::newConnection, this, [this] { al_conectar(); });
  connect(ws_, &QWebSocketServer::newConnection, this, [this] { al_aceptar(); });
  return tcp_->serverPort();
}

// A connection is looked at before any upgrade: a request that is not one of our pages' is closed
// without an answer.
void ServidorCanales::al_conectar() {
  while (auto* s = tcp_->nextPendingConnection()) {
    // Our pages send their head at once: past the cap, the connection that has waited longest makes room, so
    // idle connections of any local program cannot keep a page from its channel.
    if (saludos_.size() >= kSaludosAbiertos)
      rechazar(std::ranges::min_element(saludos_, {}, [](const auto& par) { return par.second.orden; })->first);
    auto* plazo = new QTimer(this);
    plazo->setSingleShot(true);
    saludos_.emplace(s, Saludo{plazo, ++saludos_vistos_});
    connect(plazo, &QTimer::timeout, this, [this, s] { rechazar(s); });
    connect(s, &QTcpSocket::readyRead, this, [this, s] { revisar(s); });
    connect(s, &QTcpSocket::disconnected, this, [this, s] { rechazar(s); });
    plazo->start(plazo_saludo_);
    revisar(s);
  }
}

void ServidorCanales::rechazar(QTcpSocket* s) {
  auto it = saludos_.find(s);
  if (it == saludos_.end()) return;
  it->second.plazo->deleteLater();
  saludos_.erase(it);
  s->disconnect(this);
  s->abort();
  s->deleteLater();
}

void ServidorCanales::revisar(QTcpSocket* s) {
  auto it = saludos_.find(s);
  if (it == saludos_.end()) return;
  const QByteArray visto = s->peek(kCabezaMaxima);
  const auto fin = visto.indexOf("\r\n\r\n");
  if (fin < 0) {
    if (visto.size() >= kCabezaMaxima) rechazar(s);
    return;
  }
  auto pedido = leer_pedido(std::string_view(visto.constData(), static_cast<std::size_t>(fin) + 2), origen_);
  auto pagina = pedido ? paginas_->buscar(pedido->secreto) : std::nullopt;
  if (!pagina || en_uso(pagina->first, pagina->second.carga, pedido->id)) return rechazar(s);
  it->second.plazo->deleteLater();
  saludos_.erase(it);
  s->disconnect(this);
  ws_->handleConnection(s);
}

bool ServidorCanales::en_uso(const std::string& secreto, std::uint64_t carga, const std::string& id) const {
  return std::ranges::any_of(conexiones_, [&](const auto& par) {
    return par.second.secreto == secreto && par.second.carga == carga && par.second.id == id;
  });
}

void ServidorCanales::al_aceptar() {
  while (auto* socket = ws_->nextPendingConnection()) {
    // Looked up again: the window may have gone, or a twin may have got in first, during the handshake.
    const QUrlQuery consulta(socket->requestUrl());
    const auto id = consulta.queryItemValue(QStringLiteral("id")).toStdString();
    auto pagina = paginas_->buscar(consulta.queryItemValue(QStringLiteral("v")).toStdString());
    if (!pagina || !id_valido(id) || en_uso(pagina->first, pagina->second.carga, id)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setMaxAllowedIncomingFrameSize(kEntranteMaximo);
    socket->setMaxAllowedIncomingMessageSize(kEntranteMaximo);
    const auto cid = siguiente_++;
    auto estado = std::make_shared<EstadoEmisor>();
    conexiones_.emplace(cid,
                        Conexion{socket, pagina->first, pagina->second.carga, id, pagina->second.tabla, estado, {}, 0});
    connect(socket, &QWebSocket::disconnected, this, [this, cid] { soltar(cid, false); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, cid](qint64 n) {
      auto it = conexiones_.find(cid);
      if (it == conexiones_.end()) return;
      it->second.escritos += static_cast<std::uint64_t>(n);
      avanzar(it->second);
    });
    // In the table before the page hears "listo": a command the page sends next always finds it.
    pagina->second.tabla->abrir(id, std::make_shared<EmisorWs>(estado, this, cid));
    socket->sendTextMessage(QStringLiteral("listo"));
  }
}

void ServidorCanales::escribir(std::uint64_t conexion, const QByteArray& mensaje) {
  auto it = conexiones_.find(conexion);
  if (it == conexiones_.end()) return;
  auto& c = it->second;
  c.socket->sendBinaryMessage(mensaje);
  c.pendientes.emplace_back(c.escritos + static_cast<std::uint64_t>(c.socket->bytesToWrite()),
                            static_cast<std::size_t>(mensaje.size()));
  avanzar(c);
}

void ServidorCanales::avanzar(Conexion& c) {
  // Nothing left to write means everything queued went, whatever was counted on the way.
  if (c.socket->bytesToWrite() == 0 && !c.pendientes.empty())
    c.escritos = std::max(c.escritos, c.pendientes.back().first);
  std::size_t mensajes = 0, bytes = 0;
  while (!c.pendientes.empty() && c.pendientes.front().first <= c.escritos) {
    ++mensajes;
    bytes += c.pendientes.front().second;
    c.pendientes.pop_front();
  }
  if (mensajes == 0) return;
  std::lock_guard l(c.estado->m);
  c.estado->mensajes -= mensajes;
  c.estado->bytes -= bytes;
}

void ServidorCanales::soltar(std::uint64_t conexion, bool abortar) {
  auto it = conexiones_.find(conexion);
  if (it == conexiones_.end()) return;
  auto c = std::move(it->second);
  conexiones_.erase(it);
  {
    std::lock_guard l(c.estado->m);
    c.estado->cerrado = true;
  }
  c.tabla->cerrar(c.id);
  c.socket->disconnect(this);
  if (abortar) c.socket->abort();
  c.socket->deleteLater();
}

void ServidorCanales::cerrar_de(const std::string& secreto, std::optional<std::uint64_t> conservar) {
  std::vector<std::uint64_t> viejas;
  for (const auto& [cid, c] : conexiones_)
    if (c.secreto == secreto && (!conservar || c.carga != *conservar)) viejas.push_back(cid);
  for (auto cid : viejas) soltar(cid, true);
}

void ServidorCanales::cerrar_todo() {
  std::vector<std::uint64_t> todas;
  for (const auto& [cid, c] : conexiones_) todas.push_back(cid);
  for (auto cid : todas) soltar(cid, true);
  std::vector<QTcpSocket*> esperando;
  for (const auto& [s, saludo] : saludos_) esperando.push_back(s);
  for (auto* s : esperando) rechazar(s);
  if (tcp_) tcp_->close();
  if (ws_) ws_->close();
}

Resultado<std::unique_ptr<CanalesWs>> CanalesWs::abrir(QString origen, std::chrono::milliseconds plazo_saludo) {
  std::unique_ptr<CanalesWs> c(new CanalesWs);
  c->paginas_ = std::make_shared<PaginasCanales>();
  c->servidor_ = new ServidorCanales(std::move(origen), c->paginas_, plazo_saludo);
  c->hilo_.setObjectName(QStringLiteral("velquora-canales"));
  c->servidor_->moveToThread(&c->hilo_);
  c->hilo_.start();
  Resultado<std::uint16_t> puerto = fallo("");
  auto* servidor = c->servidor_;
  QMetaObject::invokeMethod(
      servidor, [&] { puerto = servidor->escuchar(); }, Qt::BlockingQueuedConnection);
  if (!puerto) return std::unexpected(puerto.error());
  c->puerto_ = *puerto;
  return c;
}

CanalesWs::~CanalesWs() {
  auto* servidor = servidor_;
  // The servers and sockets go on their own thread; deferred deletions are run before it ends.
  QMetaObject::invokeMethod(
      servidor,
      [servidor] {
        servidor->cerrar_todo();
        servidor->deleteLater();
      },
      Qt::BlockingQueuedConnection);
  hilo_.quit();
  hilo_.wait();
}

Resultado<std::string> CanalesWs::alta() {
  auto bytes = bytes_aleatorios(32);
  if (!bytes) return std::unexpected(bytes.error());
  auto secreto = hex_minusculas(*bytes);
  std::lock_guard l(paginas_->m);
  paginas_->por_secreto[secreto] = PaginasCanales::Pagina{std::make_shared<CanalesPagina>(), 0};
  return secreto;
}

std::shared_ptr<CanalesPagina> CanalesWs::nueva_carga(const std::string& secreto) {
  auto tabla = std::make_shared<CanalesPagina>();
  std::uint64_t carga = 0;
  {
    std::lock_guard l(paginas_->m);
    auto it = paginas_->por_secreto.find(secreto);
    if (it == paginas_->por_secreto.end()) return tabla;
    it->second.tabla = tabla;
    carga = ++it->second.carga;
  }
  auto* servidor = servidor_;
  QMetaObject::invokeMethod(
      servidor, [servidor, secreto, carga] { servidor->cerrar_de(secreto, carga); }, Qt::QueuedConnection);
  return tabla;
}

void CanalesWs::baja(const std::string& secreto) {
  {
    std::lock_guard l(paginas_->m);
    paginas_->por_secreto.erase(secreto);
  }
  auto* servidor = servidor_;
  QMetaObject::invokeMethod(
      servidor, [servidor, secreto] { servidor->cerrar_de(secreto, std::nullopt); }, Qt::QueuedConnection);
}

} // namespace vq::shell
