/*
 * Takes calls from a window's page, runs them through the shell's command table and sends each
 * answer back as a signal carrying the page's own call id. Every slot first checks that the window
 * shows our own origin and drops the call if not. A plain call brings its arguments as JSON text;
 * a call with raw bytes reserves a token instead and gets an address to post the body to. Both
 * answer through the same kind of responder, which hops to the UI thread before it touches the
 * page.
 */
#include "shell/puente.h"

#include "platform/escritorio.h"
#include "core/cuerpos.h"
#include "core/texto.h"
#include "shell/esquema.h"
#include "shell/operaciones.h"
#include "shell/shell.h"
#include "shell/ventana.h"

#include <QPointer>
#include <QUrl>

namespace vq::shell {

Puente::Puente(Shell& shell, Ventana& ventana) : QObject(&ventana), shell_(shell), ventana_(ventana) {}

bool Puente::desde_pagina_propia() const {
  const QUrl url = ventana_.page()->url();
  return url.scheme() == kEsquema && url.host() == "app";
}

// The responder may outlive the bridge, as a command can finish after its window is gone. The
// guarded pointer is null by then and the answer is dropped; the shell is held by plain pointer,
// so it has to outlive pending answers.
vq::Respondedor Puente::respondedor(const QString& id) {
  QPointer<Puente> yo(this);
  Shell* shell = &shell_;
  return vq::Respondedor([yo, id, shell](Respuesta r) {
    // Answers may come from any thread; the page is only touched on the UI thread.
    shell->en_ui([yo, id, shell, r = std::move(r)]() mutable {
      if (!yo) return;
      // Errors go out with ok false. Bytes are not put into the JSON: the scheme handler stores
      // them with this bridge as owner, and the page gets a "__bytes__" object that refers to
      // them.
      if (auto* e = std::get_if<Error>(&r))
        emit yo->respuesta(id, false, QString::fromStdString(volcar(error_a_json(*e))));
      else if (auto* b = std::get_if<Bytes>(&r))
        emit yo->respuesta(id, true,
                           QString::fromStdString(volcar(Json{
                               {"__bytes__", shell->esquema()
                                                 .guardar_bytes(QByteArray(reinterpret_cast<const char*>(b->data()),
                                                                           static_cast<qsizetype>(b->size())),
                                                                yo.data())
                                                 .toStdString()}})));
      else emit yo->respuesta(id, true, QString::fromStdString(volcar(std::get<Json>(r))));
    });
  });
}

void Puente::llamar(const QString& id, const QString& nombre, const QString& argumentos) {
  if (!desde_pagina_propia()) return;
  shell_.al_llamar_la_pagina();
  // Closing the main window later depends on this mark: it tells the shell that the page can be
  // asked before quitting.
  ventana_.pagina_llamo();
  auto responder = respondedor(id);
  const std::string n = nombre.toStdString();
  Json args = leer_json(argumentos.toStdString());
  // Arguments that do not parse, or parse to something else such as [1], become {}, so the call
  // still goes on and its id is not forgotten.
  if (args.is_discarded() || !args.is_object()) args = Json::object();
  if (n.rfind("plugin:", 0) == 0) {
    operar(shell_, ventana_, n, args, responder);
    return;
  }
  if (!despachar_comando(shell_.tabla(),
                         Llamada{n, std::move(args), {}, ventana_.canales(), ventana_.etiqueta().toStdString()},
                         responder, shell_.app()))
    responder(no_encontrado(n));
}

QString Puente::llamarConCuerpo(const QString& id, const QString& nombre, const QString& cabeceras) {
  if (!desde_pagina_propia()) return {};
  auto responder = respondedor(id);
  auto* entrada = shell_.app().estado<EntradaCuerpos>();
  if (!entrada || shell_.entrada_cuerpos().empty()) {
    responder(Error{Clase::SinCuerpo, "Command " + nombre.toStdString() + " could not take a body"});
    return {};
  }
  std::map<std::string, std::string> nombradas;
  Json j = leer_json(cabeceras.toStdString());
  if (j.is_object())
    for (const auto& [k, v] : j.items())
      if (v.is_string()) nombradas[minusculas(k)] = v.get<std::string>();
  // The responder goes along with the reservation because the command can only run once the body
  // has been posted, after this slot has returned.
  auto token = entrada->reservar(nombre.toStdString(), std::move(nombradas), responder, shell_.tabla(), shell_.app());
  if (!token) {
    responder(token.error());
    return {};
  }
  return QString::fromStdString(shell_.entrada_cuerpos() + "/cuerpo/" + *token);
}

void Puente::abrirEnlace(const QString& url) {
  if (!desde_pagina_propia()) return;
  QUrl u(url);
  // Other schemes, such as file, are ignored without an answer: this slot has no call id to report
  // on.
  static const QStringList permitidos = {"http", "https", "mailto", "tel"};
  if (u.isValid() && permitidos.contains(u.scheme().toLower()))
    (void)plataforma::abrir_direccion(u.toString(QUrl::FullyEncoded).toStdString());
}

} // namespace vq::shell
