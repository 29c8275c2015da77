// Runs the download, install and verification routines from the command line, so that a script can
// time them against curl, zstd and openssl on the same files (see bench/descargas.sh).
//
//   servir <carpeta>                       serves every file of the folder at /<name> until stdin closes
//   bajar <url> <destino> [bytes/s]        one resumable download
//   desempacar <guardado> <destino> <tamaño> <sha256> <zstd|raw>
//   instalar <manifiesto.json> <carpeta> [bytes/s]
//   verificar <carpeta> <manifiesto.json>
//   generar <carpeta> <grandes> <MiB cada uno> <zstd|raw> <pequeños> <bytes cada uno | mixto>
//                                          (mixto: small files of 0 to 64 KiB, spread evenly)
//                                          stored forms in <carpeta>/srv, manifiesto.json (addresses start
//                                          with @URL@) and esperados.json for verification
// Each prints one JSON line with the seconds taken and what else it measured.
#include "core/aplicacion.h"
#include "core/archivos.h"
#include "juegos/descargas.h"
#include "juegos/gestion.h"
#include "juegos/desempaque.h"
#include "core/sha256.h"
#include "juegos/instalacion.h"
#include "../tests/unit/servidor_http_prueba.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sys/inotify.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <zstd.h>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// Lets the install and verify commands build an `Aplicacion` without a window. Events are dropped,
// but tasks for the UI thread still run, at once and on the calling thread.
class AnfitrionMudo : public Anfitrion {
public:
  void emitir(std::string_view, const Json&) override {}
  void en_ui(std::function<void()> t) override { t(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}
};

struct SumideroMudo : ProgressSink {
  void report(const DownloadProgress&) override {}
};

double segundos_desde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Errors go to stderr, which leaves stdout to the results that the script reads; the 1 returned
// becomes the exit status.
int fallar(const std::string& texto) {
  std::cerr << texto << "\n";
  return 1;
}

// Offers the regular files directly inside the folder, as they are at the start; subfolders are
// not entered. The address is flushed with endl so that a script reading through a pipe gets it
// while the server is still running.
int servir(const fs::path& carpeta) {
  prueba::ServidorHttp s;
  for (auto& e : fs::directory_iterator(carpeta))
    if (e.is_regular_file()) s.poner_archivo("/" + e.path().filename().string(), e.path());
  std::cout << s.url("/") << std::endl;
  std::string linea;
  // Blocks until stdin closes; the server lives as long as this function does.
  while (std::getline(std::cin, linea)) {
  }
  return 0;
}

int bajar(const std::string& url, const fs::path& destino, std::uint64_t limite) {
  ClienteHttp cliente;
  DownloadControl control;
  SumideroMudo sink;
  std::optional<Limitador> l;
  // A limit of 0, also what a missing argument gives, leaves the limiter empty, and the download
  // receives a null pointer in its place.
  if (limite) l.emplace(limite);
  auto t = std::chrono::steady_clock::now();
  auto r =
      download_resumable(cliente, "bench", url, destino, {"", l ? &*l : nullptr, std::nullopt, nullptr}, control, sink);
  double s = segundos_desde(t);
  if (!r) return fallar(r.error().texto);
  // The size of the finished file, which is more than what was transferred when the download
  // resumed a partial one.
  std::cout << Json{{"segundos", s}, {"bytes", fs::file_size(destino)}}.dump() << "\n";
  return 0;
}

int desempacar(const fs::path& guardado, const fs::path& destino, std::uint64_t tam, const std::string& sha,
               const std::string& compresion) {
  // The routine removes its input; a second link keeps the original for the next run.
  fs::path enlace = guardado;
  enlace += ".bench";
  // A link left by an interrupted run would make `create_hard_link` throw.
  fs::remove(enlace);
  fs::create_hard_link(guardado, enlace);
  // There is no download here, so the address is empty and the stored size 0; the size, hash and
  // compression come from the command line.
  RemoteFile e{destino.filename().string(), "", tam, sha, compresion, 0};
  auto t = std::chrono::steady_clock::now();
  auto r = install_staged_file(enlace, destino, e);
  double s = segundos_desde(t);
  fs::remove(enlace);
  if (!r) return fallar(r.error().texto);
  std::cout << Json{{"segundos", s}, {"bytes", tam}}.dump() << "\n";
  return 0;
}

// Sums the size of the resume file each time a rewrite lands, to count the bytes spent on it.
class MedidorProgreso {
public:
  // The folder must exist before it can be watched. The watch is for renames into it, the way a
  // finished rewrite of the resume file arrives, and the thread starts last, once `fd_` is valid.
  explicit MedidorProgreso(const fs::path& carpeta) : carpeta_(carpeta / ".velquora") {
    fs::create_directories(carpeta_);
    fd_ = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd_, carpeta_.c_str(), IN_MOVED_TO);
    hilo_ = std::thread([this] { bucle(); });
  }
  ~MedidorProgreso() {
    // `bucle` sees the flag within about 50 ms, its poll timeout. The descriptor is closed after
    // the join, so the thread cannot read from a closed one.
    parar_ = true;
    hilo_.join();
    ::close(fd_);
  }
  std::uint64_t bytes = 0, escrituras = 0;

private:
  void bucle() {
    // Aligned because the bytes are read in place as `inotify_event` structures.
    alignas(inotify_event) char bufer[8192];
    while (!parar_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(fd_, bufer, sizeof bufer);
      // One read can return several events. A failed read gives -1 and skips the loop.
      for (ssize_t i = 0; i < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(bufer + i);
        if (ev->len && std::string_view(ev->name) == "progreso.json") {
          std::error_code ec;
          bytes += fs::file_size(carpeta_ / "progreso.json", ec);
          ++escrituras;
        }
        // Events vary in length: the header plus a name padded with zeros. For "progreso.json", 14
        // bytes with its terminator, that is 16 + 16 = 32.
        i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }
  fs::path carpeta_;
  int fd_;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
};

// Refuses JSON whose top level is not an array, since both callers decode a list of files from it.
Resultado<Json> leer_manifiesto(const fs::path& ruta) {
  auto j = leer_json(VQ_TRY(leer_archivo(ruta)));
  if (!j.is_array()) return fallo("manifiesto inválido");
  return j;
}

int instalar_cmd(const fs::path& manifiesto, const fs::path& carpeta, std::uint64_t limite) {
  auto j = leer_manifiesto(manifiesto);
  if (!j) return fallar(j.error().texto);
  auto archivos = decodificar<std::vector<RemoteFile>>(*j);
  if (!archivos) return fallar(archivos.error().texto);
  AnfitrionMudo anfitrion;
  Aplicacion app(Configuracion{}, Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games"), anfitrion);
  ClienteHttp cliente;
  CarpetasEnUso en_uso;
  DownloadControl control;
  PedidoInstalacion pedido{"bench", std::move(*archivos), carpeta, limite};
  // Adds up the stored sizes, that is, the compressed form where there is one, to set the bytes
  // spent on the resume file against the bytes to download.
  std::uint64_t guardados = 0;
  for (auto& a : pedido.files) guardados += a.storedSize;
  // Created before the clock starts, so the watch is in place for the first rewrite and setting it
  // up is not timed.
  MedidorProgreso medidor(carpeta);
  auto t = std::chrono::steady_clock::now();
  auto r = instalar(app, cliente, en_uso, pedido, control);
  double s = segundos_desde(t);
  // Two poll periods for the watcher to count the last rewrites; `s` is already taken, so the
  // pause is not in the result.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!r) return fallar(r.error().texto);
  std::cout << Json{{"segundos", s},
                    {"archivos", pedido.files.size()},
                    {"bytes_guardados", guardados},
                    {"bytes_progreso", medidor.bytes},
                    {"escrituras_progreso", medidor.escrituras}}
                   .dump()
            << "\n";
  return 0;
}

int verificar_cmd(const fs::path& carpeta, const fs::path& manifiesto) {
  auto j = leer_manifiesto(manifiesto);
  if (!j) return fallar(j.error().texto);
  auto archivos = decodificar<std::vector<ArchivoEsperado>>(*j);
  if (!archivos) return fallar(archivos.error().texto);
  AnfitrionMudo anfitrion;
  Aplicacion app(Configuracion{}, Rutas::del_usuario("com.velquoragames.launcher", "Velquora Games"), anfitrion);
  CarpetasEnUso en_uso;
  auto t = std::chrono::steady_clock::now();
  // The length of the list returned is printed as "malos" and does not change the exit status; 1
  // means that the check itself could not be done.
  auto r = verificar_archivos(app, en_uso, "bench", carpeta.string(), *archivos);
  double s = segundos_desde(t);
  if (!r) return fallar(r.error().texto);
  std::cout << Json{{"segundos", s}, {"malos", r->size()}}.dump() << "\n";
  return 0;
}

// Game-like content: stretches of noise between repeated text, about 3:1 under zstd.
std::string contenido(std::size_t n, std::uint32_t semilla) {
  std::string s(n, '\0');
  // The content depends on the seed and the length alone, so repeated runs generate identical
  // files.
  std::uint32_t x = semilla * 2654435761u + 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Works in blocks of 4096 bytes: block 0 is noise, 1 and 2 are the 15-character text repeated,
    // 3 is noise again. A file of up to 4096 bytes is therefore all noise.
    s[i] = (i / 4096) % 3 == 0 ? static_cast<char>(x >> 24) : "velquora games "[i % 15];
  }
  return s;
}

int generar(const fs::path& carpeta, int grandes, std::size_t mib, bool zstd, int pequenos,
            std::optional<std::size_t> bytes) {
  fs::create_directories(carpeta / "srv");
  Json manifiesto = Json::array(), esperados = Json::array();
  auto agregar = [&](const std::string& ruta, const std::string& datos, bool comprimir) {
    std::string guardado = datos;
    if (comprimir) {
      // Grown to zstd's worst case first, then cut to the length that the compression at level 3
      // returns.
      guardado.resize(ZSTD_compressBound(datos.size()));
      guardado.resize(ZSTD_compress(guardado.data(), guardado.size(), datos.data(), datos.size(), 3));
    }
    Sha256 h;
    // The hash and "size" describe the unpacked data; "storedSize" alone describes what is in srv.
    h.agregar(datos.data(), datos.size());
    auto sha = h.terminar_hex();
    // The number of entries so far gives f0, f1 and so on: unique names in one flat folder, which
    // is what `servir` can offer.
    std::string nombre = "f" + std::to_string(manifiesto.size());
    (void)escribir_atomico(carpeta / "srv" / nombre, guardado);
    manifiesto.push_back({{"path", ruta},
                          {"url", "@URL@" + nombre},
                          {"size", datos.size()},
                          {"sha256", sha},
                          {"compression", comprimir ? "zstd" : "raw"},
                          {"storedSize", guardado.size()}});
    esperados.push_back({{"path", ruta}, {"size", datos.size()}, {"sha256", sha}});
  };
  // `mib << 20` turns MiB into bytes, so 64 becomes 67108864. The index is the seed, which makes
  // the large files differ from one another.
  for (int i = 0; i < grandes; ++i) agregar("datos/grande" + std::to_string(i) + ".pak", contenido(mib << 20, i), zstd);
  // Small files go to 100 folders, so number 257 is recursos/57/p257, and are stored raw whatever
  // the large ones use. Mixed sizes come from scrambling the index: file 0 is empty, file 1 has
  // 28087 bytes, and the remainder keeps them between 0 and 65536.
  for (int i = 0; i < pequenos; ++i)
    agregar("recursos/" + std::to_string(i % 100) + "/p" + std::to_string(i),
            contenido(bytes ? *bytes : (static_cast<std::uint32_t>(i) * 2654435761u >> 7) % (64 * 1024 + 1), 1000 + i),
            false);
  (void)escribir_atomico(carpeta / "manifiesto.json", manifiesto.dump());
  (void)escribir_atomico(carpeta / "esperados.json", esperados.dump());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // A missing argument counts as 0, which the optional rate limits take as no limit; text that is
  // not a number makes stoull throw.
  auto n = [&](std::size_t i) { return a.size() > i ? std::stoull(a[i]) : 0ull; };
  if (a.size() >= 2 && a[0] == "servir") return servir(a[1]);
  if (a.size() >= 3 && a[0] == "bajar") return bajar(a[1], a[2], n(3));
  if (a.size() >= 6 && a[0] == "desempacar") return desempacar(a[1], a[2], n(3), a[4], a[5]);
  if (a.size() >= 3 && a[0] == "instalar") return instalar_cmd(a[1], a[2], n(3));
  if (a.size() >= 3 && a[0] == "verificar") return verificar_cmd(a[1], a[2]);
  // Any compression word other than "zstd" means raw. A command with too few arguments matches no
  // branch and ends at the usage message.
  if (a.size() >= 7 && a[0] == "generar")
    return generar(a[1], static_cast<int>(n(2)), n(3), a[4] == "zstd", static_cast<int>(n(5)),
                   a[6] == "mixto" ? std::nullopt : std::optional<std::size_t>(n(6)));
  return fallar("uso: servir | bajar | desempacar | instalar | verificar | generar (ver el comienzo del código)");
}
