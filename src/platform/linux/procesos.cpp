#include "platform/procesos.h"

#include "core/descriptor.h"
#include "core/es.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vq::plataforma {

namespace {

// glibc 2.36 declares pidfd_open without C linkage; the system call itself is all we need.
Descriptor abrir_pidfd(pid_t pid) { return Descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// A child's parent-death signal fires when the *thread* that forked it ends, so every game is forked
// from one thread that lives as long as the process.
class HiloLanzador {
public:
  HiloLanzador() { std::thread([this] { bucle(); }).detach(); }

  template <class F> auto ejecutar(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> tarea(std::move(f));
    auto futuro = tarea.get_future();
    {
      std::lock_guard b(mutex_);
      cola_.emplace_back([&tarea] { tarea(); });
    }
    hay_.notify_one();
    return futuro.get();
  }

private:
  void bucle() {
    for (;;) {
      std::function<void()> trabajo;
      {
        std::unique_lock b(mutex_);
        hay_.wait(b, [&] { return !cola_.empty(); });
        trabajo = std::move(cola_.front());
        cola_.pop_front();
      }
      trabajo();
    }
  }

  std::mutex mutex_;
  std::condition_variable hay_;
  std::deque<std::function<void()>> cola_;
};

HiloLanzador& hilo_lanzador() {
  // Never destroyed: its thread must outlive every game. A forked copy of the process has the object
  // but not the thread, so it makes its own.
  static std::mutex mutex;
  static HiloLanzador* hilo = nullptr;
  static pid_t dueno = 0;
  std::lock_guard b(mutex);
  if (!hilo || dueno != ::getpid()) {
    hilo = new HiloLanzador;
    dueno = ::getpid();
  }
  return *hilo;
}

// The process groups of the games started by this launcher (the job of the games).
class Grupos {
public:
  void agregar(pid_t grupo) {
    std::lock_guard b(mutex_);
    grupos_.insert(grupo);
  }
  // Forgets a group once nothing is left in it, so a number the system hands out again is never hit.
  void olvidar_si_vacio(pid_t grupo) {
    std::lock_guard b(mutex_);
    if (::kill(-grupo, 0) != 0 && errno == ESRCH) grupos_.erase(grupo);
  }
  void terminar_todos() {
    std::lock_guard b(mutex_);
    for (pid_t g : grupos_) ::kill(-g, SIGKILL);
  }

private:
  std::mutex mutex_;
  std::set<pid_t> grupos_;
};

Grupos& grupos() {
  static auto* g = new Grupos;
  return *g;
}

class ProcesoJuegoLinux : public ProcesoJuego {
public:
  ProcesoJuegoLinux(pid_t pid, Descriptor pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  std::optional<std::int32_t> esperar() override {
    siginfo_t info{};
    int r;
    do {
      r = pidfd_.valido() ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED)
                          : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
    } while (r != 0 && errno == EINTR);
    grupos().olvidar_si_vacio(pid_);
    if (r != 0) return std::nullopt;
    if (info.si_code == CLD_EXITED) return info.si_status;
    return -info.si_status; // ended by a signal: negative, as a crash reads on other systems
  }

  void terminar() override { ::kill(-pid_, SIGKILL); }

private:
  pid_t pid_;
  Descriptor pidfd_; // none when the system has no process descriptors: the process id is waited on
};

class ProcesoAjenoLinux : public ProcesoAjeno {
public:
  ProcesoAjenoLinux(pid_t pid, Descriptor pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  std::optional<std::filesystem::path> ejecutable() const override {
    std::error_code ec;
    auto ruta = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
    // Read first, then make sure the process we hold is still the one that answered.
    if (ec || esperar_fin(0)) return std::nullopt;
    return ruta;
  }

  bool termino(std::chrono::milliseconds limite) override { return esperar_fin(static_cast<int>(limite.count())); }

private:
  // A process descriptor becomes readable once the process has ended (a zombie counts as ended).
  bool esperar_fin(int ms) const {
    pollfd p{pidfd_.get(), POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
  }

  pid_t pid_;
  Descriptor pidfd_;
};

struct Preparado {
  std::string programa;
  std::string carpeta;
  std::vector<std::string> textos_args;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Preparado preparar(const Arranque& a) {
  Preparado p;
  std::error_code ec;
  // Resolved before the child changes folder, so a relative path keeps naming the same file.
  auto absoluto = std::filesystem::absolute(a.programa, ec);
  p.programa = (ec ? a.programa : absoluto).string();
  p.carpeta = a.carpeta.string();
  p.textos_args.push_back(p.programa);
  p.textos_args.insert(p.textos_args.end(), a.argumentos.begin(), a.argumentos.end());
  for (auto& s : p.textos_args) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  for (auto& s : a.entorno) p.envp.push_back(const_cast<char*>(s.c_str()));
  p.envp.push_back(nullptr);
  return p;
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void en_el_hijo(const Preparado& p, pid_t lanzador, int aviso) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != lanzador) ::_exit(127); // the launcher died before the signal was armed
  sigset_t vacio;
  sigemptyset(&vacio);
  ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
  struct sigaction por_defecto{};
  por_defecto.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &por_defecto, nullptr);
  // None of the launcher's descriptors (channel socket, connections, pipes) may reach the game.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    rlimit lim{};
    int tope = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? static_cast<int>(lim.rlim_cur) : 65536;
    for (int fd = 3; fd < tope; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  int error = 0;
  if (!p.carpeta.empty() && ::chdir(p.carpeta.c_str()) != 0) error = errno;
  if (error == 0) {
    ::execve(p.programa.c_str(), p.argv.data(), p.envp.data());
    error = errno;
  }
  (void)!::write(aviso, &error, sizeof error);
  ::_exit(127);
}

Resultado<std::unique_ptr<ProcesoJuego>> bifurcar(const Preparado& p) {
  auto tubo = crear_tubo(O_CLOEXEC);
  if (!tubo) return fallo(tubo.error());
  pid_t lanzador = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return fallo(texto_errno());
  if (pid == 0) en_el_hijo(p, lanzador, tubo->escritura.get());
  (void)tubo->escritura.cerrar();
  ::setpgid(pid, pid); // also from here, so the group exists before anyone may signal it
  // The child's exec closes the pipe; a failed start writes its error number first.
  int error = 0;
  auto leido = leer_hasta(tubo->lectura.get(), {reinterpret_cast<char*>(&error), sizeof error});
  if (leido && *leido == sizeof error) {
    ::waitpid(pid, nullptr, 0);
    return fallo(texto_error_so(error));
  }
  grupos().agregar(pid);
  return std::unique_ptr<ProcesoJuego>(std::make_unique<ProcesoJuegoLinux>(pid, abrir_pidfd(pid)));
}

class ProcesosLinux : public Procesos {
public:
  Resultado<std::unique_ptr<ProcesoJuego>> iniciar(const Arranque& arranque) override {
    Preparado p = preparar(arranque);
    return hilo_lanzador().ejecutar([&p] { return bifurcar(p); });
  }

  void terminar_todos() override { grupos().terminar_todos(); }

  std::unique_ptr<ProcesoAjeno> abrir(std::uint32_t pid) override {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return nullptr;
    auto pidfd = abrir_pidfd(static_cast<pid_t>(pid));
    if (!pidfd.valido()) return nullptr;
    return std::make_unique<ProcesoAjenoLinux>(static_cast<pid_t>(pid), std::move(pidfd));
  }
};

} // namespace

Procesos& procesos_del_sistema() {
  static ProcesosLinux procesos;
  return procesos;
}

std::uint32_t id_propio() { return static_cast<std::uint32_t>(::getpid()); }

std::filesystem::path ejecutable_propio() {
  std::error_code ec;
  auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : ruta;
}

} // namespace vq::plataforma
