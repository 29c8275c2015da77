#pragma once
// The windowing shell: owns the windows and the web profile, and is the host the core talks to.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "escritorio/instancia.h"
#include "platform/servidor_http.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

class QWebEngineProfile;

namespace vq::shell {

class CanalesWs;
class EscritorioQt;
class EsquemaPropio;
class OverlayQt;
class Ventana;
class VentanaPanel;

struct OpcionesInicio {
  std::vector<std::string> argumentos; // program path first
};

class Shell : public QObject, public Anfitrion {
  Q_OBJECT
public:
  explicit Shell(const TablaComandos& tabla);
  // The application is created with this shell as its host, so it is attached afterwards.
  void usar(Aplicacion& app) { app_ = &app; }
  ~Shell() override;

  // Anfitrion
  void emitir(std::string_view evento, const Json& carga) override;
  void en_ui(std::function<void()> trabajo) override;
  bool en_hilo_ui() const override;
  void mostrar_ventana_principal() override;
  void salir(int codigo, std::string_view motivo) override;
  // Whether the event loop's end was asked for through `salir` (which said why).
  bool salida_pedida() const { return salida_pedida_.load(); }

  // Creates the hidden main window and runs the set-up step. Errors end start-up.
  Hecho arrancar(const OpcionesInicio& opciones);
  void al_segundo_inicio(const SegundoInicio& s);
  // Cleans up the windows and profile; the process then exits.
  void cerrar();

  Ventana* ventana(const QString& etiqueta) const;
  // The overlay's window from the configuration, hidden; events reach it like the main window's.
  Ventana* crear_ventana_overlay();
  void destruir_ventana(const QString& etiqueta);
  Aplicacion& app() { return *app_; }
  const TablaComandos& tabla() const { return tabla_; }
  EsquemaPropio& esquema() { return *esquema_; }
  // Where the page sends the body of a call that carries raw bytes ("http://127.0.0.1:PORT"); empty
  // when the loopback entry could not be opened.
  const std::string& entrada_cuerpos() const { return entrada_cuerpos_; }
  std::shared_ptr<EscritorioQt> escritorio() const { return escritorio_; }
  std::shared_ptr<OverlayQt> overlay() const { return overlay_; }
  // The page's byte channels; none when their loopback entry could not be opened.
  CanalesWs* canales_ws() const { return canales_ws_.get(); }
  // The internals script of one window's page; `secreto` opens that page's byte channels.
  QString guion_inyectado(const QString& etiqueta, const std::string& secreto) const;
  // `origen` names who closed it, for the console line of a close that quits.
  void al_cerrar_ventana(Ventana& v, std::string_view origen);
  // Start-up measurement (VELQUORA_MEDIR_ARRANQUE=1): the page's first call marks the end of start-up.
  void al_llamar_la_pagina();

private:
  Ventana* crear_ventana_principal();
  void abrir_entrada_cuerpos();

  Aplicacion* app_ = nullptr;
  const TablaComandos& tabla_;
  QWebEngineProfile* perfil_ = nullptr;
  EsquemaPropio* esquema_ = nullptr;
  VentanaPanel* panel_ = nullptr;
  std::shared_ptr<EscritorioQt> escritorio_;
  std::shared_ptr<OverlayQt> overlay_;
  QMap<QString, QPointer<Ventana>> ventanas_;
  QString qwebchannel_js_;
  std::unique_ptr<plataforma::ServidorHttp> servidor_cuerpos_;
  std::string entrada_cuerpos_;
  std::unique_ptr<CanalesWs> canales_ws_;
  std::atomic<bool> salida_pedida_{false};
  bool medir_arranque_ = qEnvironmentVariable("VELQUORA_MEDIR_ARRANQUE") == QStringLiteral("1");
};

} // namespace vq::shell
