// Baseline for the start-up benchmark: a bare Qt WebEngine window showing the same built page, served from
// disk, with a stand-in bridge whose first call ends the process (as VELQUORA_MEDIR_ARRANQUE does for the launcher).
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>

// Times how soon a built page's script first calls its bridge in a plain web view. main registers
// the velquora scheme, has DesdeDisco answer the profile's requests with files under the given
// root, and injects a bridge object before loading the page. That object's invoke logs a marker to
// the console, which Pagina catches, prints to stdout and normally turns into the end of the event
// loop.
class DesdeDisco : public QWebEngineUrlSchemeHandler {
public:
  explicit DesdeDisco(QString raiz) : raiz_(std::move(raiz)) {}
  void requestStarted(QWebEngineUrlRequestJob* t) override {
    QFile f(raiz_ + t->requestUrl().path());
    if (!f.open(QIODevice::ReadOnly)) return t->fail(QWebEngineUrlRequestJob::UrlNotFound);
    // Parented to the job, so the buffer outlives this call and is freed with the request.
    auto* b = new QBuffer(t);
    b->setData(f.readAll());
    auto ruta = t->requestUrl().path();
    t->reply(ruta.endsWith(".js") ? "text/javascript" : ruta.endsWith(".css") ? "text/css" : "text/html", b);
  }

private:
  QString raiz_;
};

class Pagina : public QWebEnginePage {
public:
  using QWebEnginePage::QWebEnginePage;

protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& m, int, const QString&) override {
    if (m == "primera-llamada") {
      std::puts("primera-llamada");
      std::fflush(stdout);
      if (qEnvironmentVariableIsSet("VELQUORA_MEDIR_QUEDARSE")) return;
      QCoreApplication::exit(0);
    }
  }
};

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QWebEngineUrlScheme s("velquora");
  s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  s.setFlags(QWebEngineUrlScheme::SecureScheme);
  // Qt needs custom schemes registered before the application object exists.
  QWebEngineUrlScheme::registerScheme(s);
  QApplication app(argc, argv);
  QWebEngineProfile perfil;
  DesdeDisco disco(QString::fromLocal8Bit(argv[1]));
  perfil.installUrlSchemeHandler("velquora", &disco);
  QWebEngineView vista;
  // The view owns the page and is declared after the profile, so the page is destroyed before the
  // profile it uses.
  auto* pagina = new Pagina(&perfil, &vista);
  QWebEngineScript guion;
  guion.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // In an isolated world the page's own scripts would not see the object.
  guion.setWorldId(QWebEngineScript::MainWorld);
  guion.setSourceCode("window.__VELQUORA_INTERNALS__ = {invoke: function () { console.log('primera-llamada');"
                      " return new Promise(function () {}); }, listen: function () { return Promise.resolve("
                      "function () {}); }, servicios: {}, version: '" VELQUORA_VERSION "', ventana: 'main'};");
  pagina->scripts().insert(guion);
  vista.setPage(pagina);
  vista.resize(1280, 800);
  vista.show();
  pagina->load(QUrl("velquora://app/index.html"));
  return app.exec();
}
