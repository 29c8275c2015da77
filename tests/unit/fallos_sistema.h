#pragma once
// Real system refusals for tests, made with seccomp in a child process: a system call that fails with a
// chosen error (every call, or the next one only, made or not), or thread creation that fails after a given
// number of threads. The child reports what it saw as text; the parent compares it.
#include <cerrno>
#include <cstddef>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vq::prueba {

struct SalidaHijo {
  bool termino_bien = false; // exited with 0, not killed by a signal (an abort among them)
  std::string informe;
};

// Runs `cuerpo` in a forked child and collects the text it answers.
inline SalidaHijo en_hijo(const std::function<std::string()>& cuerpo) {
  int tubo[2];
  if (::pipe(tubo) != 0) return {};
  pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    // Nothing may leave the child's body: the test framework would go on running in the copy.
    std::string informe;
    int codigo = 0;
    try {
      informe = cuerpo();
    } catch (const std::exception& e) {
      informe = std::string("exception: ") + e.what();
      codigo = 3;
    } catch (...) {
      informe = "exception";
      codigo = 3;
    }
    for (std::size_t hecho = 0; hecho < informe.size();) {
      ssize_t n = ::write(tubo[1], informe.data() + hecho, informe.size() - hecho);
      if (n <= 0) break;
      hecho += static_cast<std::size_t>(n);
    }
    ::_exit(codigo);
  }
  ::close(tubo[1]);
  SalidaHijo salida;
  char bloque[4096];
  for (ssize_t n; (n = ::read(tubo[0], bloque, sizeof bloque)) > 0;) salida.informe.append(bloque, n);
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  salida.termino_bien = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  return salida;
}

namespace detalle_fallos {

inline int instalar_filtro(std::vector<sock_filter> programa, unsigned banderas) {
  sock_fprog fprog{static_cast<unsigned short>(programa.size()), programa.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, banderas, &fprog));
}

inline sock_filter paso(unsigned short codigo, unsigned k) { return BPF_STMT(codigo, k); }
inline sock_filter salto(unsigned short codigo, unsigned k, unsigned char si, unsigned char no) {
  return BPF_JUMP(codigo, k, si, no);
}

#if defined(__x86_64__)
// Starts the thread that answers each call the filter hands its listener with `decidir(pedido, respuesta)`; the
// filter's listener is given to the promise once installed (or -1). The thread starts before the filter exists, so
// its own calls pass untouched.
template <class Decidir> std::promise<int> responder_avisos(Decidir decidir) {
  std::promise<int> escucha;
  std::thread([fd = escucha.get_future(), decidir = std::move(decidir)]() mutable {
    int escucha_fd = fd.get();
    if (escucha_fd < 0) return;
    for (;;) {
      seccomp_notif pedido{};
      if (::ioctl(escucha_fd, SECCOMP_IOCTL_NOTIF_RECV, &pedido) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      seccomp_notif_resp respuesta{};
      respuesta.id = pedido.id;
      decidir(pedido, respuesta);
      ::ioctl(escucha_fd, SECCOMP_IOCTL_NOTIF_SEND, &respuesta);
    }
  }).detach();
  return escucha;
}

// Hands each call of the system calls `numeros` to the listener `escucha` waits for; the rest run as usual.
inline bool avisar_de(const std::vector<long>& numeros, std::promise<int>& escucha) {
  std::vector<sock_filter> p = {
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (std::size_t i = 0; i < numeros.size(); ++i) {
    // Jumps over the remaining comparisons and the allow to the notification.
    const auto resto = static_cast<unsigned char>(numeros.size() - i);
    p.push_back(salto(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(numeros[i]), resto, 0));
  }
  p.push_back(paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  p.push_back(paso(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  int fd = instalar_filtro(std::move(p), SECCOMP_FILTER_FLAG_NEW_LISTENER);
  escucha.set_value(fd);
  return fd >= 0;
}
#endif

} // namespace detalle_fallos

// From now on, in this thread and those it starts, system call `numero` fails with `error`. False when
// the system offers no seccomp.
inline bool negar_llamada(long numero, int error) {
  using namespace detalle_fallos;
#if defined(__x86_64__)
  std::vector<sock_filter> p = {
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(numero), 0, 1),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return instalar_filtro(std::move(p), 0) == 0;
#else
  (void)numero;
  (void)error;
  return false;
#endif
}

// From now on, in this thread and those it starts, every opening of a file for writing (openat with write access)
// fails with `error`; openings for reading go on. False when the system offers no seccomp.
inline bool negar_abrir_para_escribir(int error) {
  using namespace detalle_fallos;
#if defined(__x86_64__)
  std::vector<sock_filter> p = {
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 1, 0),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The flags' low word (little-endian).
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      salto(BPF_JMP | BPF_JSET | BPF_K, O_WRONLY | O_RDWR, 0, 1),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return instalar_filtro(std::move(p), 0) == 0;
#else
  (void)error;
  return false;
#endif
}

// A system call whose next call fails with `error`; with `hecha` it is made first, as a call sent again over the
// network after its first answer was lost (NFS) finds its work done.
struct Falla {
  long numero;
  int error;
  bool hecha = false;
};

// The next call of each system call listed, in this thread or those it starts, fails as listed; later calls run as
// usual. Answered by a thread of the process the filter does not reach, so the call's arguments mean the same there.
// False when the system offers no seccomp listener.
inline bool fallar_las_proximas(std::vector<Falla> fallas) {
  using namespace detalle_fallos;
#if defined(__x86_64__)
  auto escucha =
      responder_avisos([fallas, hechas = std::vector<bool>(fallas.size())](const seccomp_notif& pedido,
                                                                           seccomp_notif_resp& respuesta) mutable {
        respuesta.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        for (std::size_t i = 0; i < fallas.size(); ++i) {
          if (hechas[i] || fallas[i].numero != pedido.data.nr) continue;
          const auto& a = pedido.data.args;
          if (fallas[i].hecha) ::syscall(pedido.data.nr, a[0], a[1], a[2], a[3], a[4], a[5]);
          respuesta.flags = 0;
          respuesta.error = -fallas[i].error;
          hechas[i] = true;
          return;
        }
      });
  std::vector<long> numeros;
  for (const auto& f : fallas) numeros.push_back(f.numero);
  return avisar_de(numeros, escucha);
#else
  (void)fallas;
  return false;
#endif
}

// The same for one system call.
inline bool fallar_la_proxima(long numero, int error, bool hecha) {
  return fallar_las_proximas({{numero, error, hecha}});
}

// The `n`-th call (from 1) among the system calls listed, counted together, fails with `error`; the others run as
// usual. As `fallar_las_proximas`, answered by a thread of the process; false when there is no seccomp listener.
inline bool fallar_la_enesima(std::vector<long> numeros, int n, int error) {
  using namespace detalle_fallos;
#if defined(__x86_64__)
  auto escucha = responder_avisos([n, error, vistas = 0](const seccomp_notif&, seccomp_notif_resp& respuesta) mutable {
    respuesta.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    if (++vistas != n) return;
    respuesta.flags = 0;
    respuesta.error = -error;
  });
  return avisar_de(numeros, escucha);
#else
  (void)numeros;
  (void)n;
  (void)error;
  return false;
#endif
}

// From now on the calling thread may start `permitidos` more threads; every later one is refused by the
// system (EAGAIN, as when a thread limit is reached). Threads started by other threads are not counted.
// False when the system offers no seccomp listener.
inline bool negar_hilos_tras(int permitidos) {
  using namespace detalle_fallos;
#if defined(__x86_64__)
  const pid_t propio = static_cast<pid_t>(::syscall(SYS_gettid));
  auto escucha = responder_avisos(
      [propio, permitidos, vistos = 0](const seccomp_notif& pedido, seccomp_notif_resp& respuesta) mutable {
        if (static_cast<pid_t>(pedido.pid) == propio && vistos++ >= permitidos) respuesta.error = -EAGAIN;
        else respuesta.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      });
  // clone3 is refused as unknown, so the C library falls back to clone, whose flags a filter can read.
  std::vector<sock_filter> p = {
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      salto(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      salto(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      paso(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      salto(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      paso(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      paso(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  int fd = instalar_filtro(std::move(p), SECCOMP_FILTER_FLAG_NEW_LISTENER);
  escucha.set_value(fd);
  return fd >= 0;
#else
  (void)permitidos;
  return false;
#endif
}

} // namespace vq::prueba
