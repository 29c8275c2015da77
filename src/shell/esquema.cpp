/*
 * Answers the page's requests on the host `app` from two sources: byte answers held in memory
 * under an id, and embedded resources decompressed for each request. Bytes enter through
 * guardar_bytes and leave by the first fetch, the timer or soltar_de, whichever comes first.
 * Anything not found fails as UrlNotFound.
 */
#include "shell/esquema.h"

#include "recursos/recursos.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace vq::shell {

void registrar_esquema() {
  QWebEngineUrlScheme esquema(kEsquema);
  esquema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  esquema.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(esquema);
}

EsquemaPropio::EsquemaPropio(const Servicios& servicios, const std::string& entrada_cuerpos,
                             const std::string& entrada_canales, QObject* padre)
    : QWebEngineUrlSchemeHandler(padre),
      politica_(QByteArray::fromStdString(politica_contenido(servicios, entrada_cuerpos, entrada_canales))) {}

QString EsquemaPropio::guardar_bytes(QByteArray bytes, const QObject* dueno) {
  // The counter keeps ids distinct even if the random half repeats: the third one, drawing 0xab,
  // is "3-ab".
  auto id = QString::number(++siguiente_) + "-" + QString::number(QRandomGenerator::system()->generate64(), 16);
  bytes_.insert(id, Guardados{std::move(bytes), dueno});
  // Harmless after a fetch, since the id is gone and not reused; with `this` as context, the timer
  // dies with the handler.
  QTimer::singleShot(kVidaBytesMs, this, [this, id] { bytes_.remove(id); });
  return id;
}

void EsquemaPropio::soltar_de(const QObject* dueno) {
  // The owner is only compared as an address, so it may already be half destroyed.
  bytes_.removeIf([dueno](QMap<QString, Guardados>::iterator g) { return g->dueno == dueno; });
}

void EsquemaPropio::requestStarted(QWebEngineUrlRequestJob* trabajo) {
  const QUrl url = trabajo->requestUrl();
  if (url.host() != "app") {
    trabajo->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto ruta = url.path().toStdString();
  if (ruta.rfind("/__bytes/", 0) == 0) {
    auto id = QString::fromStdString(ruta.substr(9));
    auto it = bytes_.find(id);
    if (it == bytes_.end()) {
      trabajo->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job owns the buffer because it is read after this method returns; the buffer keeps its
    // own reference to the bytes, so the entry can be erased before replying.
    auto* b = new QBuffer(trabajo);
    b->setData(it.value().bytes);
    bytes_.erase(it);
    trabajo->reply("application/octet-stream", b);
    return;
  }
  if (ruta == "/" || ruta.empty()) ruta = "/index.html";
  const Recurso* r = buscar_recurso(ruta);
  auto contenido = r ? descomprimir(*r) : Resultado<std::string>(fallo("no existe"));
  if (!contenido) {
    trabajo->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray datos = QByteArray::fromStdString(*contenido);
  if (ruta == "/index.html") {
    // Response headers cannot be set here, so the policy travels in the document itself.
    auto meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + politica_ + "\">";
    // The policy governs only what follows it, so it goes right after the six characters of
    // "<head>": found at 20, inserted at 26.
    auto pos = datos.indexOf("<head>");
    if (pos >= 0) datos.insert(pos + 6, meta);
    else datos.prepend(meta);
  }
  auto* b = new QBuffer(trabajo);
  b->setData(datos);
  trabajo->reply(QByteArray(tipo_mime(ruta).data(), static_cast<qsizetype>(tipo_mime(ruta).size())), b);
}

} // namespace vq::shell
