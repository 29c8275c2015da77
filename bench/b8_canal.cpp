// B8: the local channel under 64 concurrent games posting achievements, with a page that answers
// every `canal-logro` through `canal_responder` from a thread of its own (as the UI thread would).
// Baseline, in the same run: the same HTTP server answering at once, without routes or the page.
// Reported: p50 and p99 latency of each, their ratio, the answer with a slow page (waits must not
// queue behind each other), and the thread count before, at the peak and after.
#include "juegos/canal.h"
#include "core/carpetas_juegos.h"
#include "juegos/lanzamiento.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vq;
using Reloj = std::chrono::steady_clock;

namespace {

constexpr int clientes = 64;
// A full run makes 64 x 150 = 9600 requests; the warm-up and the slow-page run pass smaller counts
// to `medir`.
constexpr int por_cliente = 150;

// Counts the whole process, so the client threads and the sampler in `medir` are part of the
// number. The tab after "Threads:" is skipped by stoi; -1 means the line was not found.
int hilos_del_proceso() {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.starts_with("Threads:")) return std::stoi(linea.substr(8));
  return -1;
}

// The page: answers each channel event after `demora`, one at a time, on its own thread.
class PaginaAutomatica : public Anfitrion {
public:
  // The thread starts while the object is still being built. That works because `hilo_` is
  // declared last: the mutex, the queue and `fin_` exist before `bucle` reads them.
  PaginaAutomatica() : hilo_([this] { bucle(); }) {}
  ~PaginaAutomatica() override {
    {
      std::lock_guard b(mutex_);
      // Set under the mutex, or the change could fall between the page thread's check and its
      // going to sleep; the wake-up would be lost and the join would hang.
      fin_ = true;
    }
    hay_.notify_all();
    hilo_.join();
  }
  void emitir(std::string_view evento, const Json& carga) override {
    if (evento != "canal-logro") return;
    {
      std::lock_guard b(mutex_);
      // The due time is fixed on arrival, not when the turn comes. With a 50 ms delay, 64 events
      // that arrive together fall due together: the thread sleeps for the first, and `sleep_until`
      // returns at once for those already due.
      cola_.push_back({carga["id"].get<std::string>(), Reloj::now() + demora});
    }
    hay_.notify_one();
  }
  void en_ui(std::function<void()> t) override { t(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}

  // Set by `main` after construction, because the application takes the page as an argument.
  // `bucle` dereferences both pointers unchecked, so they must be in place before the first
  // `canal-logro`.
  TablaComandos* tabla = nullptr;
  Aplicacion* app = nullptr;
  std::chrono::milliseconds demora{0};

private:
  void bucle() {
    std::unique_lock b(mutex_);
    for (;;) {
      hay_.wait(b, [&] { return fin_ || !cola_.empty(); });
      // Checked before the queue, so answers still pending at shutdown are dropped.
      if (fin_) return;
      auto [id, cuando] = cola_.front();
      cola_.pop_front();
      // Released during the sleep and the dispatch so that `emitir` can queue more events
      // meanwhile; the copied `id` and `cuando` no longer depend on the queue.
      b.unlock();
      std::this_thread::sleep_until(cuando);
      despachar_comando(*tabla, Llamada{"canal_responder", Json{{"id", id}, {"estado", 201}, {"cuerpo", "{}"}}},
                        Respondedor([](Respuesta) {}), *app);
      b.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable hay_;
  std::deque<std::pair<std::string, Reloj::time_point>> cola_;
  bool fin_ = false;
  std::thread hilo_;
};

// One POST on a fresh connection; the latency in microseconds, or -1 when no 2xx came back.
long long un_pedido(std::uint16_t puerto, const std::string& pedido) {
  // The clock starts before the socket exists, so a latency includes connecting, sending and
  // reading the whole answer.
  auto inicio = Reloj::now();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(puerto);
  ::inet_pton(AF_INET, "127.0.0.1", &dir.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(fd);
    return -1;
  }
  ::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
  std::string respuesta;
  char bloque[2048];
  // Reading ends when the server closes the connection or recv fails, so the time up to that close
  // is part of the latency.
  ssize_t n;
  while ((n = ::recv(fd, bloque, sizeof bloque, 0)) > 0) respuesta.append(bloque, static_cast<std::size_t>(n));
  ::close(fd);
  if (!respuesta.starts_with("HTTP/1.1 2")) return -1;
  return std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - inicio).count();
}

// The percentiles cover successful requests; failures are just counted. `hilos_pico` includes the
// 64 clients and the sampling thread.
struct Medida {
  double p50_ms = 0, p99_ms = 0, total_s = 0;
  int fallos = 0;
  int hilos_pico = 0;
};

// Runs `clientes` threads that send `cuantos` requests apiece, one after another. Latencies stay
// in a vector private to the thread and are merged once at the end, so the lock adds nothing to
// the measured times.
Medida medir(std::uint16_t puerto, const std::string& pedido, int cuantos) {
  std::vector<long long> latencias;
  std::mutex m;
  std::atomic<int> fallos{0};
  std::atomic<bool> midiendo{true};
  std::atomic<int> pico{0};
  // Samples the thread count about every 2 ms; a shorter peak can go unseen.
  std::thread observador([&] {
    while (midiendo) {
      pico = std::max(pico.load(), hilos_del_proceso());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto inicio = Reloj::now();
  std::vector<std::thread> hilos;
  for (int c = 0; c < clientes; ++c)
    hilos.emplace_back([&] {
      std::vector<long long> propias;
      for (int i = 0; i < cuantos; ++i) {
        auto l = un_pedido(puerto, pedido);
        if (l < 0) ++fallos;
        else propias.push_back(l);
      }
      std::lock_guard b(m);
      latencias.insert(latencias.end(), propias.begin(), propias.end());
    });
  for (auto& h : hilos) h.join();
  Medida r;
  r.total_s = std::chrono::duration<double>(Reloj::now() - inicio).count();
  // Stopped after `total_s` is taken, so the sampler's last sleep does not lower the request rate.
  midiendo = false;
  observador.join();
  std::sort(latencias.begin(), latencias.end());
  // Takes the sample at the truncated index and turns microseconds into milliseconds. With 9600
  // samples, p99 is index 0.99 x 9599 = 9503 of the sorted list; without samples it is 0.
  auto percentil = [&](double p) {
    return latencias.empty() ? 0.0 : latencias[static_cast<std::size_t>(p * (latencias.size() - 1))] / 1000.0;
  };
  r.p50_ms = percentil(0.50);
  r.p99_ms = percentil(0.99);
  r.fallos = fallos;
  r.hilos_pico = pico;
  return r;
}

void mostrar(const char* nombre, const Medida& m, int pedidos) {
  std::printf("%-34s p50 %7.3f ms  p99 %7.3f ms  %8.0f req/s  failures %d  peak threads %d\n", nombre, m.p50_ms,
              m.p99_ms, pedidos / m.total_s, m.fallos, m.hilos_pico);
}

// Waits up to 300 x 10 ms = 3 s for threads to end. The count returned can still be above
// `objetivo`, so the caller has to compare.
int esperar_hilos(int objetivo) {
  int ahora = hilos_del_proceso();
  for (int i = 0; i < 300 && ahora > objetivo; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ahora = hilos_del_proceso();
  }
  return ahora;
}

} // namespace

int main() {
  char plantilla[] = "/tmp/velquora-b8-XXXXXX";
  if (!::mkdtemp(plantilla)) return 1;
  std::string carpeta = plantilla;
  Configuracion config;
  config.version = VELQUORA_VERSION;
  // The lookup knows HOME alone and maps it to the temporary folder, so the paths do not come from
  // the real environment.
  auto rutas = Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games", [&](const char* n) {
    return std::string(n) == "HOME" ? std::optional<std::string>(carpeta) : std::nullopt;
  });
  PaginaAutomatica pagina;
  Aplicacion app(config, rutas, pagina);
  TablaComandos tabla;
  registrar_canal(tabla);
  pagina.tabla = &tabla;
  pagina.app = &app;
  iniciar_lanzamiento(app);
  iniciar_carpetas_juegos(app);
  iniciar_canal(app);

  // Baseline: the bare server, answering as soon as it has read the body.
  auto base = plataforma::abrir_servidor_http("127.0.0.1", 0);
  if (!base) return 1;
  (void)(*base)->servir([](plataforma::PeticionHttp& p) {
    (void)p.leer_cuerpo(16384);
    p.responder(201, "application/json", "{}");
  });

  int hilos_antes = hilos_del_proceso();
  canal_iniciar(app);
  auto url = app.estado<Canal>()->url_local().value();
  // Takes the digits after the last colon: a URL ending in ":41234" gives port 41234.
  auto puerto = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  auto token = canal_registrar_sesion(*app.estado<Canal>(), "juego-b8").value()->token;
  // Taken with the channel up and a session registered; it is the level that the later waits and
  // the final check compare with.
  int hilos_en_reposo = hilos_del_proceso();

  // Both servers get the same 25-byte body and the same headers apart from the port in Host, so
  // the ratio compares the handling and not the request.
  auto pedido = [&](std::uint16_t p) {
    std::string cuerpo = R"({"codigo":"primer_logro"})";
    return "POST /v1/logro HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" +
           cuerpo;
  };

  const int pedidos = clientes * por_cliente;
  std::printf("B8: %d clients x %d achievements each, one connection per request\n", clientes, por_cliente);
  std::printf("threads: %d before the channel, %d with the channel idle\n", hilos_antes, hilos_en_reposo);
  medir(puerto, pedido(puerto), 10); // warm-up
  // Lets the threads of the previous run end, so that they do not inflate the next peak.
  esperar_hilos(hilos_en_reposo);
  auto linea_base = medir((*base)->puerto(), pedido((*base)->puerto()), por_cliente);
  mostrar("baseline (bare server, no page)", linea_base, pedidos);
  esperar_hilos(hilos_en_reposo);
  auto canal = medir(puerto, pedido(puerto), por_cliente);
  mostrar("channel /v1/logro, page at once", canal, pedidos);
  std::printf("ratio channel/baseline: p50 %.2fx  p99 %.2fx\n", canal.p50_ms / linea_base.p50_ms,
              canal.p99_ms / linea_base.p99_ms);

  // A page that takes 50 ms per answer, answering in turn: 64 waits that overlap finish in about
  // one turn each, not 64 turns one after another.
  esperar_hilos(hilos_en_reposo);
  pagina.demora = std::chrono::milliseconds(50);
  auto lenta = medir(puerto, pedido(puerto), 3);
  mostrar("channel /v1/logro, page takes 50 ms", lenta, clientes * 3);
  std::printf("ratio p50/50 ms: %.2fx (a queue of 64 waits would read about 64x)\n", lenta.p50_ms / 50.0);

  int despues = esperar_hilos(hilos_en_reposo);
  std::printf("threads after the runs: %d (idle: %d) -> %s\n", despues, hilos_en_reposo,
              despues <= hilos_en_reposo ? "back to baseline" : "NOT back to baseline");
  app.terminar();
  (*base)->cerrar();
  std::filesystem::remove_all(carpeta);
  // Latencies are reported without a limit; the exit status depends on the failures of the run
  // with the page at once and on the thread count coming back.
  return (canal.fallos == 0 && despues <= hilos_en_reposo) ? 0 : 1;
}
