/*
 * Runs a small HTTP server on the loopback address through which games talk to the launcher. A
 * request passes the locality, method and body checks, then goes to the route for achievements or
 * the one for attaching a running game. Both routes ask the page by emitting an event with a fresh
 * id and block on a mailbox until canal_responder delivers the answer, time runs out or the
 * channel stops. Sessions tie a token to a game, while the launcher key guards attaching. The
 * Canal state must be registered before the server starts.
 */
#include "juegos/canal.h"

#include "core/carpetas_juegos.h"
#include "core/archivos.h"
#include "core/cripto.h"
#include "core/texto.h"
#include "juegos/instalados.h"
#include "juegos/vigilancia.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace vq {

// ---- Canal ----------------------------------------------------------------------------------------

Canal::~Canal() { detener(); }

// Empty until establecer has run, which other functions read as "no channel". A copy is returned,
// so the caller needs no lock.
std::optional<std::string> Canal::url_local() const {
  std::lock_guard b(mutex_url_);
  return url_local_;
}

std::string Canal::clave() const {
  std::lock_guard b(mutex_clave_);
  return clave_;
}

// The two locks are taken one after the other and never nested, so they impose no lock order on
// other code.
void Canal::establecer(std::string url, std::string clave) {
  {
    std::lock_guard b(mutex_url_);
    url_local_ = std::move(url);
  }
  std::lock_guard b(mutex_clave_);
  clave_ = std::move(clave);
}

// Holds a single request: a newer one replaces one not yet taken.
void Canal::guardar_pedido(std::string slug) {
  std::lock_guard b(mutex_pedido_);
  pedido_inicio_ = std::move(slug);
}

// Reads and clears in one step under the lock, so a request is handed out once.
std::optional<std::string> Canal::tomar_pedido() {
  std::lock_guard b(mutex_pedido_);
  return std::exchange(pedido_inicio_, std::nullopt);
}

void Canal::agregar_sesion(const std::string& token, const std::string& game_id) {
  std::lock_guard b(mutex_sesiones_);
  sesiones_[token] = game_id;
}

void Canal::quitar_sesion(const std::string& token) {
  std::lock_guard b(mutex_sesiones_);
  sesiones_.erase(token);
}

std::optional<std::string> Canal::juego_de_sesion(const std::string& token) const {
  std::lock_guard b(mutex_sesiones_);
  auto it = sesiones_.find(token);
  if (it == sesiones_.end()) return std::nullopt;
  return it->second;
}

// The mailbox is shared between the waiter and entregar, so it outlives whichever lets go first.
std::shared_ptr<Canal::Buzon> Canal::abrir_espera(const std::string& id) {
  auto buzon = std::make_shared<Buzon>();
  std::lock_guard b(mutex_pendientes_);
  // Once detener has begun, a new wait gets a mailbox already closed and ends at once. It is not
  // added to the map, as detener may have finished waking the waiters there.
  if (deteniendo_) buzon->cerrado = true;
  else respuestas_pendientes_[id] = buzon;
  return buzon;
}

void Canal::cerrar_espera(const std::string& id) {
  std::lock_guard b(mutex_pendientes_);
  respuestas_pendientes_.erase(id);
}

// Taking the mailbox out of the map makes the first answer the only one: a repeated, late or
// unknown id returns false. The map's lock is taken before the mailbox's, the same order as in
// detener; reversing one of them could deadlock.
bool Canal::entregar(const std::string& id, RespuestaCanal respuesta) {
  std::lock_guard b(mutex_pendientes_);
  auto it = respuestas_pendientes_.find(id);
  if (it == respuestas_pendientes_.end()) return false;
  auto buzon = std::move(it->second);
  respuestas_pendientes_.erase(it);
  std::lock_guard bb(buzon->mutex);
  buzon->respuesta = std::move(respuesta);
  buzon->llego.notify_all();
  return true;
}

void Canal::adoptar_servidor(std::unique_ptr<plataforma::ServidorHttp> servidor) {
  std::lock_guard b(mutex_servidor_);
  servidor_ = std::move(servidor);
}

std::size_t Canal::conexiones_activas() const {
  std::lock_guard b(mutex_servidor_);
  return servidor_ ? servidor_->activas() : 0;
}

// May run twice, at the end of the program and from the destructor; the second time there is no
// server left to close. Waiters are woken first, so that handlers blocked in consultar return
// instead of sitting out their full wait while the server closes.
void Canal::detener() {
  {
    std::lock_guard b(mutex_pendientes_);
    deteniendo_ = true;
    for (auto& [id, buzon] : respuestas_pendientes_) {
      std::lock_guard bb(buzon->mutex);
      buzon->cerrado = true;
      buzon->llego.notify_all();
    }
  }
  std::unique_ptr<plataforma::ServidorHttp> servidor;
  {
    std::lock_guard b(mutex_servidor_);
    // Moved out so that cerrar runs without the lock, and a call to conexiones_activas meanwhile
    // sees no server and answers 0 instead of blocking.
    servidor = std::move(servidor_);
  }
  if (servidor) servidor->cerrar();
}

// ---- helpers --------------------------------------------------------------------------------------

Resultado<std::string> token_nuevo() { return hex_minusculas(VQ_TRY(bytes_aleatorios(32))); }

// Gives 64 lowercase hex digits from 32 random bytes. It throws where token_nuevo returns the
// error.
std::string token_hex() {
  auto token = token_nuevo();
  // Without the system's random source no key or token can be made safely; nothing can go on.
  if (!token) throw std::runtime_error("no random bytes available: " + token.error().texto);
  return std::move(*token);
}

namespace {

constexpr std::size_t limite_cuerpo = 16384;

// Accepts a-z, 0-9 and the characters in `extra`; uppercase fails. Empty text passes, so callers
// that need a value test for that themselves.
bool solo(std::string_view texto, std::string_view extra) {
  return std::ranges::all_of(texto, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos;
  });
}

std::string cuerpo_error(std::string_view codigo, std::string_view mensaje) {
  return volcar(Json{{"error", codigo}, {"message", mensaje}});
}

// Statuses outside 200-599 would make a malformed or interim answer; the page's mistake shows as 502.
std::uint16_t estado_enviable(std::uint16_t estado) { return estado >= 200 && estado <= 599 ? estado : 502; }

// JSON answers go out through here, so a status chosen by the page is always put in range first.
void enviar_json(plataforma::PeticionHttp& p, std::uint16_t estado, std::string_view cuerpo) {
  p.responder(estado_enviable(estado), "application/json", cuerpo);
}

void canal_error(plataforma::PeticionHttp& p, std::uint16_t estado, std::string_view codigo, std::string_view mensaje) {
  enviar_json(p, estado, cuerpo_error(codigo, mensaje));
}

const plataforma::Cabecera* primera_cabecera(const plataforma::PeticionHttp& p, std::string_view nombre) {
  for (const auto& c : p.cabeceras())
    if (igual_sin_mayusculas(c.nombre, nombre)) return &c;
  return nullptr;
}

// Only a program on this machine that dialled the loopback address may talk: a page in a browser
// (an Origin header, or a Host naming some other site that resolves to 127.0.0.1) may not.
bool pedido_local(const plataforma::PeticionHttp& p, const std::optional<std::string>& url) {
  if (primera_cabecera(p, "Origin") || !url) return false;
  const auto* host = primera_cabecera(p, "Host");
  if (!host) return false;
  auto puerto = url->substr(url->rfind(':'));
  return igual_sin_mayusculas(host->valor, "127.0.0.1" + puerto) ||
         igual_sin_mayusculas(host->valor, "localhost" + puerto);
}

std::string token_portador(const plataforma::PeticionHttp& p) {
  // The first Authorization field decides alone; the scheme name is taken as written.
  const auto* c = primera_cabecera(p, "Authorization");
  // Any other header yields an empty token, which matches neither the launcher key nor a session,
  // so the routes answer 401.
  if (!c || c->valor.size() < 7 || !c->valor.starts_with("Bearer ")) return "";
  return std::string(recortar_espacios(std::string_view(c->valor).substr(7)));
}

// A body that is not valid JSON becomes null. The member readers below treat that as an absent
// field, so the route answers with its own 400.
Json valor_cuerpo(const std::string& bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return nullptr; // one JSON value, nothing before it
  Json v = leer_json(bytes);
  return v.is_discarded() ? Json(nullptr) : v;
}

std::string miembro_texto(const Json& cuerpo, const char* clave) {
  if (!cuerpo.is_object()) return "";
  auto it = cuerpo.find(clave);
  return it != cuerpo.end() && it->is_string() ? it->get<std::string>() : "";
}

// Accepts whole numbers from 0 to 4294967295, whether the JSON value holds them as signed or
// unsigned. Strings, fractions, negative and larger numbers give nothing, so the cast below cannot
// wrap.
std::optional<std::uint32_t> miembro_pid(const Json& cuerpo) {
  if (!cuerpo.is_object()) return std::nullopt;
  auto it = cuerpo.find("pid");
  if (it == cuerpo.end()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFull)
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0 &&
      it->get<std::int64_t>() <= 0xFFFFFFFFll)
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return std::nullopt;
}

bool misma_clave(std::string_view dada, std::string_view clave) {
  // The key is empty until establecer runs, and an empty token must not match it.
  if (clave.empty() || dada.size() != clave.size()) return false;
  unsigned char diferencia = 0;
  // Gathers the differences of all bytes instead of stopping at the first, so the time taken does
  // not show how much of the key was right.
  for (std::size_t i = 0; i < clave.size(); ++i) diferencia |= static_cast<unsigned char>(dada[i] ^ clave[i]);
  return diferencia == 0;
}

// Tells the page and waits for its answer through `canal_responder`.
std::optional<RespuestaCanal> consultar(Aplicacion& app, Canal& canal, const std::string& id, std::string_view evento,
                                        const Json& carga, std::chrono::milliseconds espera) {
  // Opened before the event goes out; otherwise a quick answer would find no mailbox and be
  // dropped.
  auto buzon = canal.abrir_espera(id);
  app.emitir(evento, carga);
  std::optional<RespuestaCanal> respuesta;
  {
    std::unique_lock b(buzon->mutex);
    // The condition is also tested before sleeping, so an answer that arrived between the event
    // and this line is not missed. A timeout or a closed mailbox leaves `respuesta` empty, which
    // the routes turn into a 503.
    buzon->llego.wait_for(b, espera, [&] { return buzon->respuesta.has_value() || buzon->cerrado; });
    respuesta = buzon->respuesta;
  }
  // After a timeout this removes the entry, so that a late answer is dropped. After a delivered
  // one there is nothing left to erase.
  canal.cerrar_espera(id);
  return respuesta;
}

void sin_respuesta(plataforma::PeticionHttp& p) { canal_error(p, 503, "sin_respuesta", "El launcher no respondió"); }

// The game is taken from the session token, never from the body, so a game can report achievements
// only for the session it holds.
void ruta_logro(Aplicacion& app, Canal& canal, plataforma::PeticionHttp& p, const Json& cuerpo,
                const std::string& token) {
  auto game_id = canal.juego_de_sesion(token);
  if (!game_id) return canal_error(p, 401, "no_autorizado", "Token de partida inválido");
  auto codigo = miembro_texto(cuerpo, "codigo");
  if (codigo.empty() || codigo.size() > 64 || !codigo_valido(codigo))
    return canal_error(p, 400, "codigo_invalido", "Código de logro inválido");
  auto id = token_hex();
  auto r = consultar(app, canal, id, "canal-logro", Json{{"id", id}, {"gameId", *game_id}, {"codigo", codigo}},
                     canal.espera_logro);
  if (!r) return sin_respuesta(p);
  enviar_json(p, r->estado, r->cuerpo);
}

// Attaches a game started outside the launcher. The checks run from the key, through the form of
// the request and the installed list, to the process itself, so the page is asked only about a
// running executable that lies in that game's folder. Nothing is recorded until the page answers
// 200.
void ruta_adjuntar(Aplicacion& app, Canal& canal, plataforma::PeticionHttp& p, const Json& cuerpo,
                   const std::string& token) {
  if (!misma_clave(token, canal.clave())) return canal_error(p, 401, "no_autorizado", "Clave del launcher inválida");
  auto slug = miembro_texto(cuerpo, "slug");
  auto pid = miembro_pid(cuerpo);
  if (!pid) return canal_error(p, 400, "formato", "Falta el PID");
  if (!slug_valido(slug)) return canal_error(p, 400, "formato", "Juego inválido");

  // An unreadable list counts as empty, and the request ends as "no_instalado".
  auto instalados = leer_instalados(app).value_or(std::vector<InstalledGame>{});
  auto juego = std::ranges::find(instalados, slug, &InstalledGame::gameId);
  if (juego == instalados.end())
    return canal_error(p, 404, "no_instalado", "Ese juego no está instalado con el launcher");
  // The process is held from here on, so its id cannot pass to another process while we decide.
  auto proceso = canal.procesos().abrir(*pid);
  auto exe = proceso ? proceso->ejecutable() : std::nullopt;
  if (!exe) return canal_error(p, 403, "exe_no_coincide", "No se encontró el proceso del juego");
  if (!exe_en_carpeta(*exe, juego->installDir))
    return canal_error(p, 403, "exe_no_coincide", "El proceso no es el juego instalado");
  auto& running = *app.estado<Running>();
  // Spares the page a pointless question. It reserves nothing, which is why the insertion after
  // the answer checks again.
  if (running.contiene(slug)) return canal_error(p, 409, "ya_abierto", "El juego ya está abierto desde el launcher");

  auto local_url = canal.url_local().value_or("");
  // The page receives this token with the event, but it opens nothing until agregar_sesion runs
  // below.
  auto token_sesion = token_hex();
  auto id = token_hex();
  auto r =
      consultar(app, canal, id, "canal-adjuntar",
                Json{{"id", id}, {"slug", slug}, {"pid", *pid}, {"localUrl", local_url}, {"localToken", token_sesion}},
                canal.espera_adjuntar);
  if (!r) return sin_respuesta(p);
  if (r->estado == 200) {
    // A launch of the same game while the page decided wins: one game, one watcher.
    if (!running.insertar(slug)) return canal_error(p, 409, "ya_abierto", "El juego ya está abierto desde el launcher");
    auto& carpetas = *app.estado<CarpetasJuegos>();
    // Session and folder are recorded before the watcher starts, because its callback removes the
    // session: if the game ended at once, a session added afterwards would stay behind.
    canal.agregar_sesion(token_sesion, slug);
    carpetas.insertar(slug, juego->installDir);
    vigilar_pid(JuegoVigilado{&app,
                              &running,
                              &carpetas,
                              slug,
                              [&canal, token_sesion] { canal_quitar_sesion(canal, token_sesion); },
                              {}},
                std::move(proceso));
  }
  enviar_json(p, r->estado, r->cuerpo);
}

Hecho escribir_launcher_json(const Aplicacion& app, const std::string& clave, const std::string& url) {
  const auto& carpeta = app.rutas().datos_locales;
  if (carpeta.empty()) return fallo("unknown path");
  std::error_code ec;
  // create_directories returns true only when it made the folder, so the mode of an existing one
  // is left as it is. A failure returns false as well and is caught by the check on `ec`.
  if (std::filesystem::create_directories(carpeta, ec)) ::chmod(carpeta.c_str(), 0700);
  if (ec) return fallo(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  auto texto = texto_launcher_json(clave, plataforma::ejecutable_propio().string(), plataforma::id_propio(), url,
                                   app.configuracion().version);
  // It holds the launcher key: readable by this user only.
  return escribir_atomico(carpeta / "launcher.json", texto, 0600);
}

} // namespace

// ---- the server and sessions ----------------------------------------------------------------------

std::string texto_launcher_json(const std::string& clave, const std::string& exe, std::uint32_t pid,
                                const std::string& url, const std::string& version) {
  // Listed sorted, the order this file has always been written in.
  return volcar(Json{{"clave", clave}, {"exe", exe}, {"pid", pid}, {"url", url}, {"v", 1}, {"version", version}}, 2);
}

// Opens the server, makes the key, publishes both in launcher.json and starts answering. Failures
// are printed and not returned, so the launcher goes on without a channel. If launcher.json cannot
// be written the server still starts.
void canal_iniciar(Aplicacion& app) {
  auto* canal = app.estado<Canal>();
  if (!canal) return;
  plataforma::LimitesServidor limites;
  limites.cuerpo_ocupado = cuerpo_error("sin_respuesta", "El launcher no respondió");
  limites.cuerpo_malformada = cuerpo_error("formato", "Cuerpo inválido");
  // Port 0 lets the system pick a free port, so the URL can be built only after opening.
  auto servidor = plataforma::abrir_servidor_http("127.0.0.1", 0, std::move(limites));
  if (!servidor) {
    fmt::print(stderr, "Canal local: no se pudo abrir ({})\n", servidor.error().texto);
    return;
  }
  auto url = fmt::format("http://127.0.0.1:{}", (*servidor)->puerto());
  std::string clave;
  // token_hex throws without random bytes; caught here, that costs the channel and not the whole
  // start.
  try {
    clave = token_hex();
  } catch (const std::exception& e) {
    fmt::print(stderr, "Canal local: no se pudo abrir ({})\n", e.what());
    return;
  }
  // Must come before servir, since pedido_local refuses every request while there is no URL.
  canal->establecer(url, clave);
  if (auto escrito = escribir_launcher_json(app, clave, url); !escrito)
    fmt::print(stderr, "Canal local: no se pudo escribir launcher.json ({})\n", escrito.error().texto);
  if (auto servido = (*servidor)->servir([&app](plataforma::PeticionHttp& p) { canal_atender(app, p); }); !servido)
    fmt::print(stderr, "Canal local: no se pudo abrir ({})\n", servido.error().texto);
  canal->adoptar_servidor(std::move(*servidor));
  app.al_terminar([canal] { canal->detener(); });
}

// An empty optional is a success: there is no channel, and the game can run without one. An error
// means that no random token could be made.
Resultado<std::optional<SesionCanal>> canal_registrar_sesion(Canal& canal, const std::string& game_id) {
  auto url = canal.url_local();
  if (!url) return std::nullopt;
  auto token = VQ_TRY(token_nuevo());
  canal.agregar_sesion(token, game_id);
  return SesionCanal{*url, token};
}

void canal_quitar_sesion(Canal& canal, const std::string& token) { canal.quitar_sesion(token); }

// The sender is checked before anything else, so a foreign page gets a 403 without its body being
// read. The body is read before the path is looked at, so an unreadable body on an unknown path
// gives 400, not 404.
void canal_atender(Aplicacion& app, plataforma::PeticionHttp& p) {
  auto& canal = *app.estado<Canal>();
  if (!pedido_local(p, canal.url_local()))
    return canal_error(p, 403, "origen_no_permitido", "Solo se aceptan pedidos locales");
  if (p.metodo() != "POST") return canal_error(p, 405, "metodo", "Solo POST");
  auto bytes = p.leer_cuerpo(limite_cuerpo);
  if (!bytes) return canal_error(p, 400, "formato", "Cuerpo inválido");
  Json cuerpo = valor_cuerpo(*bytes);
  auto token = token_portador(p);
  if (p.destino() == "/v1/logro") return ruta_logro(app, canal, p, cuerpo, token);
  if (p.destino() == "/v1/adjuntar") return ruta_adjuntar(app, canal, p, cuerpo, token);
  canal_error(p, 404, "no_encontrado", "Ruta desconocida");
}

// Empty text passes; ruta_logro checks for that and for the length.
bool codigo_valido(std::string_view codigo) { return solo(codigo, "_-"); }

// Both paths are resolved through links first, and both must exist, or the answer is false. For
// /juegos/a and /juegos/a/bin/x the components of the folder run out first, so the file is inside.
// The folder itself counts as inside too.
bool exe_en_carpeta(const std::filesystem::path& exe, const std::filesystem::path& carpeta) {
  std::error_code e1, e2;
  auto archivo = std::filesystem::canonical(exe, e1);
  auto dentro = std::filesystem::canonical(carpeta, e2);
  if (e1 || e2) return false;
  // Component by component, so /juegos/ab is not inside /juegos/a; names are compared as they are.
  auto [fin_dentro, fin_archivo] = std::ranges::mismatch(dentro, archivo);
  return fin_dentro == dentro.end();
}

// ---- play requests --------------------------------------------------------------------------------

bool slug_valido(std::string_view texto) { return !texto.empty() && texto.size() <= 64 && solo(texto, "-"); }

// Looks at the argument after the first "--jugar". A flag in last place, or a value that is not a
// valid slug, gives nothing.
std::optional<std::string> arg_jugar(const std::vector<std::string>& args) {
  auto it = std::ranges::find(args, std::string_view("--jugar"));
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  auto slug = recortar_espacios(*std::next(it));
  if (!slug_valido(slug)) return std::nullopt;
  return std::string(slug);
}

void guardar_pedido(Aplicacion& app, const std::string& slug) {
  if (auto* canal = app.estado<Canal>()) canal->guardar_pedido(slug);
}

// The window is brought up even when the arguments hold no game to play.
void pedido_de_segunda_instancia(Aplicacion& app, const std::vector<std::string>& args) {
  app.anfitrion().mostrar_ventana_principal();
  if (auto slug = arg_jugar(args)) {
    // The page may not listen yet (a launcher still starting, a restart's successor): it takes it when it does.
    guardar_pedido(app, *slug);
    app.emitir("jugar-pedido", Json(*slug));
  }
}

// Must run before canal_iniciar, which returns silently when this state is absent, and before
// canal_atender, which uses it without a check.
void iniciar_canal(Aplicacion& app) { app.estados().registrar<Canal>(); }

// canal_responder is the page's end of consultar: its `id` must be the one sent in the event, as
// entregar finds the waiting handler by it.
void registrar_canal(TablaComandos& tabla) {
  tabla.agregar(comando("canal_responder", Modo::Ui, claves("id", "estado", "cuerpo"),
                        [](Canal& canal, const std::string& id, std::uint16_t estado, const std::string& cuerpo) {
                          canal.entregar(id, RespuestaCanal{estado, cuerpo}); // late, repeated or unknown: dropped
                        }));
  tabla.agregar(comando("pedido_jugar", Modo::Ui, [](Canal& canal) {
    // Taking the request clears it, so a page that reloads does not start the same game again.
    // Null means that none is waiting.
    auto slug = canal.tomar_pedido();
    return slug ? Json(*slug) : Json(nullptr);
  }));
}

} // namespace vq
