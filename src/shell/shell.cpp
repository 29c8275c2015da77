#include "shell/shell.h"

#include "core/cuerpos.h"
#include "core/texto.h"
#include "escritorio/bandeja.h"
#include "juegos/canal.h"
#include "shell/bandeja_qt.h"
#include "shell/canales_ws.h"
#include "shell/escritorio_qt.h"
#include "shell/esquema.h"
#include "shell/notificaciones_dbus.h"
#include "shell/overlay_qt.h"
#include "shell/panel_qt.h"
#include "shell/puente.h"
#include "shell/ventana.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <charconv>
#include <cstdio>

namespace vq::shell {

Shell::Shell(const TablaComandos& tabla)
    : tabla_(tabla), escritorio_(std::make_shared<EscritorioQt>()), overlay_(std::make_shared<OverlayQt>(*this)) {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (f.open(QIODevice::ReadOnly)) qwebchannel_js_ = QString::fromUtf8(f.readAll());
}

// Defined here and not in the header, where CanalesWs is only declared: destroying the unique_ptr
// needs the complete type.
Shell::~Shell() = default;

QString Shell::guion_inyectado(const QString& etiqueta, const std::string& secreto) const {
  QFile f(QStringLiteral(":/velquora/shim.js"));
  f.open(QIODevice::ReadOnly);
  Json datos{{"servicios", servicios_a_json(app_->configuracion().servicios)},
             {"version", app_->configuracion().version},
             {"ventana", etiqueta.toStdString()}};
  // The page learns of the byte channels only when the server is open and its window got a secret;
  // otherwise the "canales" key is absent.
  if (canales_ws_ && !secreto.empty()) datos["canales"] = Json{{"puerto", canales_ws_->puerto()}, {"secreto", secreto}};
  auto shim = QString::fromUtf8(f.readAll());
  shim.replace(QStringLiteral("__DATOS__"), QString::fromStdString(volcar(datos)));
  // The web channel library goes first, so that what it defines exists by the time the shim runs.
  return qwebchannel_js_ + QStringLiteral("\n") + shim;
}

void Shell::emitir(std::string_view evento, const Json& carga) {
  auto nombre = QString::fromStdString(std::string(evento));
  auto texto = QString::fromStdString(volcar(carga));
  // The texts are built on the caller's thread and copied into the job, so `carga` need not live
  // until it runs. The window map is read on the UI thread only here, at delivery: a window added
  // in between also hears the event.
  en_ui([this, nombre, texto] {
    for (const auto& v : ventanas_)
      if (v && v->puente()) emit v->puente()->evento(nombre, texto);
  });
}

void Shell::en_ui(std::function<void()> trabajo) {
  // Queued even when the caller is already on the UI thread: the work runs after the current
  // handler returns, never inside it, so callers cannot rely on its effect right after the call.
  QMetaObject::invokeMethod(qApp, std::move(trabajo), Qt::QueuedConnection);
}

// Pool work may still ask after the application object is gone at exit: then no thread is the UI's.
bool Shell::en_hilo_ui() const {
  const auto* aplicacion = QCoreApplication::instance();
  return aplicacion && QThread::currentThread() == aplicacion->thread();
}

void Shell::mostrar_ventana_principal() {
  en_ui([this] {
    auto* v = ventana(QStringLiteral("main"));
    if (v) traer_al_frente(*v);
  });
}

void Shell::salir(int codigo, std::string_view motivo) {
  // Set before the exit is queued, so whoever looks once the event loop has ended already sees
  // that the end was asked for.
  salida_pedida_ = true;
  // A string_view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "Velquora Games: se cierra (%d): %.*s\n", codigo, static_cast<int>(motivo.size()),
               motivo.data());
  en_ui([codigo] { QCoreApplication::exit(codigo); });
}

Ventana* Shell::ventana(const QString& etiqueta) const {
  auto it = ventanas_.find(etiqueta);
  return it == ventanas_.end() ? nullptr : it->data();
}

Ventana* Shell::crear_ventana_principal() {
  const auto& c = app_->configuracion().principal;
  auto* v = new Ventana(*this, QString::fromStdString(c.etiqueta), perfil_);
  v->setWindowTitle(QString::fromStdString(c.titulo));
  v->resize(c.ancho, c.alto);
  v->setMinimumSize(c.ancho_min, c.alto_min);
  if (auto* pantalla = QGuiApplication::primaryScreen()) {
    auto zona = pantalla->availableGeometry();
    // Centres the window in the area left free by panels. For an area of 1920x1040 at the origin
    // and a window of 1280x720 the centres are (959, 519) and (639, 359), which puts the corner at
    // (320, 160).
    v->move(zona.center() - v->rect().center());
  }
  // Registered before the load starts, so that events sent while the page comes up can find the
  // window.
  ventanas_.insert(v->etiqueta(), v);
  v->cargar(QUrl(QStringLiteral("velquora://app/") + QString::fromStdString(c.pagina)));
  return v;
}

Ventana* Shell::crear_ventana_overlay() {
  const auto& c = app_->configuracion().overlay;
  auto* v = new Ventana(*this, QString::fromStdString(c.etiqueta), perfil_);
  v->setWindowTitle(QString::fromStdString(c.titulo));
  ventanas_.insert(v->etiqueta(), v);
  v->cargar(QUrl(QStringLiteral("velquora://app/") + QString::fromStdString(c.pagina)));
  return v;
}

// The window leaves the map at once, so later events and lookups miss it even though the object
// lives until the event loop deletes it. An unknown label does nothing.
void Shell::destruir_ventana(const QString& etiqueta) {
  // Later: the call may come from an event of the window itself.
  if (auto v = ventanas_.take(etiqueta)) v->deleteLater();
}

// The order matters: the scheme handler needs the addresses of both loopback entries, and the main
// window needs the profile, the handler and the byte channels, since its constructor asks for a
// secret and its first load goes through the handler.
Hecho Shell::arrancar(const OpcionesInicio& opciones) {
  const auto& rutas = app_->rutas();
  perfil_ = new QWebEngineProfile(QStringLiteral("velquora"), this);
  perfil_->setPersistentStoragePath(QString::fromStdString((rutas.datos_app / "webview").string()));
  perfil_->setCachePath(QString::fromStdString((rutas.datos_app / "webview-cache").string()));
  perfil_->setHttpUserAgent(perfil_->httpUserAgent() + QStringLiteral(" VelquoraGames/") +
                            QString::fromStdString(app_->configuracion().version));
  // Comes before the scheme handler, which takes the resulting address. If it fails the address
  // stays empty and start-up goes on.
  abrir_entrada_cuerpos();
  // Without it the page still runs; only what streams bytes to it is unavailable.
  if (auto canales = CanalesWs::abrir(QString::fromLatin1(kEsquema) + QStringLiteral("://app")))
    canales_ws_ = std::move(*canales);
  esquema_ = new EsquemaPropio(app_->configuracion().servicios, entrada_cuerpos_,
                               canales_ws_ ? "ws://127.0.0.1:" + std::to_string(canales_ws_->puerto()) : "", this);
  perfil_->installUrlSchemeHandler(kEsquema, esquema_);

  crear_ventana_principal();

  escritorio_->usar_notificador(new NotificadorDbus(*this));
  panel_ = new VentanaPanel(*this, QString::fromStdString(app_->configuracion().servicios.portal));
  escritorio_->usar_panel(panel_);

  // Set-up step.
  crear_bandeja(*this, *escritorio_);
  canal_iniciar(*app_);
  const auto& a = opciones.argumentos;
  if (auto slug = arg_jugar(a)) guardar_pedido(*app_, *slug);
  bool minimizado = std::find(a.begin(), a.end(), "--minimizado") != a.end();
  app_->estado<Bandeja>()->arranque_minimizado = minimizado;
  // The main window is already built and loading, only hidden; with --minimizado it stays so until
  // something asks for it.
  if (!minimizado) mostrar_ventana_principal();
  return {};
}

// One loopback entry for every bulk body: POST /cuerpo/<one-time token>. The page reaches it with a
// plain no-cors POST, so no headers or answers cross origins; the call's answer comes over the bridge.
void Shell::abrir_entrada_cuerpos() {
  auto& entrada = app_->estados().registrar<EntradaCuerpos>();
  plataforma::LimitesServidor limites;
  limites.conexiones = 16;
  limites.lectura = std::chrono::seconds(60);
  // Port 0 lets the system pick a free one; the real number is read back once the server is
  // serving.
  auto servidor = plataforma::abrir_servidor_http("127.0.0.1", 0, limites);
  if (!servidor) return;
  auto servido = (*servidor)->servir([&entrada](plataforma::PeticionHttp& p) {
    static constexpr std::string_view prefijo = "/cuerpo/";
    if (p.metodo() != "POST" || p.destino().rfind(prefijo, 0) != 0) return p.responder(404, "text/plain", "");
    // Any local program can reach this port: nothing is read without a waiting call, and a body over the
    // limit is refused, never cut short and delivered as if whole.
    auto token = p.destino().substr(prefijo.size());
    // Checked before the headers and the body, so a post with an unknown token costs no reading.
    if (!entrada.esperando(token)) return p.responder(404, "text/plain", "");
    // A refused body ends its call at once with the refusal's own text: the page's no-cors post never
    // sees this answer. One declared longer than the limit is refused before a byte of it is read.
    for (const auto& c : p.cabeceras()) {
      std::uint64_t largo = 0;
      auto [fin, ec] = std::from_chars(c.valor.data(), c.valor.data() + c.valor.size(), largo);
      // Only a length that is a number from end to end counts. "12abc" stops the parse early and
      // an overflowing one sets an error; both fall through to the size check on the body itself.
      if (igual_sin_mayusculas(c.nombre, "Content-Length") && ec == std::errc() &&
          fin == c.valor.data() + c.valor.size() && largo > EntradaCuerpos::kMaximo) {
        entrada.rechazar(token, EntradaCuerpos::Rechazo::Excedido);
        return p.responder(413, "text/plain", "");
      }
    }
    // One byte more than allowed is asked for so that the two cases differ: a body of exactly
    // kMaximo is delivered, and one of kMaximo + 1 is seen to be too long.
    auto cuerpo = p.leer_cuerpo(EntradaCuerpos::kMaximo + 1);
    if (!cuerpo) {
      entrada.rechazar(token, EntradaCuerpos::Rechazo::Ilegible);
      return p.responder(400, "text/plain", "");
    }
    if (cuerpo->size() > EntradaCuerpos::kMaximo) {
      entrada.rechazar(token, EntradaCuerpos::Rechazo::Excedido);
      return p.responder(413, "text/plain", "");
    }
    // Delivery can still fail although the token was waiting above, as the call may have ended
    // while the body was being read.
    bool entregado = entrada.entregar(token, std::move(*cuerpo));
    p.responder(entregado ? 204 : 404, "text/plain", "");
  });
  if (!servido) return;
  // Published only after serving has begun: a non-empty address is what tells the bridge that
  // calls with bodies can be taken.
  entrada_cuerpos_ = "http://127.0.0.1:" + std::to_string((*servidor)->puerto());
  servidor_cuerpos_ = std::move(*servidor);
}

void Shell::al_segundo_inicio(const SegundoInicio& s) { pedido_de_segunda_instancia(*app_, s.argumentos); }

// The window has already ignored the close event, so nothing closes unless this decides it.
// Windows other than the main one are just hidden; for the main one the outcome depends on the
// tray and on whether its page is listening.
void Shell::al_cerrar_ventana(Ventana& v, std::string_view origen) {
  if (v.etiqueta() != QStringLiteral("main")) {
    v.hide();
    return;
  }
  const auto& bandeja = *app_->estado<Bandeja>();
  switch (cerrar_principal(*app_, bandeja, *escritorio_, v.pagina_atiende())) {
  case Cierre::Ocultar:
    // The helper and not plain hide(), so that a maximised window comes back maximised.
    ocultar(v);
    app_->emitir("oculto-en-bandeja", Json(nullptr));
    return;
  // Only logs: the window stays open and quitting is left to the page.
  case Cierre::Preguntar:
    std::fprintf(stderr,
                 "Velquora Games: %.*s cerró la ventana principal y no hay bandeja donde ocultarla: la página "
                 "sale, o pregunta si un juego o una descarga lo impiden\n",
                 static_cast<int>(origen.size()), origen.data());
    return;
  case Cierre::Salir:
    salir(0, std::string(origen) + " cerró la ventana principal" +
                 (cerrar_oculta(bandeja) ? " y no hay bandeja donde ocultarla ni página que pregunte"
                                         : ", y cerrarla es salir"));
    return;
  }
}

void Shell::al_llamar_la_pagina() {
  if (!medir_arranque_) return;
  // Cleared at once so that only the first call is measured, even if the process stays open.
  medir_arranque_ = false;
  std::puts("primera-llamada");
  // Standard output to a pipe is buffered; the flush lets a waiting reader see the mark at the
  // moment it happens.
  std::fflush(stdout);
  if (!qEnvironmentVariableIsSet("VELQUORA_MEDIR_QUEDARSE")) salir(0, "medición del arranque hecha");
}

// Tear-down runs from users to what they use. The body server stops first; the windows go while
// the channel server still stands, as their destructors give back their secrets; the profile goes
// last because web pages must not outlive it.
void Shell::cerrar() {
  if (servidor_cuerpos_) servidor_cuerpos_->cerrar();
  // Deleting a window nulls its guarded pointer but keeps the map entry, so the loop stays valid;
  // the map is emptied afterwards.
  for (auto& v : ventanas_) delete v.data();
  ventanas_.clear();
  canales_ws_.reset();
  // Withdrawn before the panel is deleted, so the desktop side is not left pointing at it.
  escritorio_->usar_panel(nullptr);
  delete panel_; // the portal's view, then its profile
  panel_ = nullptr;
  delete perfil_; // flushes local storage to disk
  perfil_ = nullptr;
}

} // namespace vq::shell
