#include "medios/herramienta_video.h"

#include "core/aplicacion.h"
#include "core/archivos.h"
#include "core/descriptor.h"
#include "core/es.h"
#include "core/sha256.h"
#include "core/texto.h"
#include "core/zip_lectura.h"
#include "platform/aparte.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

inline constexpr std::string_view kProgramaCambiado = "La herramienta de video cambió desde que se bajó: no se usó.";

inline constexpr std::string_view kMarcador = ".verificado";
inline constexpr std::string_view kOtroDigesto =
    "La herramienta de video bajada no es la esperada (SHA-256 distinto): no se usó.";
inline constexpr std::string_view kNoSeInstalo = "No se pudo instalar la herramienta de video";

std::string no_se_pudo_abrir(int codigo) { return "No se pudo abrir ffmpeg: " + texto_error_so(codigo); }

} // namespace

// The runs not reaped yet, by process id. A run's id stays its own until it is reaped, so a group is
// signalled only under this lock and only while its leader is still unreaped. Complete only here: nothing else
// can lift the quit.
struct CorridasHerramienta {
  std::mutex cerrojo;
  std::set<pid_t> vivas;
  bool cerrando = false; // the launcher is quitting: no new run starts
};

namespace {

class Proceso final : public ProcesoHerramienta {
public:
  Proceso(pid_t pid, Descriptor salida, Descriptor errores, std::shared_ptr<CorridasHerramienta> corridas)
      : pid_(pid), salida_(std::move(salida)), errores_(std::move(errores)), corridas_(std::move(corridas)) {}
  ~Proceso() override {
    terminar();
    (void)esperar();
  }
  int salida() const override { return salida_.get(); }
  int errores() const override { return errores_.get(); }
  void terminar() override {
    std::lock_guard l(corridas_->cerrojo);
    if (corridas_->vivas.contains(pid_)) ::kill(-pid_, SIGKILL);
  }
  std::optional<int> esperar() override {
    if (fin_) return *fin_;
    // Waits without reaping, so the id cannot be taken by another process while a group signal may
    // still be sent to it; then reaps it under the lock.
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (r != 0 && errno == EINTR);
    std::lock_guard l(corridas_->cerrojo);
    corridas_->vivas.erase(pid_);
    // A wait that failed leaves nothing to reap: the id is no longer known to be ours.
    fin_ = r == 0 ? plataforma::esperar_hijo(pid_) : std::nullopt;
    return *fin_;
  }

private:
  pid_t pid_;
  Descriptor salida_, errores_;
  std::shared_ptr<CorridasHerramienta> corridas_;
  std::optional<std::optional<int>> fin_;
};

// A file or folder that only root can have written: owned by root, not writable by its group or others.
bool solo_de_root(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

inline constexpr std::string_view kSistemaInseguro =
    "El ffmpeg del sistema se puede modificar sin ser administrador: no se usó.";

// Every folder above `programa`, which is absolute, has no links and is root's. Each entry on the way is then
// root's, and a sticky folder of root's lets nobody else rename or remove those (as /tmp is).
Hecho carpetas_de_root(const fs::path& programa) {
  for (auto carpeta = programa.parent_path();; carpeta = carpeta.parent_path()) {
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) != 0) return fallo_so(errno);
    const bool pegajosa = st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if (!S_ISDIR(st.st_mode) || !(solo_de_root(st) || pegajosa))
      return fallo(Clase::Integridad, std::string(kSistemaInseguro));
    if (carpeta == carpeta.root_path()) return {};
  }
}

class Instalada final : public HerramientaVideo {
public:
  // Without a digest, the program is the system's and is held to root's ownership instead.
  Instalada(fs::path programa, std::optional<std::string> sha256, std::shared_ptr<CorridasHerramienta> corridas)
      : programa_(std::move(programa)), sha256_(std::move(sha256)), corridas_(std::move(corridas)) {}

  Resultado<std::unique_ptr<ProcesoHerramienta>> iniciar(const CorridaHerramienta& corrida) override {
    Descriptor programa(::open(programa_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!programa.valido()) {
      // A link put where the program was is a replacement, not a missing program.
      if (errno == ELOOP) return fallo(Clase::Integridad, std::string(kProgramaCambiado));
      return fallo(Clase::Sistema, no_se_pudo_abrir(errno), errno);
    }
    struct stat st {};
    if (::fstat(programa.get(), &st) != 0) return fallo(Clase::Sistema, no_se_pudo_abrir(errno), errno);
    if (!S_ISREG(st.st_mode)) return fallo(Clase::Integridad, std::string(kProgramaCambiado));
    if (sha256_) {
      auto digesto = sha256_descriptor_hex(programa.get());
      if (!digesto) return fallo(Clase::Sistema, "No se pudo abrir ffmpeg: " + digesto.error().texto);
      if (!mismo_sha256(*digesto, *sha256_)) return fallo(Clase::Integridad, std::string(kProgramaCambiado));
    } else {
      if (!solo_de_root(st)) return fallo(Clase::Integridad, std::string(kSistemaInseguro));
      VQ_TRY(carpetas_de_root(programa_));
    }

    auto salida = crear_tubo();
    if (!salida) return fallo(Clase::Sistema, "No se pudo abrir ffmpeg: " + salida.error().texto);
    Tubo errores;
    if (corrida.leer_errores) {
      auto t = crear_tubo();
      if (!t) return fallo(Clase::Sistema, "No se pudo abrir ffmpeg: " + t.error().texto);
      errores = std::move(*t);
    }
    plataforma::Programa p{.argumentos = {std::string(kProgramaFfmpeg)},
                           .sesion_propia = true,
                           .esperado = true,
                           .abierto = programa.get(),
                           .carpeta = corrida.carpeta,
                           .flujos = plataforma::Programa::Flujos{salida->escritura.get(), errores.escritura.get()},
                           .muere_con_nosotros = true};
    p.argumentos.insert(p.argumentos.end(), corrida.argumentos.begin(), corrida.argumentos.end());
    // Registered under the lock, so a quit meanwhile either sees the run or keeps it from starting.
    std::lock_guard l(corridas_->cerrojo);
    if (corridas_->cerrando) return std::unexpected(error_cancelado());
    auto pid = plataforma::iniciar_aparte(p);
    if (!pid) return fallo(Clase::Sistema, no_se_pudo_abrir(pid.error().codigo), pid.error().codigo);
    corridas_->vivas.insert(*pid);
    return std::make_unique<Proceso>(*pid, std::move(salida->lectura), std::move(errores.lectura), corridas_);
  }

private:
  fs::path programa_;
  std::optional<std::string> sha256_;
  std::shared_ptr<CorridasHerramienta> corridas_;
};

// ---- the tool on disk ----

fs::path archivo_parcial(const fs::path& carpeta) {
  // "ffmpeg-8.1.3" has the extension ".3": the archive is "ffmpeg-8.1.zip.parcial" beside the folder.
  return fs::path(carpeta).replace_extension("zip.parcial");
}

bool termina_en(std::string_view nombre, std::string_view fin) {
  return nombre.size() >= fin.size() && igual_sin_mayusculas(nombre.substr(nombre.size() - fin.size()), fin);
}

// A flat archive carries the programs and their notes only: anything the program could load beside it
// would escape the check of its digest.
bool nombre_aceptado(std::string_view nombre) {
  if (nombre.empty() || nombre.size() > 80 || nombre.front() == '.') return false;
  for (char c : nombre) {
    bool vale =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!vale) return false;
  }
  return nombre == kProgramaFfmpeg || nombre == "ffprobe" || termina_en(nombre, ".txt") || termina_en(nombre, ".md");
}

Hecho copiar_entrada(zip_file_t* entrada, const fs::path& destino, bool programa, const std::atomic<bool>& cancelar) {
  Descriptor fd(::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, programa ? 0755 : 0644));
  if (!fd.valido()) return fallo_so(errno);
  std::vector<char> bloque(256 * 1024);
  for (;;) {
    if (cancelar) return std::unexpected(error_cancelado());
    const zip_int64_t n = zip_fread(entrada, bloque.data(), bloque.size());
    if (n < 0) return fallo(zip_error_strerror(zip_file_get_error(entrada)));
    if (n == 0) break;
    VQ_TRY(escribir_todo(fd.get(), std::string_view(bloque.data(), static_cast<std::size_t>(n))));
  }
  return fd.cerrar();
}

// ---- the download ----

std::string segundos(std::chrono::milliseconds ms) { return std::to_string((ms.count() + 999) / 1000) + " s"; }

// Hashes and writes the archive as it arrives, paces the progress events and ends the transfer on a
// cancel or when the peer goes quiet for longer than allowed.
class Descarga final : public ReceptorHttp {
public:
  enum class Parada { Ninguna, Cancelada, Estado, Escritura, SinRespuesta, SinDatos, Sobrante };

  Descarga(fs::path parcial, const DescripcionHerramienta& d, const EmitirVertical& emitir,
           const std::atomic<bool>& cancelar, const LimitesDescarga& limites)
      : parcial_(std::move(parcial)), descripcion_(d), emitir_(emitir), cancelar_(cancelar), limites_(limites),
        inicio_(std::chrono::steady_clock::now()) {}

  bool al_responder(const CabeceraHttp& c) override {
    if (cancelar_) return parar(Parada::Cancelada);
    if (c.estado < 200 || c.estado > 299) {
      estado_ = c.estado;
      return parar(Parada::Estado);
    }
    total_ = c.largo.value_or(descripcion_.bytes);
    archivo_ = Descriptor(::open(parcial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!archivo_.valido()) return escritura(errno);
    respondio_ = true;
    ultimo_dato_ = ultimo_evento_ = std::chrono::steady_clock::now();
    return true;
  }

  bool al_recibir(std::string_view trozo) override {
    if (cancelar_) return parar(Parada::Cancelada);
    // Past the archive's known size it cannot be the archive: a host that never ends fills no disk.
    if (descripcion_.bytes > 0 && trozo.size() > descripcion_.bytes - hecho_) return parar(Parada::Sobrante);
    sha_.agregar(trozo.data(), trozo.size());
    if (auto r = escribir_todo(archivo_.get(), trozo); !r) return escritura(r.error().codigo);
    hecho_ += trozo.size();
    const auto ahora = std::chrono::steady_clock::now();
    ultimo_dato_ = ahora;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(ahora - ultimo_evento_).count() > 200) {
      ultimo_evento_ = ahora;
      emitir_(carga_descargando(hecho_, total_));
    }
    return true;
  }

  bool seguir() override {
    if (cancelar_) return parar(Parada::Cancelada);
    const auto ahora = std::chrono::steady_clock::now();
    if (!respondio_ && ahora - inicio_ > limites_.sin_respuesta) return parar(Parada::SinRespuesta);
    if (respondio_ && ahora - ultimo_dato_ > limites_.sin_datos) return parar(Parada::SinDatos);
    return true;
  }

  // Closes the archive, keeping its digest; a failed close is the system's error.
  Resultado<std::string> terminar() {
    VQ_TRY(archivo_.cerrar());
    return sha_.terminar_hex();
  }

  Parada parada() const { return parada_; }
  long estado() const { return estado_; }
  int error_escritura() const { return error_; }
  std::uint64_t hecho() const { return hecho_; }
  bool creo_archivo() const { return respondio_; }

private:
  bool parar(Parada p) {
    parada_ = p;
    return false;
  }
  bool escritura(int codigo) {
    error_ = codigo;
    return parar(Parada::Escritura);
  }

  fs::path parcial_;
  const DescripcionHerramienta& descripcion_;
  const EmitirVertical& emitir_;
  const std::atomic<bool>& cancelar_;
  LimitesDescarga limites_;
  std::chrono::steady_clock::time_point inicio_, ultimo_dato_, ultimo_evento_;
  Descriptor archivo_;
  Sha256 sha_;
  std::uint64_t hecho_ = 0, total_ = 0;
  bool respondio_ = false;
  Parada parada_ = Parada::Ninguna;
  long estado_ = 0;
  int error_ = 0;
};

// The program's own digest, read off the disk.
bool programa_intacto(const fs::path& programa, const std::string& sha256_programa) {
  auto d = sha256_archivo_hex(programa);
  return d && mismo_sha256(*d, sha256_programa);
}

} // namespace

DescripcionHerramienta descripcion_herramienta(const Configuracion& c) {
  std::string medios = c.servicios.medios;
  while (medios.ends_with('/')) medios.pop_back();
  return {medios + std::string(kRutaFfmpeg), c.herramienta_video.sha256, c.herramienta_video.sha256_programa,
          c.herramienta_video.bytes};
}

bool describe_herramienta(const DescripcionHerramienta& d) {
  return es_sha256_minusculas(d.sha256) && es_sha256_minusculas(d.sha256_programa);
}

fs::path carpeta_ffmpeg(const Rutas& rutas, const LeerEntorno& entorno) {
  auto local = entorno("LOCALAPPDATA");
  fs::path base = local && !local->empty() ? fs::path(*local) : rutas.base_local;
  if (base.empty()) return {};
  return base / "Velquora Games" / "Herramientas" / ("ffmpeg-" + std::string(kVersionFfmpeg));
}

std::optional<fs::path> verificar_ffmpeg(const fs::path& carpeta, const DescripcionHerramienta& descripcion) {
  if (carpeta.empty() || descripcion.sha256.empty()) return std::nullopt;
  auto marcador = leer_archivo(carpeta / kMarcador);
  if (!marcador || !es_utf8(*marcador) || recortar(*marcador) != descripcion.sha256) return std::nullopt;
  auto programa = carpeta / kProgramaFfmpeg;
  if (!es_regular_sin_enlace(programa)) return std::nullopt;
  return programa;
}

Hecho instalar_ffmpeg(const fs::path& archivo, const fs::path& carpeta, const std::atomic<bool>& cancelar) {
  Descriptor fd(::open(archivo.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valido()) return fallo_so(errno);
  int codigo = 0;
  ArchivoZip zip(zip_fdopen(fd.get(), ZIP_RDONLY, &codigo));
  if (!zip) return fallo("Zip inválido: " + texto_zip(codigo));
  (void)fd.soltar(); // the archive owns it now
  std::error_code ec;
  fs::remove_all(carpeta, ec);
  fs::create_directories(carpeta, ec);
  if (ec) return fallo_so(ec.value());
  const zip_int64_t entradas = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < entradas; ++i) {
    if (cancelar) return std::unexpected(error_cancelado());
    EntradaZip entrada(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entrada) return fallo(zip_error_strerror(zip_get_error(zip.get())));
    const char* crudo = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const std::string nombre = crudo ? crudo : "";
    if (nombre.ends_with('/') || nombre.ends_with('\\')) continue;
    if (!nombre_aceptado(nombre)) return fallo("Archivo inesperado en ffmpeg: " + nombre);
    const bool programa = nombre == kProgramaFfmpeg || nombre == "ffprobe";
    VQ_TRY(copiar_entrada(entrada.get(), carpeta / nombre, programa, cancelar));
  }
  if (!es_regular_sin_enlace(carpeta / kProgramaFfmpeg)) return fallo("El paquete de ffmpeg no trae ffmpeg");
  return {};
}

Resultado<fs::path> asegurar_ffmpeg(ClienteHttp& cliente, const DescripcionHerramienta& descripcion,
                                    const fs::path& carpeta, const EmitirVertical& emitir,
                                    const std::atomic<bool>& cancelar, const LimitesDescarga& limites) {
  // A build that describes no tool has nothing to download.
  if (carpeta.empty() || !describe_herramienta(descripcion)) return fallo(std::string(kNoSeInstalo));
  if (auto listo = verificar_ffmpeg(carpeta, descripcion);
      listo && programa_intacto(*listo, descripcion.sha256_programa))
    return *listo;
  const fs::path parcial = archivo_parcial(carpeta);
  VQ_TRY(crear_carpeta_privada(carpeta.parent_path()));

  Descarga descarga(parcial, descripcion, emitir, cancelar, limites);
  const ResultadoHttp r = cliente.obtener({.url = descripcion.url}, descarga);
  auto sin_parcial = [&] {
    std::error_code ec;
    fs::remove(parcial, ec);
  };
  auto digesto = descarga.terminar();
  switch (descarga.parada()) {
  case Descarga::Parada::Cancelada: sin_parcial(); return std::unexpected(error_cancelado());
  case Descarga::Parada::Sobrante: sin_parcial(); return fallo(Clase::Integridad, std::string(kOtroDigesto));
  case Descarga::Parada::Estado: {
    const long e = descarga.estado();
    return fallo(Clase::Http,
                 "No se pudo bajar la herramienta de video (" + std::to_string(e) + " " + std::string(frase_estado(e)) +
                     ")",
                 static_cast<int>(e));
  }
  case Descarga::Parada::Escritura: return fallo_so(descarga.error_escritura());
  case Descarga::Parada::SinRespuesta:
    return fallo("No se pudo bajar la herramienta de video: no hubo respuesta en " + segundos(limites.sin_respuesta));
  case Descarga::Parada::SinDatos:
    return fallo("Se cortó la descarga: no llegaron datos en " + segundos(limites.sin_datos));
  case Descarga::Parada::Ninguna: break;
  }
  switch (r.fin) {
  case FinHttp::SinRespuesta: return fallo("No se pudo bajar la herramienta de video: " + r.error);
  case FinHttp::Rota: return fallo("Se cortó la descarga: " + r.error);
  case FinHttp::Corta:
    return fallo("Se cortó la descarga: llegaron " + std::to_string(descarga.hecho()) +
                 " bytes y la conexión se cerró");
  case FinHttp::Detenida: // every stop of ours has its reason above
  case FinHttp::Completa: break;
  }
  if (!digesto) return std::unexpected(digesto.error());
  if (*digesto != descripcion.sha256) {
    sin_parcial();
    return fallo(Clase::Integridad, std::string(kOtroDigesto));
  }
  if (cancelar) {
    sin_parcial();
    return std::unexpected(error_cancelado());
  }

  emitir(carga_instalando());
  if (auto instalado = instalar_ffmpeg(parcial, carpeta, cancelar); !instalado) {
    if (instalado.error().clase == Clase::Cancelado) {
      std::error_code ec;
      fs::remove_all(carpeta, ec);
      sin_parcial();
    }
    return std::unexpected(instalado.error());
  }
  // The archive matched, so a program that does not is not the one it carried.
  if (!programa_intacto(carpeta / kProgramaFfmpeg, descripcion.sha256_programa)) {
    sin_parcial();
    return fallo(Clase::Integridad, std::string(kOtroDigesto));
  }
  sin_parcial();
  VQ_TRY(escribir_atomico(carpeta / kMarcador, descripcion.sha256, 0600));
  if (auto listo = verificar_ffmpeg(carpeta, descripcion)) return *listo;
  return fallo(std::string(kNoSeInstalo));
}

std::unique_ptr<HerramientaVideo> herramienta_instalada(fs::path programa, std::string sha256_programa,
                                                        std::shared_ptr<CorridasHerramienta> corridas) {
  return std::make_unique<Instalada>(std::move(programa), std::move(sha256_programa), std::move(corridas));
}

Resultado<fs::path> ffmpeg_del_sistema(const fs::path& programa) {
  std::error_code ec;
  auto real = fs::canonical(programa, ec);
  if (ec == std::errc::no_such_file_or_directory)
    return fallo(Clase::Ausente, "No está instalado ffmpeg: instalá el paquete ffmpeg del sistema para exportar.");
  if (ec) return fallo_so(ec.value());
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return fallo_so(errno);
  if (!S_ISREG(st.st_mode))
    return fallo(Clase::Ausente, "No está instalado ffmpeg: " + programa.string() + " no es un programa.");
  // Root's ownership says the package manager put it there; a program the user could write is not checked by
  // anything else.
  if (!solo_de_root(st) || (::geteuid() != 0 && ::access(real.c_str(), W_OK) == 0))
    return fallo(Clase::Integridad, std::string(kSistemaInseguro));
  VQ_TRY(carpetas_de_root(real));
  return real;
}

std::unique_ptr<HerramientaVideo> herramienta_del_sistema(fs::path programa,
                                                          std::shared_ptr<CorridasHerramienta> corridas) {
  return std::make_unique<Instalada>(std::move(programa), std::nullopt, std::move(corridas));
}

std::shared_ptr<CorridasHerramienta> corridas_herramienta() { return std::make_shared<CorridasHerramienta>(); }

void terminar_corridas(CorridasHerramienta& corridas) {
  std::lock_guard l(corridas.cerrojo);
  corridas.cerrando = true;
  for (pid_t pid : corridas.vivas) ::kill(-pid, SIGKILL);
}

void registrar_herramienta_video(TablaComandos& t) {
  // On the UI thread: the marker and the program's metadata only, never its digest.
  t.agregar(comando("vertical_estado", Modo::Ui, [](Aplicacion& app) {
    const auto d = descripcion_herramienta(app.configuracion());
    if (!describe_herramienta(d)) {
      const bool hay = ffmpeg_del_sistema().has_value();
      return Json{{"bytesDescarga", 0}, {"listo", hay}, {"windows", hay}};
    }
    const bool listo = verificar_ffmpeg(carpeta_ffmpeg(app.rutas()), d).has_value();
    return Json{{"bytesDescarga", d.bytes}, {"listo", listo}, {"windows", true}};
  }));
}

} // namespace vq
