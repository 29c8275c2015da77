// Preloaded into the launcher by the end-to-end tests. Adding a variable to the environment may move the
// table that getenv() on another thread is reading at that moment (a sound or keyring library asking for
// its settings), which crashes that thread now and then. So the environment is settled before the second
// thread starts: a name added later ends the process at once, with the name and where it came from.
#include <dlfcn.h>
#include <execinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The preloaded library reaches the engine's helper processes too; only the launcher is watched.
bool es_el_launcher() { return std::strcmp(program_invocation_short_name, "velquora") == 0; }

int hilos() {
  FILE* estado = std::fopen("/proc/self/status", "re");
  if (!estado) return 0;
  char linea[256];
  int n = 0;
  while (std::fgets(linea, sizeof linea, estado))
    if (std::sscanf(linea, "Threads: %d", &n) == 1) break;
  std::fclose(estado);
  return n;
}

void vigilar(const char* nombre, std::size_t largo) {
  if (!es_el_launcher()) return;
  char clave[256];
  if (largo == 0 || largo >= sizeof clave) return;
  std::memcpy(clave, nombre, largo);
  clave[largo] = '\0';
  if (std::getenv(clave) != nullptr) return; // replacing a value leaves the table where it is
  const int n = hilos();
  if (n <= 1) return;
  std::fprintf(stderr, "[vigia_entorno] \"%s\" añadida al entorno con %d hilos en marcha:\n", clave, n);
  void* pila[32];
  backtrace_symbols_fd(pila, backtrace(pila, 32), STDERR_FILENO);
  std::abort();
}

template <typename F> F siguiente(const char* simbolo) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, simbolo)); }

} // namespace

extern "C" int setenv(const char* nombre, const char* valor, int reemplazar) {
  static auto real = siguiente<int (*)(const char*, const char*, int)>("setenv");
  if (nombre) vigilar(nombre, std::strlen(nombre));
  return real(nombre, valor, reemplazar);
}

extern "C" int putenv(char* cadena) {
  static auto real = siguiente<int (*)(char*)>("putenv");
  if (const char* igual = cadena ? std::strchr(cadena, '=') : nullptr) vigilar(cadena, igual - cadena);
  return real(cadena);
}
