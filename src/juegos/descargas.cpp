#include "juegos/descargas.h"

#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "core/sha256.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string texto_resultado(DownloadOutcome r) {
  switch (r) {
  case DownloadOutcome::Completed: return "completed";
  case DownloadOutcome::Paused: return "paused";
  case DownloadOutcome::Cancelled: return "cancelled";
  }
  return "completed";
}

std::shared_ptr<DownloadControl> Downloads::registrar(const std::string& id) {
  auto control = std::make_shared<DownloadControl>();
  std::lock_guard b(mutex_);
  registro_[id] = control;
  return control;
}

void Downloads::quitar(const std::string& id) {
  std::lock_guard b(mutex_);
  registro_.erase(id);
}

std::shared_ptr<DownloadControl> Downloads::buscar(const std::string& id) {
  std::lock_guard b(mutex_);
  auto it = registro_.find(id);
  return it == registro_.end() ? nullptr : it->second;
}

AlLlegar registrar_al_llegar() {
  return [](Llamada& llamada, Aplicacion& app) {
    auto* descargas = app.estado<Downloads>();
    auto* args = std::get_if<Json>(&llamada.carga);
    if (!descargas || !args || !args->is_object()) return;
    auto id = args->find("id");
    if (id == args->end() || !id->is_string()) return;
    llamada.reserva = std::make_shared<RegistroDescarga>(*descargas, id->get<std::string>());
  };
}

std::shared_ptr<RegistroDescarga> registro_de(const Llamada& llamada, Downloads& descargas, const std::string& id) {
  if (auto r = std::static_pointer_cast<RegistroDescarga>(llamada.reserva); r && r->id() == id) return r;
  return std::make_shared<RegistroDescarga>(descargas, id);
}

void EventProgressSink::report(const DownloadProgress& p) {
  app_.emitir("download-progress", Json{{"id", p.id},
                                        {"downloaded", p.downloaded},
                                        {"total", p.total},
                                        {"speed", p.speed},
                                        {"state", p.state}});
}

namespace {

// Sleeps in short steps so that a pause or cancel is never held back for long.
bool dormir_hasta(Reloj::time_point fin, const DownloadControl& control) {
  for (;;) {
    if (control.leer() != 0) return false;
    auto ahora = Reloj::now();
    if (ahora >= fin) return true;
    std::this_thread::sleep_for(std::min<Reloj::duration>(fin - ahora, 100ms));
  }
}

} // namespace

bool Limitador::pasar(std::uint64_t bytes, const DownloadControl& control) {
  Reloj::time_point fin;
  {
    std::lock_guard b(mutex_);
    auto ahora = Reloj::now();
    auto turno =
        std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(static_cast<double>(bytes) / bps_));
    // A transfer that keeps up keeps its schedule, so waking late from a sleep costs nothing; after a
    // real pause the schedule starts again from now, so idle time is never spent as a burst.
    if (ahora - siguiente_ > 50ms) siguiente_ = ahora;
    siguiente_ += turno;
    fin = siguiente_;
  }
  return dormir_hasta(fin, control);
}

fs::path part_path(const fs::path& dest) {
  auto p = dest;
  p += ".part";
  return p;
}

namespace {

// True when the wait was cut short by a pause or cancel request.
bool wait_backoff(const DownloadControl& control, std::uint32_t intento, const Esperar& esperar) {
  auto resta = std::chrono::milliseconds(500) * (1u << std::min<std::uint32_t>(intento, 5));
  while (resta > 0ms) {
    if (control.leer() != 0) return true;
    auto paso = std::min<std::chrono::milliseconds>(resta, 100ms);
    if (esperar) esperar(paso);
    else std::this_thread::sleep_for(paso);
    resta -= paso;
  }
  return control.leer() != 0;
}

DownloadOutcome finish_stopped(const DownloadControl& control, const fs::path& parte) {
  if (control.leer() == kCancelar) {
    std::error_code ec;
    fs::remove(parte, ec);
    return DownloadOutcome::Cancelled;
  }
  return DownloadOutcome::Paused;
}

std::uint64_t largo_de(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// "bytes S-E/N" or "bytes */N"; N may be "*".
struct RangoContenido {
  std::optional<std::uint64_t> inicio, fin, total;
};
std::optional<RangoContenido> leer_rango(std::string_view v) {
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  auto barra = v.find('/');
  if (barra == std::string_view::npos) return std::nullopt;
  auto numero = [](std::string_view s) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return n;
  };
  RangoContenido r;
  auto izquierda = v.substr(0, barra), derecha = v.substr(barra + 1);
  if (derecha != "*") {
    r.total = numero(derecha);
    if (!r.total) return std::nullopt;
  }
  if (izquierda != "*") {
    auto guion = izquierda.find('-');
    if (guion == std::string_view::npos) return std::nullopt;
    r.inicio = numero(izquierda.substr(0, guion));
    r.fin = numero(izquierda.substr(guion + 1));
    if (!r.inicio || !r.fin || *r.fin < *r.inicio) return std::nullopt;
  }
  return r;
}

Error error_http(long estado) {
  return {Clase::Http, "El servidor respondió " + std::to_string(estado) + " " + std::string(frase_estado(estado)),
          static_cast<int>(estado)};
}

// What one answer led to, decided from its status and headers.
enum class Decision {
  Ninguna,    // no answer arrived
  Escribir,   // body goes to the partial file
  Completo,   // the partial file already holds the whole file
  Reintentar, // 429 or 5xx: back off and ask again
  Reempezar,  // the answer does not fit the partial file: start over from zero
  Fallar,     // a refusal or a file error: the download ends
};

// One request's answer, written into the partial file as it arrives.
class RespuestaDescarga : public ReceptorHttp {
public:
  RespuestaDescarga(const fs::path& parte, std::uint64_t inicio, std::uint64_t& total, std::uint64_t& recibidos,
                    std::uint32_t& intento, const std::string& id, const OpcionesDescarga& op, DownloadControl& control,
                    ProgressSink& sink)
      : parte_(parte), inicio_(inicio), descargado_(inicio), total_(total), recibidos_(recibidos), intento_(intento),
        id_(id), op_(op), control_(control), sink_(sink) {}

  Decision decision = Decision::Ninguna;
  Error fallo;
  bool detenida_por_control = false;

  std::uint64_t descargado() const { return descargado_; }

  bool al_responder(const CabeceraHttp& c) override {
    long e = c.estado;
    if (e == 206) return abrir_parcial(c);
    if (e == 416) return rango_agotado(c);
    if (e >= 200 && e <= 299) return abrir_nuevo(c);
    if (e == 429 || (e >= 500 && e <= 599)) {
      decision = Decision::Reintentar;
      fallo = error_http(e);
      return false;
    }
    return fallar(error_http(e));
  }

  bool al_recibir(std::string_view trozo) override {
    if (op_.tamano && descargado_ + trozo.size() > *op_.tamano)
      return fallar({Clase::Integridad, "El servidor envió más datos de los que tiene el archivo"}, true);
    if (auto escrito = escribir_todo(fd_.get(), trozo); !escrito)
      return fallar({Clase::General, "Error al escribir: " + escrito.error().texto});
    descargado_ += trozo.size();
    recibidos_ += trozo.size();
    if (op_.seguidor) op_.seguidor->escrito(descargado_);
    ventana_bytes_ += trozo.size();
    intento_ = 0;
    if (!seguir()) return false;
    auto ahora = Reloj::now();
    if (ahora - ventana_ >= 500ms) {
      velocidad_ = static_cast<double>(ventana_bytes_) / std::chrono::duration<double>(ahora - ventana_).count();
      ventana_ = ahora;
      ventana_bytes_ = 0;
    }
    if (ahora - ultimo_informe_ >= 150ms) {
      ultimo_informe_ = ahora;
      sink_.report({id_, descargado_, total_, velocidad_, "downloading", recibidos_});
    }
    if (op_.limite && !op_.limite->pasar(trozo.size(), control_)) return seguir();
    return true;
  }

  bool seguir() override {
    if (control_.leer() == 0) return true;
    detenida_por_control = true;
    return false;
  }

private:
  bool abrir_parcial(const CabeceraHttp& c) {
    // Bytes of another range appended to the partial file would corrupt it without a trace.
    auto r = c.rango ? leer_rango(*c.rango) : std::nullopt;
    bool encaja = inicio_ > 0 && r && r->inicio == inicio_ && (!c.largo || *r->fin - *r->inicio + 1 == *c.largo) &&
                  (!r->total || *r->total == *r->fin + 1);
    if (!encaja || (op_.tamano && r->total && *r->total != *op_.tamano)) return reempezar();
    total_ = r->total.value_or(inicio_ + c.largo.value_or(0));
    return abrir(O_WRONLY | O_APPEND);
  }

  bool rango_agotado(const CabeceraHttp& c) {
    if (inicio_ == 0) return fallar(error_http(416));
    // Complete only when the server's size confirms it; a partial file longer than the resource, or
    // left from an older version of it, must not become the file.
    auto r = c.rango ? leer_rango(*c.rango) : std::nullopt;
    bool completo = r && r->total ? *r->total == inicio_ && (!op_.tamano || *op_.tamano == inicio_)
                                  : (op_.tamano ? *op_.tamano == inicio_ : !op_.sha256.empty());
    if (!completo) return reempezar();
    total_ = inicio_;
    decision = Decision::Completo;
    return false;
  }

  bool abrir_nuevo(const CabeceraHttp& c) {
    descargado_ = 0;
    total_ = c.largo.value_or(0);
    if (op_.tamano && c.largo && *c.largo > *op_.tamano)
      return fallar({Clase::Integridad, "El servidor envió más datos de los que tiene el archivo"}, true);
    return abrir(O_WRONLY | O_CREAT | O_TRUNC);
  }

  bool abrir(int banderas) {
    fd_ = Descriptor(::open(parte_.c_str(), banderas | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd_.valido()) return fallar(error_so(errno));
    if (op_.seguidor) op_.seguidor->abierto(parte_, descargado_);
    decision = Decision::Escribir;
    auto ahora = Reloj::now();
    ultimo_informe_ = ahora - 150ms;
    ventana_ = ahora;
    return true;
  }

  bool reempezar() {
    decision = Decision::Reempezar;
    return false;
  }

  bool fallar(Error f, bool descartar_parte = false) {
    decision = Decision::Fallar;
    fallo = std::move(f);
    if (descartar_parte) {
      std::error_code ec;
      fs::remove(parte_, ec);
    }
    return false;
  }

  const fs::path& parte_;
  std::uint64_t inicio_;
  std::uint64_t descargado_;
  std::uint64_t& total_;
  std::uint64_t& recibidos_;
  std::uint32_t& intento_;
  const std::string& id_;
  const OpcionesDescarga& op_;
  DownloadControl& control_;
  ProgressSink& sink_;
  Descriptor fd_;
  Reloj::time_point ultimo_informe_{}, ventana_{};
  std::uint64_t ventana_bytes_ = 0;
  double velocidad_ = 0;
};

// A chunk smaller than a tenth of a second of the limit keeps a limited transfer smooth.
std::size_t bufer_para(const OpcionesDescarga& op) {
  if (!op.limite) return 256 * 1024;
  return std::clamp<std::uint64_t>(op.limite->bytes_por_segundo() / 16, 1024, 256 * 1024);
}

} // namespace

Resultado<DownloadOutcome> download_resumable(ClienteHttp& cliente, const std::string& id, const std::string& url,
                                              const fs::path& dest, const OpcionesDescarga& op,
                                              DownloadControl& control, ProgressSink& sink, const Esperar& esperar) {
  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fallo("No se pudo crear la carpeta: " + texto_error_so(ec.value()));
  }
  const fs::path parte = part_path(dest);
  std::uint32_t intento = 0;
  std::uint64_t total = 0, recibidos = 0;
  // The limiter sleeps inside the transfer, so slow limits must not trip the stall time-out.
  bool cortar = !op.limite || op.limite->bytes_por_segundo() >= 64;
  bool completo = false, detenida = false;
  while (!completo) {
    std::uint64_t inicio = largo_de(parte);
    RespuestaDescarga r(parte, inicio, total, recibidos, intento, id, op, control, sink);
    auto resultado = cliente.obtener({url, inicio, bufer_para(op), cortar}, r);
    if (r.detenida_por_control) return finish_stopped(control, parte);

    // Counts one more failure in a row; none once the call may go on with a new request.
    auto reintentar = [&](Error agotado, bool informar, bool con_espera) -> std::optional<Error> {
      if (++intento > 5) return agotado;
      if (informar)
        sink.report({id, r.decision == Decision::Escribir ? r.descargado() : inicio, total, 0, "retrying", recibidos});
      if (con_espera && wait_backoff(control, intento, esperar)) detenida = true;
      return std::nullopt;
    };
    std::optional<Error> agotado;
    switch (resultado.fin == FinHttp::SinRespuesta ? Decision::Ninguna : r.decision) {
    case Decision::Ninguna:
      agotado = reintentar({Clase::General, "Error de red: " + resultado.error}, true, true);
      break;
    case Decision::Fallar: return std::unexpected(r.fallo);
    // A refusing server backs off for up to half a minute: the page shows that wait as retrying.
    case Decision::Reintentar: agotado = reintentar(r.fallo, true, true); break;
    case Decision::Reempezar: {
      std::error_code ec;
      fs::remove(parte, ec);
      agotado =
          reintentar({Clase::General, "El servidor respondió con un rango que no corresponde al archivo"}, false, true);
      break;
    }
    case Decision::Completo: completo = true; break;
    case Decision::Escribir:
      if (resultado.fin == FinHttp::Rota) {
        agotado = reintentar({Clase::General, "Se perdió la conexión demasiadas veces"}, true, true);
        break;
      }
      if (total == 0) total = r.descargado();
      if (r.descargado() < total) agotado = reintentar({Clase::General, "La descarga quedó incompleta"}, false, false);
      else completo = true;
      break;
    }
    if (agotado) return std::unexpected(std::move(*agotado));
    if (detenida) return finish_stopped(control, parte);
  }

  sink.report({id, total, total, 0, "verifying", recibidos});
  if (!op.sha256.empty()) {
    auto calculado = VQ_TRY(sha256_archivo_hex(parte));
    if (!mismo_sha256(calculado, op.sha256)) {
      std::error_code ec;
      fs::remove(parte, ec);
      return fallo(Clase::Integridad, "El archivo descargado está dañado (SHA-256 no coincide)");
    }
  }
  // The folder is not synced: a download cut short by a crash resumes from its partial file.
  VQ_TRY(reemplazar(parte, dest, Sincronizar::no));
  return DownloadOutcome::Completed;
}

void iniciar_descargas(Aplicacion& app) { app.estados().registrar<Downloads>(); }

void registrar_descargas(TablaComandos& t) {
  // A transfer holds its thread for as long as it runs: it waits on the blocking pool, where it cannot
  // hold up the short tasks of other commands.
  auto descargar = ocupando(
      comando("download_file", Modo::TareaBloqueante, claves("id", "url", "dest", "sha256", "limitBps"),
              [](const Llamada& llamada, const std::string& id, const std::string& url, const std::string& dest,
                 std::optional<std::string> sha256, std::optional<std::uint64_t> limit_bps, Aplicacion& app,
                 Downloads& descargas) -> Resultado<std::string> {
                auto registro = registro_de(llamada, descargas, id);
                std::optional<Limitador> limite;
                if (limit_bps.value_or(0) > 0) limite.emplace(*limit_bps);
                EventProgressSink sink(app);
                OpcionesDescarga op{sha256.value_or(""), limite ? &*limite : nullptr, std::nullopt, nullptr};
                auto r = download_resumable(descargas.cliente, id, url, dest, op, registro->control(), sink);
                registro->terminar();
                return texto_resultado(VQ_TRY(std::move(r)));
              }));
  descargar.al_llegar = registrar_al_llegar();
  t.agregar(std::move(descargar));
  // Pause and cancel act at once, on the thread the call arrives on, whatever work fills the pools.
  t.agregar(comando("pause_download", Modo::Ui, claves("id"), [](const std::string& id, Downloads& descargas) {
    if (auto c = descargas.buscar(id)) c->valor.store(kPausa);
  }));
  t.agregar(comando("cancel_download", Modo::Ui, claves("id", "dest"),
                    [](const std::string& id, const std::string& dest, Downloads& descargas) {
                      if (auto c = descargas.buscar(id)) {
                        c->valor.store(kCancelar);
                        return;
                      }
                      std::error_code ec;
                      fs::remove(part_path(dest), ec);
                    }));
}

} // namespace vq
