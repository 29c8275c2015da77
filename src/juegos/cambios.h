#pragma once
// Update planning: which files of a newer version must be fetched, judged from the resume file and the
// files' lengths on disk, without reading any content.
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/resultado.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vq {

struct ArchivoVersion {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> storedSize; // what the download takes when the file is stored compressed
};

struct CambiosVersion {
  std::vector<std::string> rutas;
  std::uint64_t bytes = 0;
};

Resultado<CambiosVersion> list_changed_files(const std::filesystem::path& dir,
                                             const std::vector<ArchivoVersion>& archivos);

void registrar_cambios(TablaComandos& tabla);

} // namespace vq

template <> struct vq::Decodificar<vq::ArchivoVersion> {
  static vq::Resultado<vq::ArchivoVersion> de(const vq::Json& valor);
};
