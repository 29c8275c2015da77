#pragma once
// The captures kept on disk: one folder per game under the captures root, and per capture its media
// file, its thumbnail and a JSON record that names both. The records are the library; nothing of it
// stays in memory.
#include "core/aplicacion.h"
#include "core/resultado.h"
#include "core/rutas.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

struct Item {
  std::string id;
  std::string juego;
  std::string tipo;
  std::string archivo;
  std::string miniatura;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::optional<std::uint32_t> duracionMs;
  std::uint64_t bytes = 0;
  std::uint64_t miniaturaBytes = 0;
  std::uint64_t creado = 0;
  std::optional<std::string> subido;
};

// The record's twelve keys in their order; absent fields as null.
Json item_a_json(const Item& item);
// The record file: two-space indent, one field per line, no line break after the last brace.
std::string texto_registro(const Item& item);
// Reads a record file found as "<id>.json". Besides the JSON rules, a record must name only this
// capture's own files ("<id>.jpg" or "<id>.mp4", "<id>-mini.jpg") and carry that id, so a record put
// there by hand cannot point the launcher at any other file.
Resultado<Item> leer_registro(std::string_view bytes, std::string_view id_archivo);

// "<ms>-<8 hex digits>": the digits are the low 32 bits of ms times 0x9E3779B1, xor the process id.
std::string id_captura(std::uint64_t ms, std::uint32_t pid);
// A fresh id of this process: its milliseconds are never below those of an earlier one and never
// repeat, so two captures in one millisecond still get two ids (and two sets of files).
std::string nuevo_id_captura();

bool es_id_captura(std::string_view id);
bool es_id_juego(std::string_view juego);

// The game's folder under the root, created when missing.
Resultado<std::filesystem::path> carpeta_juego(const Aplicacion& app, std::string_view juego);
Resultado<Item> buscar_captura(const Aplicacion& app, std::string_view juego, std::string_view id);
// Replaces the record file in one step: a reader sees the old record or the new one.
Hecho guardar_registro(const Aplicacion& app, const Item& item);

// The `capturas` event {tipo, datos}; a failed delivery is not looked at.
void emitir_capturas(const Aplicacion& app, std::string_view tipo, const Json& datos);

// Reads a file of a capture's folder by its bare name without following a link: a link planted in
// the folder cannot make the launcher read the file it points to. The error is the system's text.
Resultado<std::string> leer_de_captura(const std::filesystem::path& carpeta, const std::string& nombre);
// True when the name is a regular file of the folder (a link or a folder does not count).
bool es_archivo_de_captura(const std::filesystem::path& carpeta, const std::string& nombre);

} // namespace vq
