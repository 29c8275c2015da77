/*
 * Starts a game and keeps it tracked until it ends. The command goes to launch_game, which checks
 * the path and arguments, claims the game's id in Running, registers a channel session, builds the
 * environment and starts the program. A detached thread then waits for the exit and hands it to
 * fin_de_juego. A step that fails after the claim releases the id, so the game can be launched
 * again. Running is created by iniciar_lanzamiento, which must come before the first launch.
 */
#include "juegos/lanzamiento.h"

#include "core/hilos.h"
#include "juegos/carpetas.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

extern char** environ;

namespace vq {

namespace {

constexpr std::size_t maximo_argumentos = 32;
// Counted in code points, not bytes: 200 letters "ñ" take 400 bytes of UTF-8 and still pass.
constexpr std::int32_t maximo_caracteres = 200;

bool caracter_permitido(UChar32 c) {
  // U8_NEXT yields a negative value for ill-formed UTF-8, so broken bytes are refused here.
  if (c < 0) return false;
  // The range test comes before the cast: U+2020, a dagger, cut to one byte would be 0x20 and pass
  // as a space. NUL is not in the set, because the view stops at the literal's terminator.
  if (c < 0x80 && std::string_view(" _-=.,:/\\+@#").find(static_cast<char>(c)) != std::string_view::npos) return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto tipo = u_charType(c);
  return tipo == U_DECIMAL_DIGIT_NUMBER || tipo == U_LETTER_NUMBER || tipo == U_OTHER_NUMBER;
}

Hecho validar_argumento(const std::string& arg) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(arg.data());
  auto largo = static_cast<std::int32_t>(arg.size());
  std::int32_t caracteres = 0;
  for (std::int32_t i = 0; i < largo; ++caracteres) {
    UChar32 c;
    U8_NEXT(s, i, largo, c);
  }
  if (caracteres == 0 || caracteres > maximo_caracteres)
    return fallo("Argumento de lanzamiento vacío o demasiado largo.");
  for (std::int32_t i = 0; i < largo;) {
    std::int32_t inicio = i;
    UChar32 c;
    U8_NEXT(s, i, largo, c);
    if (!caracter_permitido(c))
      return fallo("Argumento de lanzamiento con un carácter no permitido: " + arg.substr(inicio, i - inicio));
  }
  return {};
}

// A name the page may set: it must reach the game as that very variable.
bool variable_de_pagina(const std::string& nombre, const std::string& valor) {
  // The view is given its length of 2 so that NUL is searched for too. An "=" in the name would
  // move the split: "VELQUORA_A=B" with value "1" would arrive as VELQUORA_A holding "B=1".
  // VELQUORA_LOCAL_ names are kept for the channel.
  return nombre.size() >= 9 && nombre.starts_with("VELQUORA_") && !nombre.starts_with("VELQUORA_LOCAL_") &&
         nombre.find_first_of(std::string_view("=\0", 2)) == std::string::npos && valor.find('\0') == std::string::npos;
}

// Replaces an entry instead of leaving two for one name. Checking the "=" right after the name
// spares longer ones: setting "A" drops "A=1" but leaves "AB=2".
void poner(std::vector<std::string>& entorno, const std::string& nombre, const std::string& valor) {
  std::erase_if(entorno, [&](const std::string& e) {
    return e.size() > nombre.size() && e.starts_with(nombre) && e[nombre.size()] == '=';
  });
  entorno.push_back(nombre + "=" + valor);
}

std::vector<std::string> entorno_propio() {
  std::vector<std::string> entorno;
  for (char** e = environ; e && *e; ++e) entorno.emplace_back(*e);
  return entorno;
}

bool es_archivo(const std::string& path) {
  struct stat st {};
  // A NUL inside the path would make stat see only the part before it. stat follows links, so a
  // link to a regular file counts.
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

Hecho validar_argumentos(const std::vector<std::string>& args) {
  if (args.size() > maximo_argumentos)
    return fallo(fmt::format("Demasiados argumentos de lanzamiento (máximo {}).", maximo_argumentos));
  for (const auto& a : args) VQ_TRY(validar_argumento(a));
  return {};
}

std::vector<std::string> entorno_de_juego(const std::vector<std::string>& propio,
                                          const std::map<std::string, std::string>& pagina,
                                          const std::optional<SesionCanal>& sesion) {
  std::vector<std::string> entorno = propio;
  for (const auto& [nombre, valor] : pagina)
    if (variable_de_pagina(nombre, valor)) poner(entorno, nombre, valor);
  // Set last, so the session's values replace inherited ones with the same names.
  if (sesion) {
    poner(entorno, "VELQUORA_LOCAL_URL", sesion->url);
    poner(entorno, "VELQUORA_LOCAL_TOKEN", sesion->token);
  }
  return entorno;
}

Resultado<std::uint32_t> launch_game(Aplicacion& app, Running& running, Canal& canal, CarpetasJuegos& carpetas,
                                     const std::string& game_id, const std::string& path,
                                     const std::optional<std::map<std::string, std::string>>& env,
                                     const std::optional<std::vector<std::string>>& args) {
  if (!es_archivo(path)) return fallo("No se encontró el juego en " + path);
  const auto argumentos = args.value_or(std::vector<std::string>{});
  VQ_TRY(validar_argumentos(argumentos));
  if (auto suyo = programa_del_usuario(path); !suyo)
    return fallo(suyo.error().clase, "No se pudo iniciar el juego: " + suyo.error().texto, suyo.error().codigo);
  // Claims the id; from here on each failure has to release it, or the game would still count as
  // open.
  if (!running.insertar(game_id)) return fallo("El juego ya está abierto");

  const std::filesystem::path programa(path);
  auto registrada = canal_registrar_sesion(canal, game_id);
  if (!registrada) {
    running.quitar(game_id);
    return fallo("No se pudo iniciar el juego: " + registrada.error().texto);
  }
  // May be empty even on success; the game then starts without the channel's variables and there
  // is no session to close.
  auto sesion = std::move(*registrada);
  plataforma::Arranque arranque{programa, argumentos, programa.parent_path(),
                                entorno_de_juego(entorno_propio(), env.value_or(std::map<std::string, std::string>{}),
                                                 sesion)};
  auto iniciado = running.procesos().iniciar(arranque);
  if (!iniciado) {
    running.quitar(game_id);
    if (sesion) canal_quitar_sesion(canal, sesion->token);
    return fallo("No se pudo iniciar el juego: " + iniciado.error().texto);
  }
  std::shared_ptr<plataforma::ProcesoJuego> proceso = std::move(*iniciado);
  const auto pid = proceso->pid();

  std::function<void()> cerrar_sesion;
  if (sesion) cerrar_sesion = [&canal, token = sesion->token] { canal_quitar_sesion(canal, token); };
  JuegoVigilado juego{&app, &running, &carpetas, game_id, cerrar_sesion, std::chrono::steady_clock::now()};
  if (programa.has_parent_path()) carpetas.insertar(game_id, programa.parent_path());
  // Noted before the thread exists: a game that ends at once could otherwise reach
  // vigilante_termina first.
  running.vigilante_empieza();
  // The thread holds its own copy of juego and a share of the process, so both outlive this call.
  // The pointers inside juego lead to state that must last until the watcher is done.
  auto vigilante = hilo_nuevo([juego, proceso] {
    fin_de_juego(juego, proceso->esperar());
    juego.running->vigilante_termina();
  });
  if (!vigilante) {
    // Unwatched, the game would stay "running" for the whole run: end it rather than lose track.
    proceso->terminar();
    proceso->esperar();
    if (sesion) canal_quitar_sesion(canal, sesion->token);
    running.quitar(game_id);
    carpetas.quitar(game_id);
    // The lambda never ran, so the call that pairs with vigilante_empieza is made here.
    running.vigilante_termina();
    return fallo("No se pudo iniciar el juego: " + vigilante.error().texto);
  }
  vigilante->detach();
  return pid;
}

void iniciar_lanzamiento(Aplicacion& app) {
  auto& running = app.estados().registrar<Running>(plataforma::procesos_del_sistema(), &app.ocupacion());
  // The games' groups end with the launcher; a normal quit ends them here, a crash by the kernel.
  app.al_terminar([&running] { running.cerrar(); });
}

void registrar_lanzamiento(TablaComandos& tabla) {
  // A game started holds the launcher for as long as it runs: it never starts once a restart closed it.
  tabla.agregar(ocupando(
      comando("launch_game", Modo::Ui, claves("gameId", "path", "env", "args"),
              [](Aplicacion& app, Running& running, Canal& canal, CarpetasJuegos& carpetas, const std::string& game_id,
                 const std::string& path, const std::optional<std::map<std::string, std::string>>& env,
                 const std::optional<std::vector<std::string>>& args) {
                return launch_game(app, running, canal, carpetas, game_id, path, env, args);
              })));
}

} // namespace vq
