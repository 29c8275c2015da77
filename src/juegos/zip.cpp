#include "juegos/zip.h"

#include "core/descriptor.h"
#include "core/es.h"
#include "core/zip_lectura.h"
#include "juegos/carpetas.h"
#include "juegos/debajo.h"

#include <cerrno>
#include <fcntl.h>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unordered_set>
#include <vector>

namespace vq {

namespace fs = std::filesystem;

namespace {

// Deflate cannot shrink data more than this; an entry declaring more is lying about its size.
constexpr std::uint64_t kRazonMaxima = 1032;
constexpr std::size_t kBloqueZip = 1 << 20;
constexpr auto kPausaEventos = std::chrono::milliseconds(100);

struct EntradaPlaneada {
  zip_uint64_t indice = 0;
  std::string nombre;
  std::vector<std::string> partes; // below the target folder, ".." already resolved
  bool carpeta = false;
  bool ejecutable = false;
  std::uint64_t tamano = 0; // declared uncompressed size
};

std::uint64_t sumar(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The entry's place below the target: ".." taken back lexically and never above the target, and only
// names a game folder may hold. None for a name that would leave it or that names the target as a file.
std::optional<std::vector<std::string>> partes_de(std::string_view nombre, bool carpeta) {
  auto r = nombres_relativos(nombre, SubidasEnRuta::dentro);
  if (!r || nombre.empty()) return std::nullopt;
  if (r->nombres.empty() ? !carpeta : !nombres_de_juego(r->nombres)) return std::nullopt;
  return std::move(r->nombres);
}

std::string clave_de(const std::vector<std::string>& partes) {
  std::string clave;
  for (const auto& p : partes) clave += p + "/";
  return clave;
}

// Where each entry's data lies in the archive, read from its directory and local headers: libzip does
// not tell, and entries that share their data are how a small archive unpacks to gigabytes.
struct Tramo {
  std::uint64_t desde = 0, hasta = 0; // local header to the end of the compressed data
};

class LectorCrudo {
public:
  LectorCrudo(int fd, std::uint64_t tamano) : fd_(fd), tamano_(tamano) {}

  // The bytes [desde, desde + n), or none when the file is shorter.
  std::optional<std::string> leer(std::uint64_t desde, std::size_t n) const {
    if (desde > tamano_ || n > tamano_ - desde) return std::nullopt;
    std::string b(n, '\0');
    auto r = leer_hasta_en(fd_, b, desde);
    if (!r || *r != n) return std::nullopt;
    return b;
  }

private:
  int fd_;
  std::uint64_t tamano_;
};

std::uint64_t le(std::string_view b, std::size_t en, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[en + static_cast<std::size_t>(i)]);
  return v;
}

Resultado<std::vector<Tramo>> tramos_de(int fd, std::uint64_t tamano, std::size_t cuantas) {
  auto danado = [] { return fallo("Zip inválido: " + texto_zip(ZIP_ER_INCONS)); };
  LectorCrudo lector(fd, tamano);
  // The end record: 22 bytes and a comment of up to 65535, at the end of the file.
  const std::size_t cola = static_cast<std::size_t>(std::min<std::uint64_t>(tamano, 22 + 0xFFFF));
  auto fin = lector.leer(tamano - cola, cola);
  if (!fin || cola < 22) return danado();
  // A comment may hold the signature too: the real record is the one whose comment ends the file, or
  // failing that (bytes after the archive) the last one.
  std::size_t eocd = std::string::npos, ultimo = std::string::npos;
  for (std::size_t i = cola - 22 + 1; i-- > 0 && eocd == std::string::npos;) {
    if (fin->compare(i, 4, "PK\5\6", 4) != 0) continue;
    if (ultimo == std::string::npos) ultimo = i;
    if (i + 22 + le(*fin, i + 20, 2) == cola) eocd = i;
  }
  if (eocd == std::string::npos) eocd = ultimo;
  if (eocd == std::string::npos) return danado();
  std::uint64_t en_directorio = le(*fin, eocd + 16, 4), largo_directorio = le(*fin, eocd + 12, 4);
  const std::uint64_t pos_eocd = tamano - cola + eocd;
  if (le(*fin, eocd + 10, 2) == 0xFFFF || en_directorio == 0xFFFFFFFF || largo_directorio == 0xFFFFFFFF) {
    auto localizador = pos_eocd >= 20 ? lector.leer(pos_eocd - 20, 20) : std::nullopt;
    if (!localizador || localizador->compare(0, 4, "PK\6\7", 4) != 0) return danado();
    auto fin64 = lector.leer(le(*localizador, 8, 8), 56);
    if (!fin64 || fin64->compare(0, 4, "PK\6\6", 4) != 0) return danado();
    largo_directorio = le(*fin64, 40, 8);
    en_directorio = le(*fin64, 48, 8);
  }
  auto directorio = largo_directorio <= tamano ? lector.leer(en_directorio, largo_directorio) : std::nullopt;
  if (!directorio) return danado();
  std::vector<Tramo> tramos;
  tramos.reserve(cuantas);
  std::size_t p = 0;
  for (std::size_t i = 0; i < cuantas; ++i) {
    const std::string& d = *directorio;
    if (p + 46 > d.size() || d.compare(p, 4, "PK\1\2", 4) != 0) return danado();
    std::uint64_t comprimido = le(d, p + 20, 4), tam = le(d, p + 24, 4), local = le(d, p + 42, 4);
    std::size_t nombre = le(d, p + 28, 2), extra = le(d, p + 30, 2), comentario = le(d, p + 32, 2);
    if (p + 46 + nombre + extra + comentario > d.size()) return danado();
    // ZIP64: the values that do not fit their field follow in this order in the extra field 0x0001.
    for (std::size_t x = p + 46 + nombre, fin_extra = x + extra; x + 4 <= fin_extra;) {
      std::size_t id = le(d, x, 2), n = le(d, x + 2, 2);
      if (x + 4 + n > fin_extra) return danado();
      if (id == 1) {
        std::size_t q = x + 4;
        for (auto* v : {&tam, &comprimido, &local}) {
          if (*v != 0xFFFFFFFF) continue;
          if (q + 8 > x + 4 + n) return danado();
          *v = le(d, q, 8);
          q += 8;
        }
      }
      x += 4 + n;
    }
    auto cabecera = lector.leer(local, 30);
    if (!cabecera || cabecera->compare(0, 4, "PK\3\4", 4) != 0) return danado();
    std::uint64_t datos = local + 30 + le(*cabecera, 26, 2) + le(*cabecera, 28, 2);
    if (comprimido > tamano || datos + comprimido > en_directorio) return danado();
    tramos.push_back({local, datos + comprimido});
    p += 46 + nombre + extra + comentario;
  }
  return tramos;
}

// Each entry's data must be its own: shared or overlapping data is refused, naming the later entry.
Hecho sin_superponer(const std::vector<Tramo>& tramos, const std::vector<std::string>& nombres) {
  std::vector<std::size_t> orden(tramos.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
  std::ranges::stable_sort(orden, [&](std::size_t a, std::size_t b) { return tramos[a].desde < tramos[b].desde; });
  for (std::size_t k = 1; k < orden.size(); ++k)
    if (tramos[orden[k]].desde < tramos[orden[k - 1]].hasta)
      return fallo("Zip inválido: los datos de " + nombres[orden[k]] + " se superponen con los de " +
                   nombres[orden[k - 1]]);
  return {};
}

// Reads the directory and checks every entry before anything is written.
Resultado<std::vector<EntradaPlaneada>> planear(zip_t* za) {
  zip_int64_t cuantas = zip_get_num_entries(za, 0);
  std::vector<EntradaPlaneada> entradas;
  std::unordered_set<std::string> vistas;
  for (zip_int64_t i = 0; i < cuantas; ++i) {
    EntradaPlaneada e;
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

// Free space is looked at again after this many bytes: other programs write to the same disk.
constexpr std::uint64_t kCadaCuanto = 8ull << 20;

class Extraccion {
public:
  Extraccion(int raiz, const fs::path& dest, const EspacioLibre& libre, std::uint64_t por_escribir)
      : raiz_(raiz), dest_(dest), libre_(libre), por_escribir_(por_escribir), bloque_(new char[kBloqueZip]) {}

  // Stops before the disk fills: what the archive still declares must fit in what is free.
  Hecho hay_lugar() {
    auto libre = libre_(raiz_);
    if (libre && por_escribir_ > *libre)
      return fallo("No hay lugar en " + dest_.string() + ": el zip ocupa " + std::to_string(por_escribir_) +
                   " bytes y quedan " + std::to_string(*libre));
    return {};
  }

  Hecho carpeta(const EntradaPlaneada& e) {
    VQ_TRY(abrir_debajo(raiz_, e.partes, Crear::si));
    return {};
  }

  Hecho archivo(zip_t* za, const EntradaPlaneada& e) {
    fs::path destino = dest_;
    for (const auto& p : e.partes) destino /= p;
    EntradaZip entrada(zip_fopen_index(za, e.indice, 0));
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
      auto pedir = std::min<std::uint64_t>(kBloqueZip, e.tamano - escritos + 1);
      zip_int64_t n = zip_fread(entrada.get(), bloque_.get(), pedir);
      if (n < 0) return fallo(zip_error_strerror(zip_file_get_error(entrada.get())));
      if (n == 0) break;
      if (escritos + static_cast<std::uint64_t>(n) > e.tamano) return fallo(kTamanoDistinto + e.nombre);
      VQ_TRY(escribir_todo(fd.get(), {bloque_.get(), static_cast<std::size_t>(n)}));
      escritos += static_cast<std::uint64_t>(n);
      por_escribir_ -= std::min<std::uint64_t>(por_escribir_, static_cast<std::uint64_t>(n));
      if ((desde_control_ += static_cast<std::uint64_t>(n)) >= kCadaCuanto) {
        desde_control_ = 0;
        VQ_TRY(hay_lugar());
      }
    }
    if (escritos != e.tamano) return fallo(kTamanoDistinto + e.nombre);
    VQ_TRY(fd.cerrar());
    return {};
  }

private:
  static constexpr const char* kTamanoDistinto = "Zip dañado: no tiene el tamaño que declara ";
  int raiz_;
  const fs::path& dest_;
  const EspacioLibre& libre_;
  std::uint64_t por_escribir_, desde_control_ = 0;
  std::unique_ptr<char[]> bloque_;
  std::optional<Descriptor> carpeta_;
  std::vector<std::string> ruta_carpeta_;
};

} // namespace

std::optional<std::uint64_t> espacio_libre(int carpeta) {
  struct statvfs sv {};
  if (::fstatvfs(carpeta, &sv) != 0) return std::nullopt; // not knowing is no reason to refuse
  return static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
}

Hecho unzip_with_progress(const fs::path& src, const fs::path& dest, const std::string& id, const Aplicacion& app,
                          const RelojZip& ahora, const EspacioLibre& libre) {
  auto ultimo_evento = ahora() - std::chrono::seconds(1);
  Descriptor fd(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valido()) return fallo("No se pudo abrir el zip: " + texto_errno());
  struct stat datos {};
  if (::fstat(fd.get(), &datos) != 0) return fallo("No se pudo abrir el zip: " + texto_errno());
  const auto tamano = static_cast<std::uint64_t>(datos.st_size);
  // A copy of its own: libzip closes the descriptor it is given. Read at given places only.
  Descriptor crudo(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!crudo.valido()) return fallo("No se pudo abrir el zip: " + texto_errno());
  int codigo = 0;
  ArchivoZip za(zip_fdopen(fd.get(), 0, &codigo));
  if (!za) return fallo("Zip inválido: " + texto_zip(codigo));
  (void)fd.soltar(); // the archive owns it now
  auto entradas = VQ_TRY(planear(za.get()));
  std::vector<std::string> nombres;
  for (const auto& e : entradas) nombres.push_back(e.nombre);
  VQ_TRY(sin_superponer(VQ_TRY(tramos_de(crudo.get(), tamano, entradas.size())), nombres));
  // With every entry's data its own and each held to its declared size, this is all it can unpack to.
  std::uint64_t declarado = 0;
  for (const auto& e : entradas) declarado = sumar(declarado, e.tamano);
  const std::uint64_t cabe = tamano > std::numeric_limits<std::uint64_t>::max() / kRazonMaxima
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : tamano * kRazonMaxima;
  // The same allowance per entry as for one entry alone: the headers of the smallest streams.
  if (declarado > sumar(cabe, static_cast<std::uint64_t>(entradas.size()) << 16))
    return fallo("El zip declara más datos de los que puede contener: " + std::to_string(declarado) + " bytes");

  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fallo(texto_error_so(ec.value()));
  Descriptor raiz(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!raiz.valido()) return fallo(texto_errno());
  Extraccion extraccion(raiz.get(), dest, libre, declarado);
  VQ_TRY(extraccion.hay_lugar());

  const std::uint64_t total = std::max<std::uint64_t>(declarado, 1);
  auto emitir = [&](std::uint64_t hecho, std::size_t archivos) {
    app.emitir("extract-progress", Json{{"id", id},
                                        {"done", hecho},
                                        {"total", total},
                                        {"files", archivos},
                                        {"filesTotal", entradas.size()}});
  };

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
