#include "juegos/partidas.h"

#include "core/archivos.h"
#include "core/json.h"
#include "juegos/carpetas.h"
#include "juegos/instalados.h"
#include "juegos/nombres.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTextoMarcador =
    "Partidas de un build de revisión en uso. El launcher las restaura al cerrarse el juego.";
constexpr const char* kDemasiadoGeneral = "La carpeta de partidas es demasiado general: ";

// Without ".", ".." or a trailing separator.
fs::path normal(const fs::path& p) {
  auto n = p.lexically_normal();
  return n.has_filename() || n == n.root_path() ? n : n.parent_path();
}

bool igual_o_encima(const fs::path& ruta, const fs::path& carpeta) {
  auto r = normal(ruta), c = normal(carpeta);
  return std::mismatch(r.begin(), r.end(), c.begin(), c.end()).first == r.end();
}

// The path with the links of the part that exists resolved; itself when even that cannot be had.
fs::path real(const fs::path& p) {
  std::error_code ec;
  auto r = fs::weakly_canonical(p, ec);
  return ec ? p : r;
}

// Where a set of saves is: the identity of what is at the path, links not followed.
std::optional<Identidad> identidad(const fs::path& p) { return identidad_de(p, Enlaces::no_seguir); }
bool existe(const fs::path& p) { return identidad(p).has_value(); }

// The sibling names an exchange writes, the longest first: the journal and the marker (26 bytes each)
// are written through a temporary that adds its own part.
constexpr std::string_view kSufijoDiario = ".velquora-intercambio.json";
constexpr std::size_t kMasLargo = kSufijoDiario.size() + kLargoTemporalAtomico;

enum class Sentido { entrar, salir, deshacer };

struct Lugares {
  fs::path partidas, revision, marcador, apartadas, diario;
};

// What an exchange is about to do, written before its first rename.
struct Diario {
  Sentido sentido = Sentido::entrar;
  std::optional<Identidad> de_partidas, de_revision; // what each folder held at the start
};

Json a_json(const std::optional<Identidad>& i) {
  if (!i) return nullptr;
  return Json::array({static_cast<std::uint64_t>(i->dispositivo), static_cast<std::uint64_t>(i->nodo)});
}
std::optional<Identidad> de_json(const Json& j) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number_unsigned() || !j[1].is_number_unsigned()) return std::nullopt;
  return Identidad{static_cast<dev_t>(j[0].get<std::uint64_t>()), static_cast<ino_t>(j[1].get<std::uint64_t>())};
}

Hecho escribir_diario(const Lugares& l, const Diario& d) {
  Json j{{"sentido", static_cast<int>(d.sentido)},
         {"partidas", a_json(d.de_partidas)},
         {"revision", a_json(d.de_revision)}};
  return escribir_atomico(l.diario, volcar(j));
}

std::unexpected<Error> a_medias(const fs::path& donde) {
  return fallo("Quedó un intercambio de partidas a medias en " + donde.string() + ": revisalo antes de seguir.");
}

// None when no exchange was left open; a journal that cannot be read stops everything for a person to look.
Resultado<std::optional<Diario>> leer_diario(const Lugares& l) {
  auto texto = leer_archivo(l.diario);
  if (!texto) {
    if (texto.error().codigo == ENOENT) return std::nullopt;
    return a_medias(l.diario);
  }
  auto j = leer_json(*texto);
  if (!j.is_object() || !j.contains("sentido") || !j["sentido"].is_number_unsigned() || j["sentido"] > 2)
    return a_medias(l.diario);
  return Diario{static_cast<Sentido>(j["sentido"].get<int>()), de_json(j.value("partidas", Json())),
                de_json(j.value("revision", Json()))};
}

// Renames without ever replacing what is at the target; the system's error number, 0 when done.
int renombrar(const fs::path& de, const fs::path& a) {
  auto hecho = renombrar_sin_reemplazar(de, a, Sincronizar::no);
  return hecho ? 0 : hecho.error().codigo;
}

void avisar(const AlPaso& paso, int n) {
  if (paso) paso(n);
}

// Finishes the exchange the journal describes, from wherever it stopped: the saves that were in the
// saves folder end in the review folder and the other way round; then the marker follows.
Hecho completar(const Lugares& l, const Diario& d, const AlPaso& paso) {
  auto en = [](const fs::path& p, const std::optional<Identidad>& i) { return i && identidad(p) == i; };
  bool hallado_p = !d.de_partidas || en(l.partidas, d.de_partidas) || en(l.apartadas, d.de_partidas) ||
                   en(l.revision, d.de_partidas);
  bool hallado_r = !d.de_revision || en(l.revision, d.de_revision) || en(l.partidas, d.de_revision);
  if (!hallado_p || !hallado_r) return a_medias(l.diario);
  // Taking an exchange back starts from swapped sets without a marker: its journal goes only when it is done.
  auto soltar_diario = [&] {
    if (d.sentido != Sentido::deshacer) ::unlink(l.diario.c_str());
  };

  if (en(l.partidas, d.de_partidas)) {
    if (int e = renombrar(l.partidas, l.apartadas)) {
      soltar_diario(); // nothing has moved
      return fallo("No se pudieron apartar las partidas: " + texto_error_so(e));
    }
    avisar(paso, 2);
  }
  if (en(l.revision, d.de_revision)) {
    if (int e = renombrar(l.revision, l.partidas)) {
      // Back where they were; if even that fails the journal stays, and the next call finishes the job.
      if (!en(l.apartadas, d.de_partidas) || renombrar(l.apartadas, l.partidas) == 0) soltar_diario();
      return fallo("No se pudieron poner las otras partidas: " + texto_error_so(e));
    }
    avisar(paso, 3);
  }
  if (en(l.apartadas, d.de_partidas)) {
    if (int e = renombrar(l.apartadas, l.revision))
      return fallo("No se pudieron guardar las partidas apartadas: " + texto_error_so(e));
    avisar(paso, 4);
  }

  Hecho marcado;
  if (d.sentido == Sentido::entrar) marcado = escribir_atomico(l.marcador, kTextoMarcador);
  else if (d.sentido == Sentido::salir && ::unlink(l.marcador.c_str()) != 0 && errno != ENOENT)
    marcado = fallo_so(errno);
  if (!marcado) {
    // Without the marker telling which set is where, the exchange is taken back; until that is done the
    // journal stays and keeps every deletion away.
    Diario atras{Sentido::deshacer, d.de_revision, d.de_partidas};
    if (escribir_diario(l, atras)) (void)completar(l, atras, {});
    return marcado;
  }
  avisar(paso, 5);
  ::unlink(l.diario.c_str());
  avisar(paso, 6);
  return {};
}

Resultado<Lugares> lugares_de(const std::string& saves_dir, const Protegidas& protegidas) {
  auto s = VQ_TRY(validate_saves_dir(saves_dir, protegidas));
  auto hermano = [&](const char* sufijo) { return s.parent_path() / (s.filename().string() + sufijo); };
  return Lugares{s, hermano("__velquora_revision"), hermano("__velquora_revision.activo"),
                 hermano(".velquora-intercambio"), hermano(std::string(kSufijoDiario).c_str())};
}

// An exchange cut short earlier is finished before anything else is decided.
Hecho recuperar(const Lugares& l, const AlPaso& paso) {
  auto d = VQ_TRY(leer_diario(l));
  if (!d) return {};
  return completar(l, *d, paso);
}

Resultado<bool> intercambiar(const std::string& saves_dir, const Protegidas& protegidas, Sentido sentido,
                             const AlPaso& paso) {
  auto l = VQ_TRY(lugares_de(saves_dir, protegidas));
  VQ_TRY(recuperar(l, paso));
  if (existe(l.marcador) == (sentido == Sentido::entrar)) return false;
  if (existe(l.apartadas)) return a_medias(l.apartadas);
  std::error_code ec;
  fs::create_directories(l.partidas.parent_path(), ec);
  if (ec) return fallo(texto_error_so(ec.value()));
  Diario d{sentido, identidad(l.partidas), identidad(l.revision)};
  VQ_TRY(escribir_diario(l, d));
  avisar(paso, 1);
  VQ_TRY(completar(l, d, paso));
  return true;
}

// A link is removed as a link; a folder with everything in it.
Hecho borrar(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (::unlink(p.c_str()) != 0) return fallo_so(errno);
    return {};
  }
  return borrar_arbol(p);
}

} // namespace

Protegidas carpetas_protegidas(const Rutas& rutas, const Carpetas& instalaciones, const LeerEntorno& entorno) {
  Protegidas p;
  p.propias = {rutas.datos_app, rutas.datos_app / "seguro", rutas.datos_locales, rutas.datos_locales / "Juegos",
               rutas.ejecucion};
  if (auto capturas = raiz_capturas(rutas, entorno); capturas.is_absolute()) p.propias.push_back(capturas);
  for (const auto& i : instalaciones)
    if (i.is_absolute()) p.propias.push_back(i);
  p.generales = {rutas.base_local, rutas.documentos};
  if (auto casa = entorno("HOME"); casa && !casa->empty()) {
    fs::path h = *casa;
    p.generales.insert(p.generales.end(), {h, h / ".local", h / ".local/share", h / ".local/state", h / ".config",
                                           h / ".cache", h / "Documents", h / "Documentos"});
  }
  for (auto v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"})
    if (auto x = entorno(v); x && x->starts_with('/')) p.generales.emplace_back(*x);
  for (auto* c : {&p.propias, &p.generales})
    std::erase_if(*c, [](const fs::path& x) { return x.empty() || x == x.root_path(); });
  return p;
}

Resultado<fs::path> validate_saves_dir(const std::string& ruta, const Protegidas& protegidas) {
  auto nombres = nombres_absolutos(ruta);
  if (!nombres) {
    switch (nombres.error()) {
    case Rechazo::relativa: return fallo("La carpeta de partidas tiene que ser una ruta completa.");
    case Rechazo::subida: return fallo("La carpeta de partidas no puede tener \"..\".");
    case Rechazo::nulo: return fallo("Carpeta de partidas inválida");
    }
  }
  // The root counts as one, like a drive's.
  if (nombres->size() + 1 < 5) return fallo(kDemasiadoGeneral + ruta);
  if (nombres->back().size() + kMasLargo > NAME_MAX)
    return fallo("El nombre de la carpeta de partidas es demasiado largo: " + ruta);
  fs::path limpia = "/";
  for (const auto& n : *nombres) limpia /= n;
  const fs::path formas[] = {limpia, real(limpia)};
  auto alguna = [&](const Carpetas& carpetas, auto&& choca) {
    for (const auto& c : carpetas)
      for (const auto& forma : formas)
        if (choca(forma, c) || choca(forma, real(c))) return true;
    return false;
  };
  if (alguna(protegidas.generales, igual_o_encima)) return fallo(kDemasiadoGeneral + ruta);
  auto del_launcher = [&] {
    return fallo("La carpeta de partidas no puede ser ni tocar una carpeta del launcher: " + ruta);
  };
  if (alguna(protegidas.propias,
             [](const fs::path& f, const fs::path& c) { return igual_o_encima(f, c) || igual_o_encima(c, f); }))
    return del_launcher();
  // Inside a game folder nobody registered (an install not finished, or another library's folder).
  for (const auto& forma : formas)
    for (fs::path p = forma; p.has_relative_path(); p = p.parent_path())
      if (tiene_marcador(p, Enlaces::seguir)) return del_launcher();
  return limpia;
}

Resultado<bool> review_saves_enter(const std::string& saves_dir, const Protegidas& protegidas, const AlPaso& paso) {
  return intercambiar(saves_dir, protegidas, Sentido::entrar, paso);
}

Resultado<bool> review_saves_exit(const std::string& saves_dir, const Protegidas& protegidas, const AlPaso& paso) {
  return intercambiar(saves_dir, protegidas, Sentido::salir, paso);
}

Hecho review_saves_delete(const std::string& saves_dir, const Protegidas& protegidas) {
  auto l = VQ_TRY(lugares_de(saves_dir, protegidas));
  // Mid-exchange the review folder may hold the player's own saves.
  if (existe(l.diario)) return a_medias(l.diario);
  if (existe(l.apartadas)) return a_medias(l.apartadas);
  if (existe(l.marcador)) return fallo("El build de revisión está en uso: cerrá el juego primero.");
  if (!existe(l.revision)) return {};
  return borrar(l.revision);
}

Resultado<bool> borrar_partidas(const std::string& dir, const Protegidas& protegidas) {
  auto carpeta = VQ_TRY(validate_saves_dir(dir, protegidas));
  if (!existe(carpeta)) return false;
  // Saves never hold a game: a marker folder anywhere below says this is not only this game's saves.
  if (contiene_marcador(carpeta))
    return fallo("No se pudieron borrar las partidas: " + carpeta.string() + " tiene la carpeta de un juego adentro.");
  if (auto r = borrar(carpeta); !r) return fallo("No se pudieron borrar las partidas: " + r.error().texto);
  return true;
}

void registrar_partidas(TablaComandos& tabla) {
  // Read at every call: a game installed meanwhile is protected at once. An unreadable registry still
  // leaves the default library, and every folder with a marker folder, protected.
  auto protegidas = [](const Aplicacion& app) {
    Carpetas instalaciones;
    if (auto juegos = leer_instalados(app))
      for (const auto& j : *juegos) instalaciones.emplace_back(j.installDir);
    return carpetas_protegidas(app.rutas(), instalaciones);
  };
  tabla.agregar(
      comando("review_saves_enter", Modo::Ui, claves("savesDir"),
              [=](Aplicacion& app, const std::string& dir) { return review_saves_enter(dir, protegidas(app)); }));
  tabla.agregar(
      comando("review_saves_exit", Modo::Ui, claves("savesDir"),
              [=](Aplicacion& app, const std::string& dir) { return review_saves_exit(dir, protegidas(app)); }));
  tabla.agregar(
      comando("review_saves_delete", Modo::Ui, claves("savesDir"),
              [=](Aplicacion& app, const std::string& dir) { return review_saves_delete(dir, protegidas(app)); }));
  tabla.agregar(comando("borrar_partidas", Modo::Ui, claves("dir"), [=](Aplicacion& app, const std::string& dir) {
    return borrar_partidas(dir, protegidas(app));
  }));
}

} // namespace vq
