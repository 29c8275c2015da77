#include "medios/audio_juego.h"

#include "core/archivos.h"
#include "core/hilos.h"
#include "platform/procesos.h"

#include <nlohmann/json.hpp>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>

namespace vq::medios {

using Reloj = std::chrono::steady_clock;

// One capture: the game it hears, and what it has been given and not yet taken.
struct CompartidoAudio {
  explicit CompartidoAudio(std::uint32_t r) : raiz(r) {}
  // The process whose tree it hears: its own, or that of a capture of the same game it joined.
  const std::uint32_t raiz;
  std::mutex mutex;
  std::vector<std::uint8_t> pcm;
  // Under the lock of the set-ups: its game's streams are being recorded.
  bool lista = false;
};

// The process's one set-up on the sound server, shared by every capture (a clip taken while the replay buffer
// runs, of the same game or of another): set up by the first, ended by the thread once the last has left.
struct Montaje {
  enum class Fase { Esperando, Preparando, Lista, Fallida, Terminando, Acabada };
  explicit Montaje(std::filesystem::path r) : registro(std::move(r)) {}
  const std::filesystem::path registro;
  std::atomic<bool> parar{false};
  // The rest only under the lock of the set-ups.
  Fase fase = Fase::Esperando;
  std::optional<Error> error; // of a failed preparation
  std::vector<std::shared_ptr<CompartidoAudio>> capturas;
  std::thread hilo;
  // The thread's loop while it has one, to wake it when a capture comes or goes.
  pa_mainloop* bucle = nullptr;
};

namespace {

using namespace std::chrono_literals;

// The sink, and the record of the streams moved to it, of earlier launchers that moved the game's streams to
// a sink of theirs: what one of them left behind when it ended abruptly is put back.
constexpr const char* kSumidero = "velquora_juego";
constexpr const char* kRegistro = "audio_juego.json";
constexpr auto kEsperaBucle = 200ms;
// How long a start waits for its capture, whatever the set-up waits for.
constexpr auto kEsperaInicio = 3s;

std::string texto_audio(const std::string& detalle) { return "Audio del juego: " + detalle; }

// One connection to the sound server, driven by the thread that owns it, so every wait has its own limit;
// every wait also ends once `parar`, when given, is raised.
class Servidor {
public:
  explicit Servidor(const std::atomic<bool>* parar = nullptr) : bucle_(pa_mainloop_new()), parar_(parar) {
    if (bucle_) contexto_ = pa_context_new(pa_mainloop_get_api(bucle_), "Velquora Games");
  }
  ~Servidor() {
    if (contexto_) {
      pa_context_disconnect(contexto_);
      pa_context_unref(contexto_);
    }
    if (bucle_) pa_mainloop_free(bucle_);
  }
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  Hecho conectar(Reloj::time_point limite) {
    if (!contexto_) return fallo(Clase::Ausente, texto_audio(pa_strerror(PA_ERR_INTERNAL)));
    if (pa_context_connect(contexto_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return fallo(Clase::Ausente, texto_audio(error()));
    bool listo = esperar(
        [&] {
          auto e = pa_context_get_state(contexto_);
          return e == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(e);
        },
        limite);
    if (pa_context_get_state(contexto_) == PA_CONTEXT_READY) return {};
    if (!listo) return fallo(Clase::Espera, "El audio del juego no respondió");
    return fallo(Clase::Ausente, texto_audio(error()));
  }

  bool vivo() const { return contexto_ && pa_context_get_state(contexto_) == PA_CONTEXT_READY; }
  std::string error() const { return pa_strerror(contexto_ ? pa_context_errno(contexto_) : PA_ERR_INTERNAL); }
  pa_context* contexto() const { return contexto_; }
  pa_mainloop* bucle() const { return bucle_; }
  // Some operation ran out of time or was given up: what was asked may not all be done.
  bool cortada() const { return cortada_; }

  void girar(std::chrono::milliseconds espera) {
    if (pa_mainloop_prepare(bucle_, static_cast<int>(espera.count() * 1000)) < 0) return;
    if (pa_mainloop_poll(bucle_) < 0) return;
    pa_mainloop_dispatch(bucle_);
  }

  template <class F> bool esperar(F listo, Reloj::time_point limite) {
    while (!listo()) {
      auto ahora = Reloj::now();
      if (ahora >= limite || (parar_ && parar_->load())) return false;
      girar(std::min(std::chrono::ceil<std::chrono::milliseconds>(limite - ahora),
                     std::chrono::milliseconds(kEsperaBucle)));
    }
    return true;
  }

  // Waits for an operation of the server; one that does not end in time is cancelled, so its answer,
  // if it comes, never reaches a caller that has gone.
  bool operacion(pa_operation* op, Reloj::time_point limite) {
    if (!op) return false;
    bool hecho = esperar([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !vivo(); }, limite);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      pa_operation_cancel(op);
      cortada_ = true;
    }
    pa_operation_unref(op);
    return hecho && vivo();
  }

  // --- Questions and orders, each answered before it returns (or false once `limite` passes). ---

  struct Entrada {
    std::uint32_t indice, sumidero;
    std::optional<std::uint32_t> pid;
  };
  static std::optional<std::uint32_t> pid_de(const pa_proplist* p) {
    const char* texto = pa_proplist_gets(p, PA_PROP_APPLICATION_PROCESS_ID);
    if (!texto) return std::nullopt;
    std::uint32_t pid = 0;
    auto fin = texto + std::strlen(texto);
    auto [resto, ec] = std::from_chars(texto, fin, pid);
    if (ec != std::errc() || resto != fin) return std::nullopt;
    return pid;
  }

  std::optional<std::vector<Entrada>> entradas(Reloj::time_point limite) {
    std::vector<Entrada> lista;
    auto cb = +[](pa_context*, const pa_sink_input_info* i, int fin, void* u) {
      if (fin == 0 && i) static_cast<std::vector<Entrada>*>(u)->push_back({i->index, i->sink, pid_de(i->proplist)});
    };
    if (!operacion(pa_context_get_sink_input_info_list(contexto_, cb, &lista), limite)) return std::nullopt;
    return lista;
  }
  std::optional<Entrada> entrada(std::uint32_t indice, Reloj::time_point limite) {
    std::optional<Entrada> hallada;
    auto cb = +[](pa_context*, const pa_sink_input_info* i, int fin, void* u) {
      if (fin == 0 && i) *static_cast<std::optional<Entrada>*>(u) = Entrada{i->index, i->sink, pid_de(i->proplist)};
    };
    operacion(pa_context_get_sink_input_info(contexto_, indice, cb, &hallada), limite);
    return hallada;
  }

  std::optional<std::uint32_t> sumidero(const char* nombre, Reloj::time_point limite) {
    std::optional<std::uint32_t> indice;
    auto cb = +[](pa_context*, const pa_sink_info* i, int fin, void* u) {
      if (fin == 0 && i) *static_cast<std::optional<std::uint32_t>*>(u) = i->index;
    };
    operacion(pa_context_get_sink_info_by_name(contexto_, nombre, cb, &indice), limite);
    return indice;
  }

  // The name of the monitor of sink `indice`.
  std::optional<std::string> monitor_de(std::uint32_t indice, Reloj::time_point limite) {
    std::optional<std::string> nombre;
    auto cb = +[](pa_context*, const pa_sink_info* i, int fin, void* u) {
      if (fin == 0 && i && i->monitor_source_name)
        *static_cast<std::optional<std::string>*>(u) = std::string(i->monitor_source_name);
    };
    operacion(pa_context_get_sink_info_by_index(contexto_, indice, cb, &nombre), limite);
    return nombre;
  }

  std::string sumidero_del_usuario(Reloj::time_point limite) {
    std::string nombre;
    auto cb = +[](pa_context*, const pa_server_info* i, void* u) {
      if (i && i->default_sink_name) *static_cast<std::string*>(u) = i->default_sink_name;
    };
    operacion(pa_context_get_server_info(contexto_, cb, &nombre), limite);
    return nombre;
  }

  struct Modulo {
    std::uint32_t indice;
    std::string nombre, argumento;
  };
  std::vector<Modulo> modulos(Reloj::time_point limite) {
    std::vector<Modulo> lista;
    auto cb = +[](pa_context*, const pa_module_info* i, int fin, void* u) {
      if (fin == 0 && i)
        static_cast<std::vector<Modulo>*>(u)->push_back(
            {i->index, i->name ? i->name : "", i->argument ? i->argument : ""});
    };
    operacion(pa_context_get_module_info_list(contexto_, cb, &lista), limite);
    return lista;
  }

  static void exito(pa_context*, int ok, void* u) { *static_cast<int*>(u) = ok; }
  bool descargar(std::uint32_t modulo, Reloj::time_point limite) {
    int ok = 0;
    return operacion(pa_context_unload_module(contexto_, modulo, exito, &ok), limite) && ok;
  }
  bool mover(std::uint32_t entrada, std::uint32_t sumidero, Reloj::time_point limite) {
    int ok = 0;
    return operacion(pa_context_move_sink_input_by_index(contexto_, entrada, sumidero, exito, &ok), limite) && ok;
  }
  bool mover_a(std::uint32_t entrada, const std::string& sumidero, Reloj::time_point limite) {
    int ok = 0;
    return operacion(pa_context_move_sink_input_by_name(contexto_, entrada, sumidero.c_str(), exito, &ok), limite) &&
           ok;
  }

private:
  pa_mainloop* bucle_ = nullptr;
  pa_context* contexto_ = nullptr;
  const std::atomic<bool>* parar_;
  bool cortada_ = false;
};

// Stream moved → the sink it was on. Kept on disk while moved, so a later start can put it back.
using Movidos = std::map<std::uint32_t, std::uint32_t>;

Movidos leer_registro(const std::filesystem::path& ruta) {
  Movidos movidos;
  auto texto = leer_archivo(ruta);
  if (!texto) return movidos;
  auto j = nlohmann::json::parse(*texto, nullptr, false);
  if (!j.is_object() || !j.contains("movidos") || !j["movidos"].is_array()) return movidos;
  for (const auto& par : j["movidos"])
    if (par.is_array() && par.size() == 2 && par[0].is_number_unsigned() && par[1].is_number_unsigned())
      movidos.emplace(par[0].get<std::uint32_t>(), par[1].get<std::uint32_t>());
  return movidos;
}

bool es_nuestro(const Servidor::Modulo& m) {
  const std::string nombre = std::string("sink_name=") + kSumidero;
  const std::string monitor = std::string("source=") + kSumidero + ".monitor";
  auto tiene = [&](const std::string& palabra) {
    auto pos = m.argumento.find(palabra);
    return pos != std::string::npos && (pos == 0 || m.argumento[pos - 1] == ' ') &&
           (pos + palabra.size() == m.argumento.size() || m.argumento[pos + palabra.size()] == ' ');
  };
  return (m.nombre == "module-null-sink" && tiene(nombre)) || (m.nombre == "module-loopback" && tiene(monitor));
}

// Every stream still on our sink goes back where the record says it was (else to the user's output),
// then our modules go. The record is removed once nothing of ours is left.
Hecho reparar_con(Servidor& s, const std::filesystem::path& ruta, Reloj::time_point limite) {
  auto movidos = leer_registro(ruta);
  if (auto nuestro = s.sumidero(kSumidero, limite)) {
    auto lista = s.entradas(limite);
    if (!lista) return fallo(Clase::Espera, "El audio del juego no respondió");
    const std::string usuario = s.sumidero_del_usuario(limite);
    for (const auto& e : *lista) {
      if (e.sumidero != *nuestro) continue;
      auto antes = movidos.find(e.indice);
      if (!(antes != movidos.end() && s.mover(e.indice, antes->second, limite)) && !usuario.empty() &&
          usuario != kSumidero)
        s.mover_a(e.indice, usuario, limite);
    }
  }
  for (const auto& m : s.modulos(limite))
    if (es_nuestro(m)) s.descargar(m.indice, limite);
  // A question left unanswered may hide leftovers: the record stays for the next repair.
  if (!s.vivo() || s.cortada()) return fallo(Clase::Espera, "El audio del juego no respondió");
  std::error_code ec;
  std::filesystem::remove(ruta, ec);
  return {};
}

// The process's set-ups and the repair each take the server whole: a set-up from the start of its preparation
// to its end, the repair while it runs, so the two never repair the same leftovers at once.
// These are never destroyed: a set-up that ran out of time may still be ending on its own thread while the
// process exits and runs its destructors.
std::mutex& mutex_servidor = *new std::mutex;

// Guards `actual` and every set-up's shared fields; `cambio_fase` tells of each change of phase and of each
// capture made ready.
std::mutex& mutex_montajes = *new std::mutex;
std::condition_variable& cambio_fase = *new std::condition_variable;
// The set-up a new capture joins while it is being prepared or running; none once it ends.
std::shared_ptr<Montaje>& actual = *new std::shared_ptr<Montaje>;

using Fase = Montaje::Fase;

bool se_une(Fase f) { return f == Fase::Esperando || f == Fase::Preparando || f == Fase::Lista; }

// Under `mutex_montajes`: the set-up's thread looks at its captures now rather than at the end of its wait.
void despertar(const Montaje& m) {
  if (m.bucle) pa_mainloop_wakeup(m.bucle);
}

// Takes `captura` out of its set-up (under `mutex_montajes`). The last to leave stops it and is handed
// its thread, to wait for or leave.
std::thread dejar(Montaje& m, const CompartidoAudio& captura) {
  std::erase_if(m.capturas, [&](const auto& c) { return c.get() == &captura; });
  despertar(m);
  if (!m.capturas.empty()) return {};
  m.parar = true;
  // Also one still waiting for the server: a capture that starts now gets a new set-up, not one that stops.
  if (se_une(m.fase)) m.fase = Fase::Terminando;
  return std::move(m.hilo);
}

// The set-up's work on the server: for each game its captures hear, one recording per stream of the game's
// tree, of that stream alone, on the monitor of the sink it plays on. Nothing is moved or loaded: the player's
// routing is never touched, and a stream the player or the server moves is recorded again where it went.
class Captura {
public:
  explicit Captura(Montaje& m) : m_(m), s_(&m.parar) {}
  Captura(const Captura&) = delete;
  Captura& operator=(const Captura&) = delete;
  ~Captura() { deshacer(); }

  pa_mainloop* bucle() const { return s_.bucle(); }

  // Called holding `mutex_servidor`: whatever of ours is on the server now a launcher that moved streams left.
  Hecho preparar(Reloj::time_point limite) {
    VQ_TRY(s_.conectar(limite));
    VQ_TRY(reparar_con(s_, m_.registro, limite));
    pa_context_set_subscribe_callback(
        s_.contexto(),
        +[](pa_context*, pa_subscription_event_type_t t, std::uint32_t indice, void* u) {
          auto& yo = *static_cast<Captura*>(u);
          if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) yo.quitados_.insert(indice);
          else yo.pendientes_.insert(indice);
        },
        this);
    int ok = 0;
    if (!s_.operacion(pa_context_subscribe(s_.contexto(), PA_SUBSCRIPTION_MASK_SINK_INPUT, Servidor::exito, &ok),
                      limite) ||
        !ok)
      return fallo(texto_audio(s_.error()));
    return {};
  }

  // Each game a capture hears gets its recordings, and a game none hears any more loses them. A capture is
  // ready once its game's recordings made now are running, so its sound is taken from its start; a listing
  // that fails is tried again on the next turn, and its captures wait (within their own bound).
  void sincronizar(Reloj::time_point limite) {
    std::set<std::uint32_t> raices;
    {
      std::lock_guard b(mutex_montajes);
      for (const auto& c : m_.capturas) raices.insert(c->raiz);
    }
    for (auto g = grupos_.begin(); g != grupos_.end();) {
      if (raices.contains(g->first)) {
        ++g;
        continue;
      }
      cerrar_grupo(g->second);
      g = grupos_.erase(g);
    }
    std::vector<std::uint32_t> nuevas;
    for (auto r : raices)
      if (grupos_.try_emplace(r).second) nuevas.push_back(r);
    if (!nuevas.empty()) {
      auto lista = s_.entradas(limite);
      if (!lista) {
        for (auto r : nuevas) {
          cerrar_grupo(grupos_[r]);
          grupos_.erase(r);
        }
        return;
      }
      for (const auto& e : *lista) considerar(e, limite);
      s_.esperar(
          [&] {
            return std::ranges::all_of(nuevas, [&](auto r) {
              return std::ranges::all_of(grupos_[r].flujos, [](const auto& par) {
                return pa_stream_get_state(par.second->flujo) != PA_STREAM_CREATING;
              });
            });
          },
          limite);
    }
    bool listas = false;
    {
      std::lock_guard b(mutex_montajes);
      for (const auto& c : m_.capturas)
        if (!c->lista && grupos_.contains(c->raiz)) c->lista = listas = true;
    }
    if (listas) cambio_fase.notify_all();
  }

  void correr() {
    while (!m_.parar.load() && s_.vivo()) {
      s_.girar(kEsperaBucle);
      seguir_cambios();
      sincronizar(Reloj::now() + 1s);
      volcar();
    }
  }

  void deshacer() {
    for (auto& [raiz, g] : grupos_) cerrar_grupo(g);
    grupos_.clear();
    if (s_.vivo()) pa_context_set_subscribe_callback(s_.contexto(), nullptr, nullptr);
  }

private:
  // The recording of one game stream: what it gave and the mix has not taken yet.
  struct Flujo {
    pa_stream* flujo = nullptr;
    std::uint32_t sumidero = PA_INVALID_INDEX;
    std::vector<std::uint8_t> pcm;
  };
  // One game's recordings, by the index of the stream each records, and their mix not yet handed over.
  struct Grupo {
    std::map<std::uint32_t, std::unique_ptr<Flujo>> flujos;
    std::vector<std::uint8_t> local;
  };

  static void cerrar(Flujo& f) {
    if (!f.flujo) return;
    pa_stream_set_read_callback(f.flujo, nullptr, nullptr);
    pa_stream_disconnect(f.flujo);
    pa_stream_unref(f.flujo);
    f.flujo = nullptr;
  }
  static void cerrar_grupo(Grupo& g) {
    for (auto& [indice, f] : g.flujos) cerrar(*f);
    g.flujos.clear();
  }
  // The stream `indice` is no longer recorded for any game.
  void quitar(std::uint32_t indice) {
    for (auto& [raiz, g] : grupos_)
      if (auto f = g.flujos.find(indice); f != g.flujos.end()) {
        cerrar(*f->second);
        g.flujos.erase(f);
      }
  }

  // Records the game stream `e` for `g` on the monitor of its sink; asynchronous, its failure seen by
  // `seguir_cambios`.
  void grabar(Grupo& g, const Servidor::Entrada& e, Reloj::time_point limite) {
    auto monitor = s_.monitor_de(e.sumidero, limite);
    if (!monitor) return;
    auto f = std::make_unique<Flujo>();
    f->sumidero = e.sumidero;
    pa_sample_spec formato{PA_SAMPLE_S16LE, 48000, 2};
    f->flujo = pa_stream_new(s_.contexto(), "Velquora Games", &formato, nullptr);
    if (!f->flujo) return;
    pa_stream_set_read_callback(
        f->flujo,
        +[](pa_stream* flujo, std::size_t, void* u) {
          auto& pcm = *static_cast<std::vector<std::uint8_t>*>(u);
          const void* datos = nullptr;
          std::size_t n = 0;
          while (pa_stream_readable_size(flujo) > 0) {
            if (pa_stream_peek(flujo, &datos, &n) < 0 || n == 0) return;
            // A hole in the stream is silence of its length.
            if (datos)
              pcm.insert(pcm.end(), static_cast<const std::uint8_t*>(datos),
                         static_cast<const std::uint8_t*>(datos) + n);
            else pcm.insert(pcm.end(), n, 0);
            pa_stream_drop(flujo);
          }
        },
        &f->pcm);
    pa_buffer_attr atributos{};
    atributos.maxlength = static_cast<std::uint32_t>(-1);
    atributos.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &formato));
    // Only this stream's sound, not the sink's mix.
    if (pa_stream_set_monitor_stream(f->flujo, e.indice) < 0 ||
        pa_stream_connect_record(f->flujo, monitor->c_str(), &atributos,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
      cerrar(*f);
      return;
    }
    g.flujos[e.indice] = std::move(f);
  }

  // A stream gets its recording for each game whose tree it belongs to, again when it moved to another sink.
  void considerar(const Servidor::Entrada& e, Reloj::time_point limite) {
    if (!e.pid) return;
    for (auto& [raiz, g] : grupos_) {
      if (!plataforma::en_arbol_de(*e.pid, raiz)) continue;
      if (auto f = g.flujos.find(e.indice); f != g.flujos.end()) {
        if (f->second->sumidero == e.sumidero && PA_STREAM_IS_GOOD(pa_stream_get_state(f->second->flujo))) continue;
        cerrar(*f->second);
        g.flujos.erase(f);
      }
      grabar(g, e, limite);
    }
  }

  void seguir_cambios() {
    auto limite = Reloj::now() + 1s;
    for (auto i : quitados_) {
      quitar(i);
      pendientes_.erase(i);
    }
    quitados_.clear();
    // The server ends a stream's recording when the stream moves: looked at again, it is followed.
    for (const auto& [raiz, g] : grupos_)
      for (const auto& [indice, f] : g.flujos)
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(f->flujo))) pendientes_.insert(indice);
    while (!pendientes_.empty() && s_.vivo()) {
      auto indice = *pendientes_.begin();
      pendientes_.erase(pendientes_.begin());
      if (auto e = s_.entrada(indice, limite)) considerar(*e, limite);
      else quitar(indice);
    }
  }

  // One game's streams mixed into one: as far as every recording has given, or further once one lags behind
  // by more than `kHolgura` (a stream that pauses gives nothing, and its part is silence).
  static void mezclar(Grupo& g) {
    std::size_t menor = SIZE_MAX, mayor = 0;
    for (const auto& [indice, f] : g.flujos) {
      menor = std::min(menor, f->pcm.size());
      mayor = std::max(mayor, f->pcm.size());
    }
    if (g.flujos.empty() || mayor == 0) return;
    if (g.flujos.size() == 1) {
      auto& pcm = g.flujos.begin()->second->pcm;
      g.local.insert(g.local.end(), pcm.begin(), pcm.end());
      pcm.clear();
      return;
    }
    std::size_t n = std::max(menor, mayor > kHolgura ? mayor - kHolgura : 0) / 2 * 2;
    if (n == 0) return;
    const std::size_t desde = g.local.size();
    std::vector<std::int32_t> suma(n / 2, 0);
    for (auto& [indice, f] : g.flujos) {
      const std::size_t tiene = std::min(n, f->pcm.size()) / 2 * 2;
      for (std::size_t i = 0; i < tiene; i += 2)
        suma[i / 2] += static_cast<std::int16_t>(f->pcm[i] | (f->pcm[i + 1] << 8));
      f->pcm.erase(f->pcm.begin(), f->pcm.begin() + static_cast<std::ptrdiff_t>(tiene));
    }
    g.local.resize(desde + n);
    for (std::size_t i = 0; i < suma.size(); ++i) {
      auto v = static_cast<std::uint16_t>(std::clamp<std::int32_t>(suma[i], INT16_MIN, INT16_MAX));
      g.local[desde + 2 * i] = static_cast<std::uint8_t>(v & 0xff);
      g.local[desde + 2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }

  // Every capture gets its own game's sound, the same as the game's other captures, from the moment it joined.
  void volcar() {
    bool algo = false;
    for (auto& [raiz, g] : grupos_) {
      mezclar(g);
      algo = algo || !g.local.empty();
    }
    // Until a stream of the game plays, the game gives nothing, not silence.
    if (!algo) return;
    {
      std::lock_guard b(mutex_montajes);
      for (const auto& c : m_.capturas) {
        auto g = grupos_.find(c->raiz);
        if (g == grupos_.end() || g->second.local.empty()) continue;
        const auto& local = g->second.local;
        std::lock_guard bc(c->mutex);
        auto& pcm = c->pcm;
        pcm.insert(pcm.end(), local.begin(), local.end());
        if (pcm.size() > kLimiteAudio) {
          std::size_t sobra = pcm.size() / kBytesCuadroAudio * kBytesCuadroAudio - kLimiteAudio;
          pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(sobra));
        }
      }
    }
    for (auto& [raiz, g] : grupos_) g.local.clear();
  }

  // How far one game stream's recording may run ahead of another's before the late one counts as silent.
  static constexpr std::size_t kHolgura = 192'000 / 10;

  Montaje& m_;
  Servidor s_;
  // By the process whose tree the game is.
  std::map<std::uint32_t, Grupo> grupos_;
  std::set<std::uint32_t> pendientes_, quitados_;
};

void hilo_montaje(const std::shared_ptr<Montaje>& m) {
  pthread_setname_np(pthread_self(), "audio-juego");
  {
    // Waits for an earlier set-up putting things back, or the start-up repair; the time allowed starts once
    // the server is ours, while each capture waits no longer than its own bound.
    std::lock_guard servidor(mutex_servidor);
    auto limite = Reloj::now() + 3s;
    Captura captura(*m);
    {
      std::lock_guard b(mutex_montajes);
      if (m->fase == Fase::Esperando) m->fase = Fase::Preparando;
      m->bucle = captura.bucle();
    }
    auto listo = captura.preparar(limite);
    {
      std::lock_guard b(mutex_montajes);
      if (!listo) {
        m->fase = Fase::Fallida;
        m->error = listo.error();
      } else if (m->fase == Fase::Preparando) m->fase = Fase::Lista;
    }
    cambio_fase.notify_all();
    if (listo) {
      captura.sincronizar(limite);
      captura.correr();
    }
    {
      // Also when the server went away: a capture that starts now gets a new set-up.
      std::lock_guard b(mutex_montajes);
      if (m->fase == Fase::Lista) m->fase = Fase::Terminando;
      m->bucle = nullptr;
    }
    cambio_fase.notify_all();
  }
  {
    std::lock_guard b(mutex_montajes);
    m->fase = Fase::Acabada;
    if (actual == m) actual.reset();
  }
  cambio_fase.notify_all();
}

} // namespace

AudioJuego::AudioJuego(std::shared_ptr<Montaje> montaje, std::shared_ptr<CompartidoAudio> compartido)
    : montaje_(std::move(montaje)), compartido_(std::move(compartido)) {}

AudioJuego::~AudioJuego() {
  std::thread hilo;
  {
    std::lock_guard b(mutex_montajes);
    hilo = dejar(*montaje_, *compartido_);
  }
  if (hilo.joinable()) hilo.join();
}

Resultado<std::unique_ptr<AudioJuego>> audio_juego_iniciar(std::uint32_t pid,
                                                           const std::filesystem::path& carpeta_datos) {
  const auto limite = Reloj::now() + kEsperaInicio;
  std::vector<std::uint8_t> reserva;
  reserva.reserve(kLimiteAudio);
  std::unique_lock b(mutex_montajes);
  auto m = actual;
  if (!m || !se_une(m->fase)) {
    m = std::make_shared<Montaje>(carpeta_datos / kRegistro);
    m->hilo = VQ_TRY(hilo_nuevo([m] { hilo_montaje(m); }));
    actual = m;
  }
  // A process of a game already heard (its own, or one of its tree) hears that game whole, as its other
  // captures do; any other is a game of its own.
  auto raiz = pid;
  bool lista = false;
  for (const auto& c : m->capturas)
    if (plataforma::en_arbol_de(pid, c->raiz)) {
      raiz = c->raiz;
      lista = c->lista;
      break;
    }
  auto compartido = std::make_shared<CompartidoAudio>(raiz);
  compartido->pcm = std::move(reserva);
  compartido->lista = lista;
  m->capturas.push_back(compartido);
  despertar(*m);
  cambio_fase.wait_until(b, limite, [&] { return compartido->lista || !se_une(m->fase); });
  if (compartido->lista) return std::make_unique<AudioJuego>(std::move(m), std::move(compartido));
  // The set-up may have ended since it failed, before this thread woke.
  const bool fallida = m->error.has_value();
  Error error = fallida ? *m->error : Error{Clase::Espera, "El audio del juego no respondió"};
  auto hilo = dejar(*m, *compartido);
  b.unlock();
  if (hilo.joinable()) {
    // A failed set-up has reported its end; one still waiting or preparing ends by itself, and what it
    // makes late it undoes, as nobody hears it.
    if (fallida) hilo.join();
    else hilo.detach();
  }
  return std::unexpected(std::move(error));
}

std::vector<std::uint8_t> audio_juego_tomar(AudioJuego& audio) {
  auto& c = *audio.compartido_;
  std::lock_guard b(c.mutex);
  std::size_t n = c.pcm.size() / kBytesCuadroAudio * kBytesCuadroAudio;
  std::vector<std::uint8_t> salida(c.pcm.begin(), c.pcm.begin() + static_cast<std::ptrdiff_t>(n));
  c.pcm.erase(c.pcm.begin(), c.pcm.begin() + static_cast<std::ptrdiff_t>(n));
  return salida;
}

Hecho audio_juego_reparar(const std::filesystem::path& carpeta_datos) {
  // A set-up of ours holding the server repaired it as it began and puts back what it moves.
  std::unique_lock servidor(mutex_servidor, std::try_to_lock);
  if (!servidor.owns_lock()) return {};
  const auto ruta = carpeta_datos / kRegistro;
  Servidor s;
  auto limite = Reloj::now() + 3s;
  if (auto r = s.conectar(limite); !r) {
    // Without a server nothing of ours can still be on it; the record waits for one that answers.
    if (r.error().clase == Clase::Ausente) return {};
    return r;
  }
  return reparar_con(s, ruta, limite);
}

} // namespace vq::medios
