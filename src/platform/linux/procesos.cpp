#include "platform/procesos.h"
#include "platform/linux/supervisor.h"

#include "core/descriptor.h"
#include "core/es.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vq::plataforma {

namespace {

// glibc 2.36 declares pidfd_open without C linkage; the system call itself is all we need.
Descriptor abrir_pidfd(pid_t pid) { return Descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

class ProcesoJuegoLinux : public ProcesoJuego {
public:
  ProcesoJuegoLinux(pid_t pid, int canal) : pid_(pid), canal_(canal) {}
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  std::optional<std::int32_t> esperar() override { return fin_del_juego(canal_.get()); }

  void terminar() override { pedir_fin(canal_.get()); }

private:
  pid_t pid_;
  Descriptor canal_; // to the game's supervisor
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
[[noreturn]] void en_el_hijo(const Preparado& p, pid_t supervisor, int aviso) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != supervisor) ::_exit(127); // the supervisor died before the signal was armed
  sigset_t vacio;
  sigemptyset(&vacio);
  ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
  struct sigaction por_defecto {};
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
  auto s = VQ_TRY(supervisar([](const void* datos, pid_t supervisor,
                                int aviso) { en_el_hijo(*static_cast<const Preparado*>(datos), supervisor, aviso); },
                             &p));
  return std::unique_ptr<ProcesoJuego>(std::make_unique<ProcesoJuegoLinux>(s.juego, s.canal));
}

class ProcesosLinux : public Procesos {
public:
  Resultado<std::unique_ptr<ProcesoJuego>> iniciar(const Arranque& arranque) override {
    Preparado p = preparar(arranque);
    return bifurcar(p);
  }

  void terminar_todos() override { terminar_supervisados(); }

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
