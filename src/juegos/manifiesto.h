#pragma once
// One file of a game's manifest, as every step of an install sees it: where it comes from, what it must
// hold once installed, and the name its download takes in the staging folder.
#include "core/decodificar.h"
#include "core/resultado.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vq {

struct RemoteFile {
  std::string path;
  std::string url;
  std::uint64_t size = 0;       // of the installed file
  std::string sha256;           // of the installed file
  std::string compression;      // exactly "zstd": the stored form is a zstd stream; anything else: the file itself
  std::uint64_t storedSize = 0; // of what is downloaded
};

// An entry still to install and the place it goes.
struct Pendiente {
  const RemoteFile* entrada;
  std::filesystem::path destino;
};

// Entries with the same content and form share one staged file.
std::string nombre_preparado(const RemoteFile& e);

} // namespace vq

template <> struct vq::Decodificar<vq::RemoteFile> { static vq::Resultado<vq::RemoteFile> de(const vq::Json& valor); };
