/*
 * Answers the framework calls the page makes by name. A call runs only if its name is both in a
 * static table of handlers and in the configured permissions; the handler then gets the shell, the
 * window, the JSON arguments and a responder. Handlers answer with a value, with null for plain
 * success, or with an error. They answer before returning, except the folder dialog, which answers
 * when it is finished.
 */
#include "shell/operaciones.h"

#include "platform/escritorio.h"
#include "core/rutas.h"
#include "escritorio/autoarranque.h"
#include "escritorio/relevo.h"
#include "shell/shell.h"
#include "shell/ventana.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <map>

namespace vq::shell {

namespace {

using Operacion = std::function<void(Shell&, Ventana&, const Json&, Respondedor&)>;

constexpr const char* kTextoReinicioOcupado =
    "Cerrá los juegos abiertos y esperá a que terminen las instalaciones y las subidas para reiniciar.";

Json nulo() { return Json(nullptr); }

// Built afresh for each call from the same configuration, so enabling, disabling and querying all
// concern one file: the identifier "abc" gives "abc.desktop" in the autostart folder.
Autoarranque autoarranque(Shell& s) {
  const auto& c = s.app().configuracion();
  return autoarranque_propio(s.app().rutas().autoarranque / (c.identificador + ".desktop"), c.producto,
                             QCoreApplication::applicationFilePath().toStdString());
}

// Success carries no value, so the page receives JSON null; a failure passes its error on
// unchanged.
void responder_hecho(Respondedor& r, const Hecho& h) {
  if (h) r(nulo());
  else r(h.error());
}

// A missing key and a value of the wrong type both give nullopt, so callers that use value_or
// treat a mistyped argument as an absent one.
template <class T> std::optional<T> arg(const Json& args, const char* clave) {
  auto it = args.find(clave);
  if (it == args.end()) return std::nullopt;
  auto v = decodificar<T>(*it);
  return v ? std::optional<T>(*v) : std::nullopt;
}

// Expects compass letters: "ne" gives top and right. Whole words don't work, since "east" would
// also set the bottom edge through its "s". Text with none of the four letters gives no edges.
Qt::Edges bordes(const std::string& d) {
  Qt::Edges e;
  if (d.find('n') != std::string::npos) e |= Qt::TopEdge;
  if (d.find('s') != std::string::npos) e |= Qt::BottomEdge;
  if (d.find('e') != std::string::npos) e |= Qt::RightEdge;
  if (d.find('w') != std::string::npos) e |= Qt::LeftEdge;
  return e;
}

// Built on the first call and shared from then on. The handlers capture nothing; what they need
// comes in as parameters, so one table serves all windows.
const std::map<std::string, Operacion>& operaciones() {
  static const std::map<std::string, Operacion> tabla = {
      {"plugin:app|version",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) { r(Json(s.app().configuracion().version)); }},
      {"plugin:app|name",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) { r(Json(s.app().configuracion().producto)); }},
      {"plugin:app|identifier",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) { r(Json(s.app().configuracion().identificador)); }},
      {"plugin:autostart|enable",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) { responder_hecho(r, autoarranque(s).activar()); }},
      {"plugin:autostart|disable",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) { responder_hecho(r, autoarranque(s).desactivar()); }},
      {"plugin:autostart|is_enabled",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) { r(Json(autoarranque(s).activo())); }},
      {"plugin:dialog|open",
       [](Shell&, Ventana& v, const Json& a, Respondedor& r) {
         auto* d = new QFileDialog(&v, QString::fromStdString(arg<std::string>(a, "titulo").value_or("")),
                                   QString::fromStdString(arg<std::string>(a, "rutaInicial").value_or("")));
         d->setFileMode(QFileDialog::Directory);
         d->setOption(QFileDialog::ShowDirsOnly);
         d->setAttribute(Qt::WA_DeleteOnClose);
         // The responder is captured by copy, because the handler has returned and its reference
         // is gone by the time the user chooses. The result is checked as well as the list, so
         // that cancelling answers null even if a folder is selected.
         QObject::connect(d, &QFileDialog::finished, d, [d, r](int resultado) {
           auto elegidas = d->selectedFiles();
           if (resultado == QDialog::Accepted && !elegidas.isEmpty()) r(Json(elegidas.first().toStdString()));
           else r(nulo());
         });
         // open() returns at once, where exec() would hold this call until the dialog closed.
         // WA_DeleteOnClose then frees the dialog.
         d->open();
       }},
      {"plugin:event|emit",
       [](Shell& s, Ventana&, const Json& a, Respondedor& r) {
         auto evento = arg<std::string>(a, "evento");
         if (!evento) return r(Error{Clase::General, "falta el nombre del evento"});
         // An event without "carga" is still emitted, with JSON null as its payload.
         s.emitir(*evento, a.value("carga", Json()));
         r(nulo());
       }},
      {"plugin:opener|open_url",
       [](Shell& s, Ventana&, const Json& a, Respondedor& r) {
         auto url = arg<std::string>(a, "url").value_or("");
         // A missing or mistyped "url" becomes empty text, which is refused here too.
         if (!direccion_abrible(url, s.app().configuracion().correo_soporte))
           return r(Error{Clase::NoPermitido, "Not allowed to open url " + url});
         if (auto abierta = plataforma::abrir_direccion(url); !abierta) return r(abierta.error());
         r(nulo());
       }},
      {"plugin:path|join",
       [](Shell&, Ventana&, const Json& a, Respondedor& r) {
         // An absolute part discards what came before it: "/a" and "b" give "/a/b", but "/a" and
         // "/b" give "/b". Nothing is normalised, so ".." stays in the result, and an absent list
         // gives an empty string.
         std::filesystem::path p;
         for (const auto& parte : arg<std::vector<std::string>>(a, "partes").value_or(std::vector<std::string>{}))
           p /= parte;
         r(Json(p.string()));
       }},
      {"plugin:path|resolve_directory",
       [](Shell& s, Ventana&, const Json& a, Respondedor& r) {
         auto d = arg<std::string>(a, "directorio").value_or("");
         const auto& rutas = s.app().rutas();
         // A null pointer means the name is not one of the three known; a pointer to an empty path
         // means the name is known but this system gave no folder. The two cases get different
         // errors.
         const std::filesystem::path* carpeta = d == "datosLocales" ? &rutas.base_local
                                                : d == "datosApp"   ? &rutas.datos_app
                                                : d == "documentos" ? &rutas.documentos
                                                                    : nullptr;
         if (!carpeta) r(Error{Clase::General, "carpeta desconocida: " + d});
         else if (carpeta->empty()) r(Error{Clase::General, "unknown path"});
         else r(Json(carpeta->string()));
       }},
      {"plugin:process|restart",
       [](Shell& s, Ventana&, const Json&, Respondedor& r) {
         // An AppImage's own program lies in its mount, which goes with this process: the image is started.
         const auto imagen = imagen_propia();
         // The first element is the program to start and the rest repeat this run's own arguments.
         // mid(1) drops the old program name, which would otherwise be passed as an extra
         // argument.
         std::vector<std::string> argumentos{imagen.empty() ? QCoreApplication::applicationFilePath().toStdString()
                                                            : imagen.string()};
         for (const auto& a : QCoreApplication::arguments().mid(1)) argumentos.push_back(a.toStdString());
         responder_hecho(r, s.app().estado<Relevo>()->pedir(s.app(), std::move(argumentos), kTextoReinicioOcupado));
       }},
      {"plugin:window|minimize",
       [](Shell&, Ventana& v, const Json&, Respondedor& r) {
         minimizar(v);
         r(nulo());
       }},
      {"plugin:window|toggle_maximize",
       [](Shell&, Ventana& v, const Json&, Respondedor& r) {
         v.isMaximized() ? v.showNormal() : v.showMaximized();
         r(nulo());
       }},
      {"plugin:window|close",
       [](Shell& s, Ventana& v, const Json&, Respondedor& r) {
         s.al_cerrar_ventana(v, "la página");
         r(nulo());
       }},
      {"plugin:window|show",
       [](Shell&, Ventana& v, const Json&, Respondedor& r) {
         v.show();
         r(nulo());
       }},
      {"plugin:window|hide",
       [](Shell&, Ventana& v, const Json&, Respondedor& r) {
         ocultar(v);
         r(nulo());
       }},
      {"plugin:window|set_focus",
       [](Shell&, Ventana& v, const Json&, Respondedor& r) {
         // Neither call shows a hidden window, so the page has to use the show operation first.
         v.raise();
         v.activateWindow();
         r(nulo());
       }},
      {"plugin:window|start_dragging",
       [](Shell&, Ventana& v, const Json&, Respondedor& r) {
         // windowHandle() is null until the native window exists; the request is then skipped and
         // still answered with null. The window system carries out the move itself, following the
         // pointer.
         if (v.windowHandle()) v.windowHandle()->startSystemMove();
         r(nulo());
       }},
      {"plugin:window|start_resize_dragging",
       [](Shell&, Ventana& v, const Json& a, Respondedor& r) {
         auto e = bordes(arg<std::string>(a, "direccion").value_or(""));
         // Without an edge there is nothing to resize, so an absent or unknown direction does
         // nothing.
         if (v.windowHandle() && e) v.windowHandle()->startSystemResize(e);
         r(nulo());
       }},
      {"plugin:window|is_visible", [](Shell&, Ventana& v, const Json&, Respondedor& r) { r(Json(v.isVisible())); }},
      {"plugin:window|is_maximized", [](Shell&, Ventana& v, const Json&, Respondedor& r) { r(Json(v.isMaximized())); }},
  };
  return tabla;
}

} // namespace

bool direccion_abrible(const std::string& url, const std::string& correo_soporte) {
  if (url.rfind("https://", 0) == 0 && url.size() > 8) return true;
  // The emptiness test is needed because an empty prefix matches every address. As only the start
  // is compared, the support address may be followed by more text, such as a subject.
  return !correo_soporte.empty() && url.rfind(correo_soporte, 0) == 0;
}

void operar(Shell& shell, Ventana& ventana, const std::string& nombre, const Json& args, Respondedor responder) {
  const auto& permisos = shell.app().configuracion().permisos;
  auto op = operaciones().find(nombre);
  // An unknown name and one without permission get the same error. A new operation therefore needs
  // both a table entry and its name in the permissions.
  if (op == operaciones().end() || std::find(permisos.begin(), permisos.end(), nombre) == permisos.end())
    return responder(Error{Clase::NoPermitido, "Command " + nombre + " not allowed by ACL"});
  // The handler gets a reference to this function's own responder, so one that answers later must
  // keep a copy.
  op->second(shell, ventana, args, responder);
}

} // namespace vq::shell
