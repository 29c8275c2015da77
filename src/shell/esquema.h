#pragma once
// Serves the embedded page on velquora://app/ and one-time byte answers on velquora://app/__bytes/<id>.
#include "core/configuracion.h"

#include <QByteArray>
#include <QMap>
#include <QWebEngineUrlSchemeHandler>

namespace vq::shell {

inline constexpr char kEsquema[] = "velquora";

// Must run before the application object exists.
void registrar_esquema();

class EsquemaPropio : public QWebEngineUrlSchemeHandler {
public:
  // `entrada_cuerpos`: the loopback origin the page may send bulk bodies to (empty: none).
  EsquemaPropio(const Servicios& servicios, const std::string& entrada_cuerpos, QObject* padre = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* trabajo) override;

  // Keeps bytes to be fetched once; answers the id the page asks for.
  QString guardar_bytes(QByteArray bytes);

private:
  QByteArray politica_;
  QMap<QString, QByteArray> bytes_;
  quint64 siguiente_ = 0;
};

} // namespace vq::shell
