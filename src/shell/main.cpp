// Entry point: assembles the application and runs the event loop.
#include "actualizacion/actualizador.h"
#include "core/configuracion.h"
#include "escritorio/instancia.h"
#include "escritorio/relevo.h"
#include "platform/aparte.h"
#include "shell/automatizacion.h"
#include "shell/dibujo.h"
#include "shell/esquema.h"
#include "shell/escritorio_qt.h"
#include "shell/medios_qt.h"
#include "shell/overlay_qt.h"
#include "shell/shell.h"
#include "tabla.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fatal(const std::string& texto) {
  std::fprintf(stderr, "error al iniciar Velquora Games: %s\n", texto.c_str());
  std::exit(101);
}

// Chromium switches and the test endpoint must be settled before the engine starts. Returns the toolkit's
// arguments.
std::vector<std::string> preparar_motor(const std::vector<std::string>& args) {
  const char* previas = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  auto motor = vq::shell::motor_de(args, previas ? previas : "");
  if (!motor) fatal(motor.error().texto);
  // Only the explicit flag opens the debugging endpoint, whatever the environment says.
  ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  if (motor->puerto)
    ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(*motor->puerto)).c_str(), 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", motor->banderas.c_str(), 1);
  // Chromium's sandbox refuses to run as root.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // The engine adds this one as it starts, when our threads already run: a name added then may move the
  // environment's table under a getenv() on another thread (the sound server's client reads its settings
  // there) and crash it. Present from here, it is only replaced.
  ::setenv("force_s3tc_enable", "true", 0);
  return std::move(motor->argumentos);
}

int tubo_senales[2] = {-1, -1};

// What a signal handler hands the event loop: which signal, and who sent it.
struct SenalRecibida {
  int numero;
  pid_t de;
};

// A termination request from the session ends the event loop like a normal quit, so the page's storage is
// flushed and launched games are ended.
void salir_con_senales(vq::shell::Shell& shell) {
  if (::pipe2(tubo_senales, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction accion {};
  accion.sa_sigaction = [](int numero, siginfo_t* info, void*) {
    const SenalRecibida s{numero, info ? info->si_pid : 0};
    (void)!::write(tubo_senales[1], &s, sizeof s);
  };
  ::sigemptyset(&accion.sa_mask);
  accion.sa_flags = SA_RESTART | SA_SIGINFO;
  ::sigaction(SIGTERM, &accion, nullptr);
  ::sigaction(SIGINT, &accion, nullptr);
  ::sigaction(SIGHUP, &accion, nullptr);
  auto* aviso = new QSocketNotifier(tubo_senales[0], QSocketNotifier::Read, qApp);
  QObject::connect(aviso, &QSocketNotifier::activated, qApp, [&shell] {
    SenalRecibida s{};
    while (::read(tubo_senales[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s))
      shell.salir(0, (sigabbrev_np(s.numero) ? std::string("señal SIG") + sigabbrev_np(s.numero)
                                             : "señal " + std::to_string(s.numero)) +
                         " del proceso " + std::to_string(s.de));
  });
}

// A quit the toolkit asks for by itself (`quit()` anywhere in Qt, a session manager's "die") is told like ours.
class SalidaDelToolkit : public QObject {
public:
  explicit SalidaDelToolkit(vq::shell::Shell& shell) : QObject(qApp), shell_(shell) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (objeto == qApp && evento->type() == QEvent::Quit)
      shell_.salir(0, "el toolkit pidió salir (quit() o el gestor de sesión)");
    return false;
  }

private:
  vq::shell::Shell& shell_;
};

// This process's children that are the engine's helpers which may still write into the web profile (GPU,
// network, storage). Its zygotes are left out: they hold nothing of the profile and live as long as this
// process does. Other children are not waited for: an AppImage's runtime keeps its mount's server as our
// child until we end.
std::vector<pid_t> escritores_del_perfil() {
  std::vector<pid_t> ayudantes;
  const pid_t yo = ::getpid();
  std::error_code ec;
  for (const auto& entrada : std::filesystem::directory_iterator("/proc", ec)) {
    const auto nombre = entrada.path().filename().string();
    if (nombre.empty() || nombre.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream archivo(entrada.path() / "stat");
    std::string linea;
    if (!std::getline(archivo, linea)) continue;
    // "pid (name) state ppid ...": the name may itself hold spaces and parentheses.
    const auto apertura = linea.find('('), cierre = linea.rfind(')');
    if (apertura == std::string::npos || cierre == std::string::npos || cierre < apertura) continue;
    std::istringstream resto(linea.substr(cierre + 1));
    char estado = 0;
    long padre = 0;
    if (!(resto >> estado >> padre) || padre != yo) continue;
    if (linea.compare(apertura + 1, 15, "QtWebEngineProc") != 0) continue;
    std::ifstream orden(entrada.path() / "cmdline");
    const std::string argumentos((std::istreambuf_iterator<char>(orden)), std::istreambuf_iterator<char>());
    if (argumentos.find("--type=zygote") == std::string::npos) ayudantes.push_back(std::stoi(nombre));
  }
  return ayudantes;
}

// The engine's helpers that write into the web profile end on their own shortly after the engine was torn
// down; a bounded wait keeps a stuck one from holding the successor back for good.
void esperar_al_motor(std::chrono::milliseconds limite) {
  auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    bool queda = false;
    for (pid_t pid : escritores_del_perfil())
      if (::waitpid(pid, nullptr, WNOHANG) == 0) queda = true; // an ended one is reaped here
    if (!queda || std::chrono::steady_clock::now() >= fin) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The successor, in a session of its own so it outlives this process, with this one's environment and what
// it inherits.
vq::Hecho iniciar_sucesor(const std::vector<std::string>& argumentos, const vq::Instancia::Herencia& herencia) {
  std::vector<std::string> entorno;
  const std::string_view nombre = vq::kVariableRelevo;
  for (char** e = environ; *e; ++e) {
    const std::string_view variable = *e;
    if (!variable.starts_with(nombre) || variable.substr(nombre.size(), 1) != "=") entorno.emplace_back(variable);
  }
  entorno.push_back(herencia.variable);
  if (auto r = vq::plataforma::iniciar_aparte(
          {.argumentos = argumentos, .sesion_propia = true, .entorno = entorno, .heredados = herencia.descriptores});
      !r)
    return std::unexpected(r.error());
  return {};
}

vq::Configuracion configuracion() {
  auto c = vq::leer_configuracion(vq::configuracion_incorporada());
  if (!c) {
    std::fprintf(stderr, "la configuración generada falló al crearse: %s\n", c.error().texto.c_str());
    std::exit(101);
  }
  if (auto servicios = vq::entorno_del_proceso("VELQUORA_SERVICIOS")) {
    auto s = vq::aplicar_servicios(c->servicios, *servicios);
    if (!s) fatal(s.error().texto);
    c->servicios = *s;
  }
  if (auto herramienta = vq::entorno_del_proceso("VELQUORA_HERRAMIENTA_VIDEO")) {
    auto h = vq::aplicar_herramienta_video(c->herramienta_video, *herramienta);
    if (!h) fatal(h.error().texto);
    c->herramienta_video = *h;
  }
  c->servicios = vq::con_tiempo_real(std::move(c->servicios));
  return *c;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto config = configuracion();
  auto rutas = vq::Rutas::del_usuario(config.identificador, config.producto);
  if (auto resueltas = rutas.preparar(); !resueltas) fatal(resueltas.error().texto);

  auto instancia = vq::Instancia::tomar(rutas.ejecucion);
  if (!instancia) fatal(instancia.error().texto);
  if (!(*instancia)->es_primera()) {
    auto entregado = (*instancia)->entregar({args, QDir::currentPath().toStdString()});
    if (!entregado) fatal(entregado.error().texto);
    // Handed over, unless the launcher that held the lock ended without a successor: this one is it now.
    if (!(*instancia)->es_primera()) return 0;
  }
  // In another's place: its engine's profile is this one's only once it has ended.
  (*instancia)->esperar_al_anterior(std::chrono::seconds(10));

  // The toolkit keeps what it is given for its whole life.
  static std::vector<std::string> argumentos_qt = preparar_motor(args);
  static std::vector<char*> argv_qt;
  for (auto& a : argumentos_qt) argv_qt.push_back(a.data());
  argv_qt.push_back(nullptr);
  static int argc_qt = static_cast<int>(argumentos_qt.size());
  vq::shell::registrar_esquema();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  auto qt = std::make_unique<QApplication>(argc_qt, argv_qt.data());
  vq::shell::elegir_dibujo();
  QApplication::setApplicationName(QString::fromStdString(config.producto));
  QApplication::setApplicationVersion(QString::fromStdString(config.version));
  QApplication::setDesktopFileName(QString::fromStdString(config.identificador));
  QApplication::setQuitOnLastWindowClosed(false);

  static const vq::TablaComandos tabla = vq::tabla_de_comandos();
  vq::shell::Shell shell(tabla);
  salir_con_senales(shell);
  new SalidaDelToolkit(shell);
  // Lives until the process ends: tasks and threads may still hold it while the loop winds down.
  auto* app = new vq::Aplicacion(config, rutas, shell);
  shell.usar(*app);
  auto& relevo = app->estados().registrar<vq::Relevo>(iniciar_sucesor);
  vq::iniciar_areas(*app, {shell.escritorio(), shell.overlay(), std::make_shared<vq::shell::MediosQt>(),
                           [app](const std::filesystem::path& programa) {
                             // Calls are dispatched on the UI thread: work that arrived since the updater's
                             // own check holds its turn by now, and nothing new can arrive before the quit.
                             return vq::esperar_ui(*app, [app, programa] {
                               return app->estado<vq::Relevo>()->pedir(*app, {programa.string()},
                                                                       vq::kTextoVersionParaLaProxima);
                             });
                           }});

  // Taken on the UI thread: one that reaches it once the quit was asked for (the loop is ending, or over) is
  // left to the next launcher, which a restart's successor is.
  if (auto escucha = (*instancia)->escuchar([&shell](vq::SegundoInicio s, vq::Instancia::Tomar tomar) {
        shell.en_ui([&shell, s = std::move(s), tomar = std::move(tomar)] {
          if (!shell.salida_pedida() && tomar()) shell.al_segundo_inicio(s);
        });
      });
      !escucha)
    fatal(escucha.error().texto);

  if (auto arranque = shell.arrancar({args}); !arranque) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 arranque.error().texto.c_str());
    std::exit(101);
  }

  // From here the launcher ends only through _Exit below: an exit() is a library's, which said nothing.
  std::atexit(
      [] { std::fputs("Velquora Games: el proceso terminó por exit(), fuera del cierre del launcher\n", stderr); });
  int codigo = qt->exec();
  if (!shell.salida_pedida())
    std::fprintf(stderr, "Velquora Games: el bucle de eventos terminó (%d) sin que el launcher lo pidiera\n", codigo);
  codigo = relevo.acabar(
      *app, **instancia,
      [&] {
        shell.cerrar();
        // The engine's own shutdown waits for the disk writes the profiles' deletion started (cookies).
        qt.reset();
        // The successor would share the web profile, which the engine's helpers may still be writing; it
        // waits itself for this process to end.
        if (relevo.pedido()) esperar_al_motor(std::chrono::seconds(10));
      },
      codigo);
  std::fflush(nullptr);
  // Pool threads may still be running tasks against the application; do not unwind under them.
  std::_Exit(codigo);
}
