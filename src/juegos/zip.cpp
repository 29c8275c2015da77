#include "juegos/zip.h"

#include "core/descriptor.h"
#include "core/es.h"
#include "juegos/debajo.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unordered_set>
#include <vector>
#include <zip.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

// Deflate cannot shrink data more than this; an entry declaring more is lying about its size.
constexpr std::uint64_t kRazonMaxima = 1032;
constexpr std::size_t kBloque = 1 << 20;
constexpr auto kPausaEventos = std::chrono::milliseconds(100);

struct Entrada {
  zip_uint64_t indice = 0;
  std::string nombre;
  std::vector<std::string> partes; // below the target folder, ".." already resolved
  bool carpeta = false;
  bool ejecutable = false;
  std::uint64_t tamano = 0; // declared uncompressed size
};

struct CerrarZip {
  void operator()(zip_t* z) const { zip_discard(z); } // read only: never writes the archive back
};
struct CerrarEntrada {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archivo = std::unique_ptr<zip_t, CerrarZip>;
using ArchivoEntrada = std::unique_ptr<zip_file_t, CerrarEntrada>;

std::string texto_zip(int codigo) {
  zip_error_t e;
  zip_error_init_with_code(&e, codigo);
  std::string texto = zip_error_strerror(&e);
  zip_error_fini(&e);
  return texto;
}

std::uint64_t sumar(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool es_separador(char c) { return c == '/' || c == '\\'; }

// The entry's place below the target: split at both separators, "." dropped, ".." taken back lexically
// and never above the target. None for a name that would leave it or that names the target as a file.
std::optional<std::vector<std::string>> partes_de(std::string_view nombre, bool carpeta) {
  bool unidad = nombre.size() >= 2 && nombre[1] == ':' &&
                ((nombre[0] >= 'a' && nombre[0] <= 'z') || (nombre[0] >= 'A' && nombre[0] <= 'Z'));
  if (nombre.empty() || es_separador(nombre.front()) || unidad || nombre.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> partes;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i <= nombre.size(); ++i) {
    if (i < nombre.size() && !es_separador(nombre[i])) continue;
    auto parte = nombre.substr(inicio, i - inicio);
    inicio = i + 1;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") {
      if (partes.empty()) return std::nullopt;
      partes.pop_back();
    } else {
      partes.emplace_back(parte);
    }
  }
  if (partes.empty() && !carpeta) return std::nullopt;
  return partes;
}

std::string clave_de(const std::vector<std::string>& partes) {
  std::string clave;
  for (const auto& p : partes) clave += p + "/";
  return clave;
}

// Reads the directory and checks every entry before anything is written.
Resultado<std::vector<Entrada>> planear(zip_t* za) {
  zip_int64_t cuantas = zip_get_num_entries(za, 0);
  std::vector<Entrada> entradas;
  std::unordered_set<std::string> vistas;
  for (zip_int64_t i = 0; i < cuantas; ++i) {
    Entrada e;
    e.indice = static_cast<zip_uint64_t>(i);
    const char* nombre = zip_get_name(za, e.indice, ZIP_FL_ENC_STRICT);
    if (!nombre) return fallo("Zip inválido: " + std::string(zip_error_strerror(zip_get_error(za))));
    e.nombre = nombre;
    e.carpeta = !e.nombre.empty() && es_separador(e.nombre.back());
    auto partes = partes_de(e.nombre, e.carpeta);
    if (!partes) return fallo("Ruta inválida en el zip: " + e.nombre);
    e.partes = std::move(*partes);
    if (!vistas.insert(clave_de(e.partes)).second) return fallo("Entrada repetida en el zip: " + e.nombre);
    zip_stat_t st;
    if (zip_stat_index(za, e.indice, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      e.tamano = st.size;
      // The allowance covers the headers of the smallest streams.
      if ((st.valid & ZIP_STAT_COMP_SIZE) &&
          (st.size - std::min<std::uint64_t>(st.size, 1 << 16)) / kRazonMaxima > st.comp_size)
        return fallo("El zip declara más datos de los que contiene: " + e.nombre);
    }
    zip_uint8_t sistema = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(za, e.indice, 0, &sistema, &atributos) == 0 && sistema == ZIP_OPSYS_UNIX) {
      mode_t modo = atributos >> 16;
      e.ejecutable = S_ISREG(modo) && (modo & 0111);
    }
    entradas.push_back(std::move(e));
  }
  return entradas;
}

class Extraccion {
public:
  Extraccion(int raiz, const fs::path& dest) : raiz_(raiz), dest_(dest), bloque_(new char[kBloque]) {}

  Hecho carpeta(const Entrada& e) {
    VQ_TRY(abrir_debajo(raiz_, e.partes, Crear::si));
    return {};
  }

  Hecho archivo(zip_t* za, const Entrada& e) {
    fs::path destino = dest_;
    for (const auto& p : e.partes) destino /= p;
    ArchivoEntrada entrada(zip_fopen_index(za, e.indice, 0));
    if (!entrada) return fallo(zip_error_strerror(zip_get_error(za)));
    std::span carpetas(e.partes.data(), e.partes.size() - 1);
    // Entries of one folder usually follow each other: keep that folder open.
    if (!carpeta_ || !std::equal(carpetas.begin(), carpetas.end(), ruta_carpeta_.begin(), ruta_carpeta_.end())) {
      carpeta_ = VQ_TRY(abrir_debajo(raiz_, carpetas, Crear::si));
      ruta_carpeta_.assign(carpetas.begin(), carpetas.end());
    }
    Descriptor fd(::openat(carpeta_->get(), e.partes.back().c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, e.ejecutable ? 0755 : 0644));
    if (!fd.valido()) return fallo("No se pudo escribir " + destino.string() + ": " + texto_errno());
    std::uint64_t escritos = 0;
    for (;;) {
      // One byte past the declared size is enough to know it lied.
      auto pedir = std::min<std::uint64_t>(kBloque, e.tamano - escritos + 1);
      zip_int64_t n = zip_fread(entrada.get(), bloque_.get(), pedir);
      if (n < 0) return fallo(zip_error_strerror(zip_file_get_error(entrada.get())));
      if (n == 0) break;
      if (escritos + static_cast<std::uint64_t>(n) > e.tamano) return fallo(kTamanoDistinto + e.nombre);
      VQ_TRY(escribir_todo(fd.get(), {bloque_.get(), static_cast<std::size_t>(n)}));
      escritos += static_cast<std::uint64_t>(n);
    }
    if (escritos != e.tamano) return fallo(kTamanoDistinto + e.nombre);
    VQ_TRY(fd.cerrar());
    return {};
  }

private:
  static constexpr const char* kTamanoDistinto = "Zip dañado: no tiene el tamaño que declara ";
  int raiz_;
  const fs::path& dest_;
  std::unique_ptr<char[]> bloque_;
  std::optional<Descriptor> carpeta_;
  std::vector<std::string> ruta_carpeta_;
};

Hecho hay_lugar(int raiz, const fs::path& dest, const std::vector<Entrada>& entradas) {
  std::uint64_t hace_falta = 0;
  for (const auto& e : entradas) hace_falta = sumar(hace_falta, e.tamano);
  struct statvfs sv {};
  if (::fstatvfs(raiz, &sv) != 0) return {}; // not knowing is no reason to refuse
  std::uint64_t libre = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
  if (hace_falta > libre)
    return fallo("No hay lugar en " + dest.string() + ": el zip ocupa " + std::to_string(hace_falta) +
                 " bytes y quedan " + std::to_string(libre));
  return {};
}

} // namespace

Hecho unzip_with_progress(const fs::path& src, const fs::path& dest, const std::string& id, const Aplicacion& app,
                          const Reloj& ahora) {
  auto ultimo_evento = ahora() - std::chrono::seconds(1);
  Descriptor fd(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valido()) return fallo("No se pudo abrir el zip: " + texto_errno());
  int codigo = 0;
  Archivo za(zip_fdopen(fd.get(), 0, &codigo));
  if (!za) return fallo("Zip inválido: " + texto_zip(codigo));
  (void)fd.soltar(); // the archive owns it now
  auto entradas = VQ_TRY(planear(za.get()));

  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fallo(texto_error_so(ec.value()));
  Descriptor raiz(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!raiz.valido()) return fallo(texto_errno());
  VQ_TRY(hay_lugar(raiz.get(), dest, entradas));

  std::uint64_t total = 0;
  for (const auto& e : entradas) total = sumar(total, e.tamano);
  if (total == 0) total = 1;
  auto emitir = [&](std::uint64_t hecho, std::size_t archivos) {
    app.emitir("extract-progress", Json{{"id", id},
                                        {"done", hecho},
                                        {"total", total},
                                        {"files", archivos},
                                        {"filesTotal", entradas.size()}});
  };

  Extraccion extraccion(raiz.get(), dest);
  std::uint64_t hecho = 0;
  for (std::size_t j = 0; j < entradas.size(); ++j) {
    const auto& e = entradas[j];
    zip_stat_t st;
    if (zip_stat_index(za.get(), e.indice, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD) &&
        st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
      return fallo(texto_zip(ZIP_ER_COMPNOTSUPP));
    if (e.carpeta) {
      VQ_TRY(extraccion.carpeta(e));
    } else {
      VQ_TRY(extraccion.archivo(za.get(), e));
      hecho += e.tamano;
    }
    auto t = ahora();
    if (hecho == total || t - ultimo_evento >= kPausaEventos) {
      ultimo_evento = t;
      emitir(hecho, j + 1);
    }
  }
  emitir(total, entradas.size());
  return {};
}

void registrar_zip(TablaComandos& tabla) {
  tabla.agregar(ocupando(comando("extract_zip", Modo::TareaBloqueante, claves("id", "src", "dest", "deleteSource"),
                                 [](Aplicacion& app, const std::string& id, const std::string& src,
                                    const std::string& dest, std::optional<bool> borrar) -> Hecho {
                                   VQ_TRY(unzip_with_progress(src, dest, id, app));
                                   if (borrar.value_or(false)) ::unlink(src.c_str());
                                   return {};
                                 })));
}

} // namespace vq
