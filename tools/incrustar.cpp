// Build-time tool: packs the page's built files into a C++ table of Brotli streams.
// usage: incrustar <salida.cpp> <carpeta> [<archivo-de-configuracion>]
#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

static std::string comprimir(const std::string& datos) {
  std::string salida(BrotliEncoderMaxCompressedSize(datos.size()) + 64, '\0');
  // Goes in as the room available and comes back as the bytes Brotli wrote, which is why the
  // string is cut to it afterwards.
  size_t largo = salida.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, datos.size(),
                             reinterpret_cast<const uint8_t*>(datos.data()), &largo,
                             reinterpret_cast<uint8_t*>(salida.data()))) {
    std::cerr << "incrustar: brotli falló\n";
    std::exit(1);
  }
  salida.resize(largo);
  return salida;
}

// Printable ASCII passes through, quotes and backslashes get a backslash, and the other bytes
// become octal escapes, so UTF-8 survives byte by byte.
static std::string literal(const std::string& s) {
  std::ostringstream o;
  o << "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o << '\\' << c;
    else if (c >= 0x20 && c < 0x7f) o << c;
    else {
      char buf[8];
      // Three digits are the most an octal escape takes, so a digit that follows stays separate: a
      // newline and then '7' gives \0127, read as \012 and '7'.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      o << buf;
    }
  }
  o << "\"";
  return o.str();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "uso: incrustar <salida.cpp> <carpeta> [config.json]\n";
    return 2;
  }
  fs::path raiz = argv[2];
  std::vector<fs::path> archivos;
  for (auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) archivos.push_back(e.path());
  // Directory iteration has no fixed order; sorting gives the same text for the same files, which
  // the comparison at the end relies on.
  std::sort(archivos.begin(), archivos.end());

  std::ostringstream o;
  o << "// Generated at build time from the page's built files.\n#include \"recursos/recursos.h\"\n#include \"core/configuracion.h\"\n\nnamespace vq {\n\n";
  std::size_t i = 0;
  for (auto& p : archivos) {
    auto c = comprimir(leer(p));
    o << "alignas(16) static const unsigned char datos_" << i++ << "[] = {";
    // The cast to int prints 200 as "200," and not as a raw character; a new row starts at bytes
    // 0, 24, 48.
    for (std::size_t k = 0; k < c.size(); ++k)
      o << (k % 24 == 0 ? "\n" : "") << int(static_cast<unsigned char>(c[k])) << ",";
    o << "};\n";
  }
  o << "\nstatic const Recurso recursos[] = {\n";
  i = 0;
  // Same order as the loop above, so entry i names the array datos_i. The last field is the size
  // before compression, while sizeof gives the compressed one.
  for (auto& p : archivos) {
    auto ruta = "/" + fs::relative(p, raiz).generic_string();
    o << "  {" << literal(ruta) << ", {datos_" << i << ", sizeof datos_" << i << "}, " << fs::file_size(p) << "},\n";
    ++i;
  }
  o << "};\n\nstd::span<const Recurso> tabla_recursos() { return recursos; }\n";
  std::string config = argc > 3 ? leer(argv[3]) : "{}";
  o << "\nstd::string_view configuracion_incorporada() { return " << literal(config) << "; }\n";
  o << "\n} // namespace vq\n";

  std::string nuevo = o.str();
  // Unchanged output is not rewritten, so its modification time stays and timestamp-based builds
  // need not recompile it.
  if (fs::exists(argv[1]) && leer(argv[1]) == nuevo) return 0;
  std::ofstream(argv[1], std::ios::binary) << nuevo;
  return 0;
}
