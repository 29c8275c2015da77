/*
 * Shows the portal in one reusable web view whose browser profile is kept on disk under the
 * application's data folder. The first opening builds the view and its page, and later ones load
 * into the same view; closing it deletes it, so the next opening builds another. Navigation and
 * downloads are both checked against the portal's origin, and an accepted download goes where the
 * user chooses.
 */
#include "shell/panel_qt.h"

#include "platform/escritorio.h"
#include "escritorio/panel.h"
#include "shell/permisos_web.h"
#include "shell/shell.h"
#include "shell/ventana.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace vq::shell {

namespace {

// Stays on the portal's own site; links elsewhere open in the desktop's browser.
class PaginaPortal : public QWebEnginePage {
public:
  PaginaPortal(QWebEngineProfile* perfil, QObject* padre, QString origen)
      : QWebEnginePage(perfil, padre), origen_(std::move(origen)) {}

protected:
  // The portal's own addresses load here. Elsewhere, only a clicked http or https link is passed
  // to the browser; other attempts, such as a script changing the address, are dropped.
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override {
    if (!principal) return true; // frames of the page itself
    if (es_url_del_sitio(url.toString().toStdString(), origen_.toStdString())) return true;
    if (tipo == NavigationTypeLinkClicked && (url.scheme() == "https" || url.scheme() == "http"))
      (void)plataforma::abrir_direccion(url.toString(QUrl::FullyEncoded).toStdString());
    return false;
  }

private:
  QString origen_;
};

} // namespace

VentanaPanel::VentanaPanel(Shell& shell, QString origen) : QObject(&shell), shell_(shell), origen_(std::move(origen)) {
  perfil_ = new QWebEngineProfile(QStringLiteral("velquora-panel"), this);
  const auto& rutas = shell_.app().rutas();
  perfil_->setPersistentStoragePath(QString::fromStdString((rutas.datos_app / "panel").string()));
  perfil_->setCachePath(QString::fromStdString((rutas.datos_app / "panel-cache").string()));
  // Connected on the profile, not the page, so it holds for each view built later.
  connect(perfil_, &QWebEngineProfile::downloadRequested, this, &VentanaPanel::al_pedir_descarga);
}

// The profile is a child object, deleted by QObject's destructor after this body. If the user's
// closing already deleted the view, vista_ is null and this does nothing.
VentanaPanel::~VentanaPanel() { delete vista_; }

Hecho VentanaPanel::abrir(const std::string& url, bool admin) {
  const QUrl direccion(QString::fromStdString(url));
  if (!direccion.isValid()) return fallo(direccion.errorString().toStdString());
  const QString titulo = admin ? QStringLiteral("Velquora Games · Panel de admin")
                               : QStringLiteral("Velquora Games · Portal de desarrollador");
  if (!vista_) {
    auto* vista = new QWebEngineView();
    vista->setAttribute(Qt::WA_DeleteOnClose);
    // The page belongs to the view and so goes with it, while the profile outlives both.
    auto* pagina = new PaginaPortal(perfil_, vista, origen_);
    aplicar_permisos(*pagina, QString());
    vista->setPage(pagina);
    vista->resize(1100, 720);
    vista->setMinimumSize(380, 500);
    // Relies on the size set above: with 1920x1040 available from the origin, the centres (959,
    // 519) and (549, 359) put the window at (410, 160).
    if (auto* pantalla = QGuiApplication::primaryScreen())
      vista->move(pantalla->availableGeometry().center() - vista->rect().center());
    vista_ = vista;
  }
  // Outside the block above, since a reused window may change between the admin and developer
  // portals.
  vista_->setWindowTitle(titulo);
  vista_->load(direccion);
  traer_al_frente(*vista_);
  return {};
}

void VentanaPanel::al_pedir_descarga(QWebEngineDownloadRequest* descarga) {
  if (!descarga_permitida(descarga->url().toString().toStdString(), origen_.toStdString())) {
    descarga->cancel();
    return;
  }
  const QString nombre = QString::fromStdString(nombre_para_guardar(descarga->downloadFileName().toStdString()));
  QString carpeta = descarga->downloadDirectory();
  if (!QFileInfo(carpeta).isDir()) carpeta = QDir::homePath();
  const QString filtro = es_png(nombre.toStdString()) ? QStringLiteral("PNG (*.png)") : QString();
  // Blocks until the user decides; an empty result means the dialog was cancelled.
  const QString elegido = QFileDialog::getSaveFileName(vista_, QString(), QDir(carpeta).filePath(nombre), filtro);
  if (elegido.isEmpty()) {
    descarga->cancel();
    return;
  }
  // Folder and name must be set before accept(), as Qt ignores changes to them afterwards.
  descarga->setDownloadDirectory(QFileInfo(elegido).absolutePath());
  descarga->setDownloadFileName(QFileInfo(elegido).fileName());
  descarga->accept();
}

} // namespace vq::shell
