#pragma once
// The object each embedded window's page talks to over the web channel.
#include "core/comandos.h"

#include <QObject>
#include <QString>

namespace vq::shell {

class Shell;
class Ventana;

class Puente : public QObject {
  Q_OBJECT
public:
  Puente(Shell& shell, Ventana& ventana);

public slots:
  void llamar(const QString& id, const QString& nombre, const QString& argumentos);
  // A call whose body is raw bytes: answers where the page sends that body (one use), or an empty
  // text when the call cannot take one, which is then answered with the reason. Either way the call's
  // answer comes as `respuesta` like any other.
  QString llamarConCuerpo(const QString& id, const QString& nombre, const QString& cabeceras);
  void abrirEnlace(const QString& url);

signals:
  void respuesta(const QString& id, bool ok, const QString& json);
  void evento(const QString& nombre, const QString& json);

private:
  bool desde_pagina_propia() const;
  vq::Respondedor respondedor(const QString& id);

  Shell& shell_;
  Ventana& ventana_;
};

} // namespace vq::shell
