#pragma once
// The files a test lays out and reads back, written and read whole without the code under test.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vq::prueba {

// The file's bytes; empty when it cannot be read.
inline std::string leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Writes the file whole, making its folder first.
inline void escribir(const std::filesystem::path& ruta, std::string_view contenido) {
  if (ruta.has_parent_path()) std::filesystem::create_directories(ruta.parent_path());
  std::ofstream(ruta, std::ios::binary) << contenido;
}

} // namespace vq::prueba
