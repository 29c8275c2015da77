#pragma once
// The local channel: a loopback HTTP server through which running games report achievements and
// games started elsewhere ask to be attached, its discovery file, and the play requests of the
// command line.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "platform/procesos.h"
#include "platform/servidor_http.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vq {

// The page's answer to one waiting request.
struct RespuestaCanal {
  std::uint16_t estado = 0;
  std::string cuerpo;
};

// What a launched game is handed to reach the channel.
struct SesionCanal {
  std::string url;
  std::string token;
};

class Canal {
public:
  // A request waiting for the page: carries at most one answer.
  struct Buzon {
    std::mutex mutex;
    std::condition_variable llego;
    std::optional<RespuestaCanal> respuesta;
    bool cerrado = false;
  };

  explicit Canal(plataforma::Procesos& procesos = plataforma::procesos_del_sistema()) : procesos_(&procesos) {}
  ~Canal();
  Canal(const Canal&) = delete;
  Canal& operator=(const Canal&) = delete;

  std::optional<std::string> url_local() const;
  std::string clave() const;
  // Stores the URL, then the key, each under its own lock.
  void establecer(std::string url, std::string clave);

  void guardar_pedido(std::string slug);
  std::optional<std::string> tomar_pedido();

  void agregar_sesion(const std::string& token, const std::string& game_id);
  void quitar_sesion(const std::string& token);
  std::optional<std::string> juego_de_sesion(const std::string& token) const;

  std::shared_ptr<Buzon> abrir_espera(const std::string& id);
  void cerrar_espera(const std::string& id);
  // False when nobody waits under that id (late, repeated or never issued).
  bool entregar(const std::string& id, RespuestaCanal respuesta);

  void adoptar_servidor(std::unique_ptr<plataforma::ServidorHttp> servidor);
  // Requests whose threads have not ended yet (none without a server).
  std::size_t conexiones_activas() const;
  // Ends every wait and the server, and waits for the request threads. For the launcher's end.
  void detener();

  plataforma::Procesos& procesos() const { return *procesos_; }

  // How long a request waits for the page; only tests shorten them.
  std::chrono::milliseconds espera_logro{5000};
  std::chrono::milliseconds espera_adjuntar{8000};

private:
  plataforma::Procesos* procesos_;
  mutable std::mutex mutex_url_;
  std::optional<std::string> url_local_;
  mutable std::mutex mutex_clave_;
  std::string clave_;
  std::mutex mutex_pedido_;
  std::optional<std::string> pedido_inicio_;
  mutable std::mutex mutex_sesiones_;
  std::map<std::string, std::string> sesiones_;
  std::mutex mutex_pendientes_;
  std::map<std::string, std::shared_ptr<Buzon>> respuestas_pendientes_;
  bool deteniendo_ = false; // under mutex_pendientes_
  mutable std::mutex mutex_servidor_;
  std::unique_ptr<plataforma::ServidorHttp> servidor_;
};

// 32 random bytes as 64 lower-case hexadecimal characters; an error when the system has no random bytes.
Resultado<std::string> token_nuevo();
// The same where nothing can go on without one: throws.
std::string token_hex();

// Starts the channel at start-up: server on 127.0.0.1 with a port the system picks, the launcher key,
// the discovery file. Failures only warn on stderr; the launcher runs on without them.
void canal_iniciar(Aplicacion& app);

// A new session for a launched game while the channel runs; none when it does not.
Resultado<std::optional<SesionCanal>> canal_registrar_sesion(Canal& canal, const std::string& game_id);
void canal_quitar_sesion(Canal& canal, const std::string& token);

// Answers one request exactly once.
void canal_atender(Aplicacion& app, plataforma::PeticionHttp& peticion);

// The discovery file's text: sorted keys, two-space indent, no line break after the last "}".
std::string texto_launcher_json(const std::string& clave, const std::string& exe, std::uint32_t pid,
                                const std::string& url, const std::string& version);

bool codigo_valido(std::string_view codigo);
// True when the executable lies inside the folder; both are resolved, letter case matters.
bool exe_en_carpeta(const std::filesystem::path& exe, const std::filesystem::path& carpeta);

// Play requests.
bool slug_valido(std::string_view texto);
// The slug after the first "--jugar" (program path first), trimmed; none when it is no slug.
std::optional<std::string> arg_jugar(const std::vector<std::string>& args);
void guardar_pedido(Aplicacion& app, const std::string& slug);
// What a second start of the launcher hands over: shows the main window and, for a play request, keeps
// it in place of any earlier one until the page takes it (`pedido_jugar`), telling it with `jugar-pedido`.
void pedido_de_segunda_instancia(Aplicacion& app, const std::vector<std::string>& args);

void iniciar_canal(Aplicacion& app);
void registrar_canal(TablaComandos& tabla);

} // namespace vq
