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
  EsquemaPropio(const Servicios& servicios, const std::string& entrada_cuerpos, const std::string& entrada_canales,
                QObject* padre = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* trabajo) override;

  // Keeps bytes for `dueno`'s page to fetch once; answers the id the page asks for. Bytes never fetched
  // go after a minute, or with their page (`soltar_de`).
  QString guardar_bytes(QByteArray bytes, const QObject* dueno);
  // The page of `dueno` went away (a new load, its window closed): it will never fetch what it was given.
  void soltar_de(const QObject* dueno);

private:
  static constexpr int kVidaBytesMs = 60000;
  QByteArray politica_;
  struct Guardados {
    QByteArray bytes;
    const QObject* dueno;
  };
  QMap<QString, Guardados> bytes_;
  quint64 siguiente_ = 0;
};

} // namespace vq::shell
