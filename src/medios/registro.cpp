/*
 * Turns captures into JSON records and back, makes their ids and opens the files of a game's
 * folder. An id or game name from a caller passes a character check before it becomes part of a
 * path; a lookup then reads the record without following a link and holds its content against the
 * id it was found under. Saving goes through the same folder step and replaces the record whole.
 * The only state shared between calls is the time used in the last id.
 */
#include "medios/registro.h"

#include "core/archivos.h"
#include "core/decodificar.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "core/reloj.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

Json item_a_json(const Item& i) {
  auto opcional = [](const auto& o) { return o ? Json(*o) : Json(nullptr); };
  return Json{{"id", i.id},
              {"juego", i.juego},
              {"tipo", i.tipo},
              {"archivo", i.archivo},
              {"miniatura", i.miniatura},
              {"ancho", i.ancho},
              {"alto", i.alto},
              {"duracionMs", opcional(i.duracionMs)},
              {"bytes", i.bytes},
              {"miniaturaBytes", i.miniaturaBytes},
              {"creado", i.creado},
              {"subido", opcional(i.subido)}};
}

std::string texto_registro(const Item& item) { return volcar(item_a_json(item), 2); }

namespace {

// "at line L column C" of a byte offset, both counted from 1.
std::string posicion(std::string_view texto, std::size_t byte) {
  byte = std::min(byte, texto.size());
  std::size_t linea = 1, columna = 0;
  for (std::size_t i = 0; i < byte; ++i) {
    if (texto[i] == '\n') {
      ++linea;
      columna = 0;
    } else {
      ++columna;
    }
  }
  return " at line " + std::to_string(linea) + " column " + std::to_string(columna);
}

// The length without trailing blanks, 0 when there is nothing else. Errors that only show after
// parsing are placed there, at the end of the record itself.
std::size_t final_del_texto(std::string_view texto) {
  auto fin = texto.find_last_not_of(" \t\r\n");
  return fin == std::string_view::npos ? 0 : fin + 1;
}

} // namespace

Resultado<Item> leer_registro(std::string_view bytes, std::string_view id_archivo) {
  std::set<std::string> vistas;
  std::string repetida;
  Json valor;
  try {
    valor = Json::parse(bytes, [&](int profundidad, Json::parse_event_t evento, Json& leido) {
      // The parsed object keeps one value per key, so a repeat can only be noticed while reading.
      // Depth 1 is the record's own keys; keys of nested objects are not compared. The first
      // repeat found is the one reported.
      if (profundidad == 1 && evento == Json::parse_event_t::key && repetida.empty()) {
        auto clave = leido.get<std::string>();
        if (!vistas.insert(clave).second) repetida = clave;
      }
      return true;
    });
  } catch (const Json::parse_error& e) {
    std::string motivo = e.what();
    auto dos_puntos = motivo.rfind(": ");
    motivo = dos_puntos == std::string::npos ? motivo : motivo.substr(dos_puntos + 2);
    // The parser counts the offending byte from 1, while posicion takes the number of bytes before
    // it; the test keeps a 0 from wrapping around.
    return fallo(motivo + posicion(bytes, e.byte == 0 ? 0 : e.byte - 1));
  }
  const std::string donde = posicion(bytes, final_del_texto(bytes));
  // The order decides which error is reported: wrong type, then a repeated key, then the fields,
  // then the names.
  if (!valor.is_object()) return fallo(tipo_invalido(valor, "struct Item") + donde);
  if (!repetida.empty()) return fallo("duplicate field `" + repetida + "`" + donde);

  Item item;
  LectorRegistro lector(valor, "Item");
  lector.campo("id", item.id)
      .campo("juego", item.juego)
      .campo("tipo", item.tipo)
      .campo("archivo", item.archivo)
      .campo("miniatura", item.miniatura)
      .campo("ancho", item.ancho)
      .campo("alto", item.alto)
      .campo("duracionMs", item.duracionMs)
      .campo("bytes", item.bytes)
      .campo("miniaturaBytes", item.miniaturaBytes)
      .campo("creado", item.creado)
      .campo("subido", item.subido);
  auto leido = lector.terminar(std::move(item));
  if (!leido) return fallo(leido.error().texto + donde);

  const std::string id(id_archivo);
  // The names below are compared with the id from the file name. For "5-ab.json", "5-ab.mp4"
  // passes and "../5-ab.jpg" does not.
  if (leido->id != id) return fallo("invalid value: `id` differs from the record's file name" + donde);
  if (leido->archivo != id + ".jpg" && leido->archivo != id + ".mp4")
    return fallo("invalid value: `archivo` names another capture's file" + donde);
  if (leido->miniatura != id + "-mini.jpg")
    return fallo("invalid value: `miniatura` names another capture's file" + donde);
  return leido;
}

std::string id_captura(std::uint64_t ms, std::uint32_t pid) {
  // The product wraps at 32 bits and is taken before the xor: ms 1 and pid 1 give 0x9E3779B1 ^ 1,
  // so the id is "1-9e3779b0".
  std::uint32_t hash = static_cast<std::uint32_t>(ms) * 0x9E3779B1u ^ pid;
  char digitos[9];
  std::snprintf(digitos, sizeof digitos, "%08x", hash);
  return std::to_string(ms) + "-" + digitos;
}

std::string nuevo_id_captura() {
  static std::atomic<std::uint64_t> ultimo{0};
  std::uint64_t ms = ahora_ms();
  std::uint64_t anterior = ultimo.load();
  while (true) {
    // With 1000 used last, a clock at 1000 or set back to 990 both give 1001.
    std::uint64_t elegido = std::max(ms, anterior + 1);
    // When another thread got in first, the failed exchange loads its value into anterior, and the
    // next round picks a time above it.
    if (ultimo.compare_exchange_weak(anterior, elegido))
      return id_captura(elegido, static_cast<std::uint32_t>(::getpid()));
  }
}

bool es_id_captura(std::string_view id) {
  // The longest id made here has 20 digits, a hyphen and 8 hex digits, 29 in all, so it fits. The
  // characters allowed below include no slash or dot, so an id cannot name another folder.
  if (id.empty() || id.size() > 40) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

// Upper case, dots and slashes are refused, so neither ".." nor a nested path can become a game's
// folder.
bool es_id_juego(std::string_view juego) {
  if (juego.empty()) return false;
  for (char c : juego)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Resultado<fs::path> carpeta_juego(const Aplicacion& app, std::string_view juego) {
  if (!es_id_juego(juego)) return fallo("Juego inválido");
  auto raiz = raiz_capturas(app.rutas());
  if (raiz.empty()) return fallo("No se pudo crear la carpeta de capturas: unknown path");
  auto carpeta = raiz / std::string(juego);
  std::error_code ec;
  // A folder that already exists is no error. Lookups come through here as well, so they too
  // create a missing folder.
  fs::create_directories(carpeta, ec);
  if (ec)
    return fallo(Clase::Sistema, "No se pudo crear la carpeta de capturas: " + texto_error_so(ec.value()), ec.value());
  return carpeta;
}

Resultado<std::string> leer_de_captura(const fs::path& carpeta, const std::string& nombre) {
  // O_NONBLOCK keeps the open from hanging on a named pipe with no writer. The kind is then
  // checked on the open descriptor, so the file that was checked is the file that is read.
  Descriptor fd(::open((carpeta / nombre).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valido()) return fallo_so(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fallo_so(errno);
  if (S_ISDIR(st.st_mode)) return fallo_so(EISDIR);
  if (!S_ISREG(st.st_mode)) return fallo_so(EINVAL);
  return leer_todo(fd.get());
}

bool es_archivo_de_captura(const fs::path& carpeta, const std::string& nombre) {
  return es_regular_sin_enlace(carpeta / nombre);
}

Resultado<Item> buscar_captura(const Aplicacion& app, std::string_view juego, std::string_view id) {
  // The id becomes a file name below, so it is checked before any path is built.
  if (!es_id_captura(id)) return fallo("Captura inválida");
  auto carpeta = VQ_TRY(carpeta_juego(app, juego));
  auto bytes = leer_de_captura(carpeta, std::string(id) + ".json");
  // Any failed read is reported as a capture that is gone; a record that is read but malformed
  // keeps its own error.
  if (!bytes) return fallo("Esa captura ya no existe");
  return leer_registro(*bytes, id);
}

Hecho guardar_registro(const Aplicacion& app, const Item& item) {
  auto carpeta = VQ_TRY(carpeta_juego(app, item.juego));
  auto escrito = escribir_atomico(carpeta / (item.id + ".json"), texto_registro(item));
  // Only the text gets a prefix; class and code pass through for callers that tell failures apart.
  if (!escrito)
    return fallo(escrito.error().clase, "No se pudo guardar: " + escrito.error().texto, escrito.error().codigo);
  return {};
}

void emitir_capturas(const Aplicacion& app, std::string_view tipo, const Json& datos) {
  app.emitir("capturas", Json{{"datos", datos}, {"tipo", tipo}});
}

} // namespace vq
