#pragma once
// A frameless window showing our page, or the remote portal in its own profile.
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <string>

class QWebChannel;

namespace vq {
class CanalesPagina;
}

namespace vq::shell {

class Shell;
class Puente;

// Shows, un-minimises and focuses a window; a maximised or full-screen one comes back as it was.
void traer_al_frente(QWidget& ventana);
// Minimise or hide a window so that `traer_al_frente` brings it back as it was: a window manager may drop
// "maximised" from the toolkit's state while the window is away.
void minimizar(QWidget& ventana);
void ocultar(QWidget& ventana);

// Our own page: stays on velquora://app; anything else is refused.
class PaginaPropia : public QWebEnginePage {
  Q_OBJECT
public:
  using QWebEnginePage::QWebEnginePage;

signals:
  // A new document was let in for the main frame. (`loadStarted` also comes for a navigation this page
  // then refuses, while the current document stays.)
  void cargaAceptada();

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override;
  QWebEnginePage* createWindow(WebWindowType) override;
};

// Stands in for a window the page tried to open: it refuses every navigation and goes away.
// (Answering no page at all leaves the opener's renderer waiting.)
class PaginaRechazada : public QWebEnginePage {
  Q_OBJECT
public:
  using QWebEnginePage::QWebEnginePage;

protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override {
    deleteLater();
    return false;
  }
};

class Ventana : public QWebEngineView {
  Q_OBJECT
public:
  Ventana(Shell& shell, QString etiqueta, QWebEngineProfile* perfil);
  ~Ventana() override;
  const QString& etiqueta() const { return etiqueta_; }
  Puente* puente() const { return puente_; }
  void cargar(const QUrl& url);
  // The byte channels the current page load opened; none before the first load.
  std::shared_ptr<CanalesPagina> canales() const { return canales_; }
  // Whether the page now shown has called the shell, so it can hear and answer an event.
  bool pagina_atiende() const { return pagina_atiende_; }
  void pagina_llamo() { pagina_atiende_ = true; }

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  Shell& shell_;
  QString etiqueta_;
  QWebChannel* canal_ = nullptr;
  Puente* puente_ = nullptr;
  std::string secreto_canales_;
  std::shared_ptr<CanalesPagina> canales_;
  bool pagina_atiende_ = false;
};

} // namespace vq::shell
