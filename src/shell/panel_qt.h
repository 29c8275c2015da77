#pragma once
// The portal's window: a remote page in a profile of its own, with no bridge and no events.
#include "core/resultado.h"

#include <QPointer>
#include <QString>
#include <QWebEngineView>

class QWebEngineProfile;
class QWebEngineDownloadRequest;

namespace vq::shell {

class Shell;

class VentanaPanel : public QObject {
  Q_OBJECT
public:
  VentanaPanel(Shell& shell, QString origen);
  // Takes the window down before its profile, whose deletion writes the session's cookies to disk.
  ~VentanaPanel() override;
  Hecho abrir(const std::string& url, bool admin);

private:
  void al_pedir_descarga(QWebEngineDownloadRequest* descarga);

  Shell& shell_;
  QString origen_;
  QWebEngineProfile* perfil_ = nullptr;
  QPointer<QWebEngineView> vista_;
};

} // namespace vq::shell
