#include "shell/ventana.h"

#include "shell/canales_ws.h"
#include "shell/dibujo.h"
#include "shell/esquema.h"
#include "shell/permisos_web.h"
#include "shell/puente.h"
#include "shell/shell.h"

#include <QCloseEvent>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cstdio>

namespace vq::shell {

namespace {

constexpr char kEstadoAlIrse[] = "velquora-estado-al-irse";
constexpr Qt::WindowStates kTamanoPropio = Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

void minimizar(QWidget& ventana) {
  ventana.setProperty(kEstadoAlIrse, static_cast<int>(ventana.windowState() & kTamanoPropio));
  ventana.showMinimized();
}

void ocultar(QWidget& ventana) {
  ventana.setProperty(kEstadoAlIrse, static_cast<int>(ventana.windowState() & kTamanoPropio));
  ventana.hide();
}

void traer_al_frente(QWidget& ventana) {
  auto estado = ventana.windowState() & ~Qt::WindowMinimized;
  const auto recordado = ventana.property(kEstadoAlIrse);
  if (recordado.isValid() && (!ventana.isVisible() || ventana.isMinimized()))
    estado = (estado & ~kTamanoPropio) | Qt::WindowStates(recordado.toInt());
  ventana.setProperty(kEstadoAlIrse, QVariant());
  ventana.setWindowState(estado);
  ventana.show();
  ventana.raise();
  ventana.activateWindow();
}

bool PaginaPropia::acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) {
  const bool aceptada = url.scheme() == kEsquema && url.host() == "app";
  // A redirect goes on with a navigation already let in.
  if (aceptada && principal && tipo != NavigationTypeRedirect) emit cargaAceptada();
  return aceptada;
}

QWebEnginePage* PaginaPropia::createWindow(WebWindowType) {
  auto* rechazada = new PaginaRechazada(profile(), this);
  aplicar_permisos(*rechazada, QString());
  return rechazada;
}

Ventana::Ventana(Shell& shell, QString etiqueta, QWebEngineProfile* perfil)
    : shell_(shell), etiqueta_(std::move(etiqueta)) {
  // See-through corners need a compositor; without one they show black, so an opaque black window looks
  // the same and spares blending every frame.
  const bool transparente = hay_compositor();
  setAttribute(Qt::WA_TranslucentBackground, transparente);
  setWindowFlag(Qt::FramelessWindowHint);
  auto* pagina = new PaginaPropia(perfil, this);
  aplicar_permisos(*pagina, etiqueta_);
  pagina->setBackgroundColor(transparente ? QColor(Qt::transparent) : QColor(Qt::black));
  setPage(pagina);
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  // Writing only (the "Copiar" buttons), and only here: this page never leaves velquora://app and opens
  // no other, and the portal panel is a view of its own. Reading stays off.
  settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  setAcceptDrops(true);

  if (auto* ws = shell_.canales_ws())
    if (auto secreto = ws->alta()) secreto_canales_ = std::move(*secreto);
  puente_ = new Puente(shell_, *this);
  canal_ = new QWebChannel(this);
  canal_->registerObject(QStringLiteral("puente"), puente_);
  pagina->setWebChannel(canal_, QWebEngineScript::MainWorld);
  // Byte answers a page was given and never fetched go with that page.
  // So do the byte channels it opened: a reloaded page starts with none.
  connect(pagina, &PaginaPropia::cargaAceptada, this, [this] {
    pagina_atiende_ = false;
    shell_.esquema().soltar_de(puente_);
    if (auto* ws = shell_.canales_ws(); ws && !secreto_canales_.empty()) canales_ = ws->nueva_carga(secreto_canales_);
  });

  // Neither ends the launcher, but either may come just before a close nobody asked for.
  connect(pagina, &QWebEnginePage::windowCloseRequested, this, [this] {
    std::fprintf(stderr, "Velquora Games: la página de la ventana %s pidió cerrarla\n", qPrintable(etiqueta_));
  });
  connect(pagina, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus estado, int codigo) {
            pagina_atiende_ = false;
            std::fprintf(stderr, "Velquora Games: el proceso de la página de la ventana %s terminó (%d, %d)\n",
                         qPrintable(etiqueta_), static_cast<int>(estado), codigo);
          });

  QWebEngineScript guion;
  guion.setName(QStringLiteral("velquora-internos"));
  guion.setInjectionPoint(QWebEngineScript::DocumentCreation);
  guion.setWorldId(QWebEngineScript::MainWorld);
  guion.setRunsOnSubFrames(false);
  guion.setSourceCode(shell_.guion_inyectado(etiqueta_, secreto_canales_));
  pagina->scripts().insert(guion);
}

Ventana::~Ventana() {
  shell_.esquema().soltar_de(puente_);
  if (auto* ws = shell_.canales_ws(); ws && !secreto_canales_.empty()) ws->baja(secreto_canales_);
}

void Ventana::cargar(const QUrl& url) { page()->load(url); }

void Ventana::closeEvent(QCloseEvent* e) {
  e->ignore();
  shell_.al_cerrar_ventana(*this, e->spontaneous() ? "el gestor de ventanas" : "el toolkit");
}

} // namespace vq::shell
