/*
 * Keeps the registry of installed games, one JSON list in the application's data folder, and
 * answers the page's commands on it. Reading goes from cargar through analizar_registro to the
 * InstalledGame decoder, with errors that give a line and column. Saving and removing load the
 * whole list, change it and write it all back. The list for the page leaves out games whose
 * executable is gone, and restores missing marker files on the way.
 */
#include "juegos/instalados.h"

#include "core/archivos.h"
#include "core/registro_lista.h"
#include "core/texto.h"
#include "juegos/carpetas.h"

#include <cerrno>
#include <set>
#include <system_error>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCampos[] = {"gameId",     "version",  "installDir", "exePath",    "installedAt",
                                   "launchArgs", "savesDir", "title",      "versionFija"};
// Counts the names at the front of kCampos, gameId to installedAt, so the order of that list
// matters.
constexpr std::size_t kRequeridos = 5;

// The registry, or why it could not be had: `Ilegible` when the file exists but is not text (the page
// still sees an empty list); any other kind when it cannot be reached or is not a valid registry.
using Carga = Resultado<std::vector<InstalledGame>>;

std::string posicion(std::string_view texto, std::size_t desplazamiento) {
  desplazamiento = std::min(desplazamiento, texto.size());
  std::size_t linea = 1, inicio = 0;
  for (std::size_t i = 0; i < desplazamiento; ++i)
    if (texto[i] == '\n') ++linea, inicio = i + 1;
  return " at line " + std::to_string(linea) + " column " + std::to_string(desplazamiento - inicio);
}

// Where each element of the top-level list ends (just past its last character), for error positions.
std::vector<std::size_t> fines_de_elementos(std::string_view texto) {
  // Expects text that has already parsed as a list. In [1, {"a":2}] the ends are 2 and 11: a comma
  // or bracket at depth 1 closes the element, and the end noted is that of the last character that
  // was not blank.
  std::vector<std::size_t> fines;
  int profundidad = 0;
  bool en_texto = false, escape = false, hay_valor = false;
  std::size_t ultimo = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char c = texto[i];
    if (en_texto) {
      // Brackets and commas inside a string must not count, and an escaped quote must not end it.
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') en_texto = false;
      ultimo = i + 1;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (profundidad == 1 && (c == ',' || c == ']')) {
      // Without this test an empty list would yield an end for an element it does not have.
      if (hay_valor) fines.push_back(ultimo);
      hay_valor = false;
    } else if (profundidad >= 1) {
      hay_valor = true;
    }
    if (c == '"') en_texto = true;
    else if (c == '[' || c == '{') ++profundidad;
    else if (c == ']' || c == '}') --profundidad;
    ultimo = i + 1;
  }
  return fines;
}

// The reader keeps the last of two equal keys; the registry refuses them. Notes the first repeated key
// and the index of the top-level element holding it.
struct Duplicados {
  std::vector<std::set<std::string>> claves; // one per open container (arrays hold none)
  std::vector<bool> es_objeto;
  std::ptrdiff_t elemento = -1;
  std::optional<std::pair<std::ptrdiff_t, std::string>> primero;

  bool operator()(int, Json::parse_event_t evento, Json& analizado) {
    using E = Json::parse_event_t;
    // Judged before the switch changes the stack: a depth of one means that this value sits
    // directly in the top-level list. Keys and closing events start no element.
    bool nuevo_elemento =
        es_objeto.size() == 1 && (evento == E::object_start || evento == E::array_start || evento == E::value);
    if (nuevo_elemento) ++elemento;
    switch (evento) {
    case E::object_start:
    case E::array_start:
      es_objeto.push_back(evento == E::object_start);
      claves.emplace_back();
      break;
    case E::object_end:
    case E::array_end:
      es_objeto.pop_back();
      claves.pop_back();
      break;
    case E::key:
      // insert reports false for a key the open object already has. In [{"a":1},{"b":1,"b":2}]
      // this notes element 1 and "b"; a repeat deeper inside an entry is still charged to that
      // top-level entry.
      if (!claves.empty() && !claves.back().insert(analizado.get<std::string>()).second && !primero)
        primero.emplace(elemento, analizado.get<std::string>());
      break;
    default: break;
    }
    // Returning false would make the parser drop the value.
    return true;
  }
};

Resultado<std::vector<InstalledGame>> analizar_registro(std::string_view texto) {
  // The general reader skips a byte-order mark; a registry written by us never has one.
  if (texto.starts_with("\xEF\xBB\xBF"))
    return fallo("syntax error while parsing value - unexpected byte order mark" + posicion(texto, 1));
  Duplicados duplicados;
  Json raiz;
  try {
    // std::ref matters: the parser keeps a copy of its callback, and the notes would be lost with
    // that copy. The last two arguments ask for exceptions and refuse comments.
    raiz = Json::parse(texto, std::ref(duplicados), true, false);
  } catch (const Json::parse_error& e) {
    std::string mensaje = e.what();
    // The library's message opens with its own identifier and position. That part is cut at the
    // first ": " and a position in this registry's form goes at the end.
    auto dos_puntos = mensaje.find(": ");
    std::string descripcion = dos_puntos == std::string::npos ? mensaje : mensaje.substr(dos_puntos + 2);
    return fallo(descripcion + posicion(texto, e.byte));
  }
  if (!raiz.is_array()) {
    auto inicio = texto.find_first_not_of(" \t\r\n");
    return fallo(tipo_invalido(raiz, "a sequence") +
                 posicion(texto, inicio == std::string_view::npos ? 0 : inicio + 1));
  }
  auto fines = fines_de_elementos(texto);
  std::vector<InstalledGame> juegos;
  juegos.reserve(raiz.size());
  for (std::size_t i = 0; i < raiz.size(); ++i) {
    auto donde = [&] { return posicion(texto, i < fines.size() ? fines[i] : texto.size()); };
    // Checked as each element's turn comes and before it is decoded, so the error reported is that
    // of the earliest bad element.
    if (duplicados.primero && duplicados.primero->first == static_cast<std::ptrdiff_t>(i))
      return fallo("duplicate field `" + duplicados.primero->second + "`" + donde());
    auto juego = decodificar<InstalledGame>(raiz[i]);
    if (!juego) return fallo(juego.error().texto + donde());
    juegos.push_back(std::move(*juego));
  }
  return juegos;
}

Resultado<fs::path> ruta_registro(const Aplicacion& app) {
  const auto& carpeta = app.rutas().datos_app;
  if (carpeta.empty()) return fallo("unknown path");
  std::error_code ec;
  // Reading creates the data folder too, so a first run finds an empty registry and not an error.
  fs::create_directories(carpeta, ec);
  if (ec) return fallo(texto_error_so(ec.value()));
  return carpeta / "installed.json";
}

Carga cargar(const Aplicacion& app) {
  auto ruta = VQ_TRY(ruta_registro(app));
  auto texto = leer_archivo(ruta);
  if (!texto) {
    // No file means no games yet. A file that exists but cannot be read is Ilegible, which the
    // callers treat differently.
    if (!fs::exists(ruta)) return std::vector<InstalledGame>{};
    return fallo(Clase::Ilegible, std::move(texto.error().texto));
  }
  if (!es_utf8(*texto)) return fallo(Clase::Ilegible, "installed.json dañado: stream did not contain valid UTF-8");
  auto juegos = analizar_registro(*texto);
  // Not given the Ilegible class, so juegos_instalados reports a malformed registry where it would
  // show an unreadable one as empty.
  if (!juegos) return fallo("installed.json dañado: " + juegos.error().texto);
  return std::move(*juegos);
}

Hecho escribir_registro(const Aplicacion& app, const std::vector<InstalledGame>& juegos) {
  return escribir_atomico(VQ_TRY(ruta_registro(app)), texto_registro(juegos));
}

fs::path ruta_marcador(const InstalledGame& juego) {
  return fs::path(juego.installDir) / kCarpetaMarcador / kArchivoInstalado;
}

// Writes the marker only into a folder that already has the marker folder: writing it anywhere would
// turn any folder a record names (the home folder, say) into a game folder that can be deleted whole.
void asegurar_marcador(const InstalledGame& juego) {
  if (!tiene_marcador(juego.installDir, Enlaces::no_seguir)) return;
  std::error_code ec;
  auto marcador = ruta_marcador(juego);
  // An existing marker is left as it is; guardar_instalado removes it first to have it written
  // anew.
  if (fs::is_regular_file(marcador, ec)) return;
  Json contenido;
  contenido["nombre"] = juego.title.value_or(juego.gameId);
  contenido["slug"] = juego.gameId;
  (void)escribir_atomico(marcador, volcar(contenido));
}

Json a_respuesta_json(const std::vector<InstalledGame>& juegos) {
  Json lista = Json::array();
  for (const auto& j : juegos) lista.push_back(a_json(j));
  return lista;
}

} // namespace

Json a_json(const InstalledGame& j) {
  Json o;
  o["gameId"] = j.gameId;
  o["version"] = j.version;
  o["installDir"] = j.installDir;
  o["exePath"] = j.exePath;
  o["installedAt"] = j.installedAt;
  o["launchArgs"] = Json::array();
  for (const auto& a : j.launchArgs) o["launchArgs"].push_back(a);
  // An absent savesDir is written as null, while an absent title or versionFija leaves no key at
  // all.
  o["savesDir"] = j.savesDir ? Json(*j.savesDir) : Json(nullptr);
  if (j.title) o["title"] = *j.title;
  if (j.versionFija) o["versionFija"] = *j.versionFija;
  return o;
}

std::string texto_registro(const std::vector<InstalledGame>& juegos) {
  Json lista = Json::array();
  for (const auto& j : juegos) lista.push_back(a_json(j));
  return volcar(lista, 2);
}

Resultado<std::vector<InstalledGame>> leer_instalados(const Aplicacion& app) { return cargar(app); }

Resultado<std::vector<InstalledGame>> juegos_instalados(const Aplicacion& app) {
  auto carga = cargar(app);
  if (!carga) {
    if (carga.error().clase == Clase::Ilegible) return std::vector<InstalledGame>{};
    return std::unexpected(std::move(carga.error()));
  }
  std::vector<InstalledGame> presentes;
  for (auto& juego : *carga) {
    std::error_code ec;
    // The game is skipped only in this answer. Its record stays in the file, so it shows up again
    // once the executable is back, for instance on a remounted drive.
    if (!fs::is_regular_file(juego.exePath, ec)) continue;
    asegurar_marcador(juego);
    presentes.push_back(std::move(juego));
  }
  return presentes;
}

Hecho guardar_instalado(const Aplicacion& app, const InstalledGame& juego) {
  std::error_code ec;
  // Removed so that asegurar_marcador writes it with the current title. Failure is ignored, as
  // there may be no marker yet.
  fs::remove(ruta_marcador(juego), ec);
  asegurar_marcador(juego);
  // The unfiltered list is used on purpose: games whose executable is missing keep their records,
  // and an unreadable registry stops the save here, where an empty list would lead to overwriting
  // it.
  auto juegos = VQ_TRY(leer_instalados(app));
  // Any record with the same id goes and the new one is appended, so saving a game again moves it
  // to the end.
  std::erase_if(juegos, [&](const InstalledGame& g) { return g.gameId == juego.gameId; });
  juegos.push_back(juego);
  return escribir_registro(app, juegos);
}

Hecho quitar_instalado(const Aplicacion& app, const std::string& game_id) {
  auto juegos = VQ_TRY(leer_instalados(app));
  // An unknown id is no error: the list is written back as it was.
  std::erase_if(juegos, [&](const InstalledGame& g) { return g.gameId == game_id; });
  return escribir_registro(app, juegos);
}

void registrar_instalados(TablaComandos& t) {
  t.agregar(comando("get_installed", Modo::Ui, [](Aplicacion& app) -> Resultado<Json> {
    return a_respuesta_json(VQ_TRY(juegos_instalados(app)));
  }));
  t.agregar(comando("save_installed", Modo::Ui, claves("entry"),
                    [](const InstalledGame& entry, Aplicacion& app) { return guardar_instalado(app, entry); }));
  t.agregar(comando("remove_installed", Modo::Ui, claves("gameId"),
                    [](const std::string& game_id, Aplicacion& app) { return quitar_instalado(app, game_id); }));
  t.agregar(comando("default_install_dir", Modo::Ui, [](Aplicacion& app) -> Resultado<std::string> {
    if (app.rutas().datos_locales.empty()) return fallo("unknown path");
    return (app.rutas().datos_locales / "Juegos").string();
  }));
}

} // namespace vq

vq::Resultado<vq::InstalledGame> vq::Decodificar<vq::InstalledGame>::de(const Json& valor) {
  auto objeto = VQ_TRY(registro_como_objeto(valor, kCampos, kRequeridos, "InstalledGame"));
  InstalledGame j;
  LectorRegistro lector(objeto, "InstalledGame");
  lector.campo("gameId", j.gameId)
      .campo("version", j.version)
      .campo("installDir", j.installDir)
      .campo("exePath", j.exePath)
      .campo("installedAt", j.installedAt);
  // Without the key the list of arguments stays empty; when the key is there, its value must
  // decode.
  if (objeto.is_object() && objeto.contains("launchArgs")) lector.campo("launchArgs", j.launchArgs);
  lector.campo("savesDir", j.savesDir).campo("title", j.title).campo("versionFija", j.versionFija);
  return lector.terminar(std::move(j));
}
