#include "platform/procesos.h"
#include "platform/linux/supervisor.h"

#include "core/descriptor.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/syscall.h>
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

class ProcesosLinux : public Procesos {
public:
  Resultado<std::unique_ptr<ProcesoJuego>> iniciar(const Arranque& arranque) override {
    auto s = VQ_TRY(supervisar(arranque));
    return std::unique_ptr<ProcesoJuego>(std::make_unique<ProcesoJuegoLinux>(s.juego, s.canal));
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

std::optional<std::uint32_t> padre_de(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(stat, linea)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
  auto fin = linea.rfind(')');
  if (fin == std::string::npos) return std::nullopt;
  std::istringstream resto(linea.substr(fin + 1));
  char estado = 0;
  std::uint32_t padre = 0;
  if (!(resto >> estado >> padre)) return std::nullopt;
  return padre;
}

bool en_arbol_de(std::uint32_t pid, std::uint32_t raiz) {
  // A parent chain is short; the bound only guards against a loop while processes come and go.
  for (int paso = 0; paso < 4096 && pid > 1; ++paso) {
    if (pid == raiz) return true;
    auto padre = padre_de(pid);
    if (!padre) return false;
    pid = *padre;
  }
  return pid == raiz;
}

std::filesystem::path ejecutable_propio() {
  std::error_code ec;
  auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : ruta;
}

} // namespace vq::plataforma
