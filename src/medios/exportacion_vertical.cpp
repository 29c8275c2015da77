#include "medios/exportacion_vertical.h"

#include "core/archivos.h"
#include "core/cliente_http.h"
#include "core/cripto.h"
#include "core/texto.h"
#include "medios/accion.h"
#include "medios/marca.h"
#include "medios/registro.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vq {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kPrefijoTextos = "data:image/png;base64,";
constexpr std::size_t kMaxTextos = 8 * 1024 * 1024;
constexpr std::size_t kMaxErrores = 64 * 1024;
constexpr std::string_view kPrefijoTrabajo = "_vertical-";
// No progress line comes near this; a longer one is skipped, not kept.
constexpr std::size_t kMaxLinea = 8192;

// The work folder of one export, gone when the export ends, whatever it answers. Made and removed under the
// state's lock, so a quit that did not see the export end finds the folder, or none is made.
class CarpetaTrabajo {
public:
  explicit CarpetaTrabajo(const Vertical& vertical) : vertical_(vertical) {}
  CarpetaTrabajo(const CarpetaTrabajo&) = delete;
  CarpetaTrabajo& operator=(const CarpetaTrabajo&) = delete;
  ~CarpetaTrabajo() {
    std::lock_guard l(vertical_.cerrojo);
    if (ruta_.empty()) return;
    std::error_code ec;
    fs::remove_all(ruta_, ec);
    vertical_.trabajo.clear();
  }
  Hecho crear(const fs::path& raiz) {
    std::lock_guard l(vertical_.cerrojo);
    if (vertical_.cerrado.load()) return std::unexpected(error_cancelado());
    ruta_ = VQ_TRY(crear_trabajo_vertical(raiz));
    vertical_.trabajo = ruta_;
    return {};
  }
  const fs::path& ruta() const { return ruta_; }

private:
  const Vertical& vertical_;
  fs::path ruta_;
};

// mkdtemp's name: the prefix and six letters or digits.
bool es_nombre_trabajo(std::string_view nombre) {
  if (nombre.size() != kPrefijoTrabajo.size() + 6 || !nombre.starts_with(kPrefijoTrabajo)) return false;
  return std::ranges::all_of(nombre.substr(kPrefijoTrabajo.size()), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

} // namespace

Resultado<fs::path> crear_trabajo_vertical(const fs::path& raiz) {
  std::string plantilla = (raiz / (std::string(kPrefijoTrabajo) + "XXXXXX")).string();
  if (!::mkdtemp(plantilla.data())) return fallo_so(errno);
  fs::path carpeta = plantilla;
  // The start-up clean-up removes nothing without the mark, the captures root being possibly a folder of the user's.
  if (auto marcada = marcar_carpeta(carpeta); !marcada) {
    std::error_code ec;
    fs::remove(carpeta, ec);
    return std::unexpected(marcada.error());
  }
  return carpeta;
}

namespace {

inline constexpr std::string_view kSinCodificador =
    "La herramienta de video no trae un codificador H.264 que se pueda usar (libx264 o libopenh264).";

// One encode, with its progress.
Hecho codificar(const EmitirVertical& emitir, const Vertical& vertical, HerramientaVideo& herramienta,
                const TramoVertical& tramo, const fs::path& trabajo, std::chrono::milliseconds sin_avance,
                std::vector<std::string> argumentos) {
  auto proceso = VQ_TRY(herramienta.iniciar({std::move(argumentos), trabajo, true}));
  LectorProgreso lector(tramo.largo, [&](double p) { emitir(carga_exportando(p)); });
  std::string errores;
  auto estado = VQ_TRY(seguir_corrida(
      *proceso, {vertical.cancelar, sin_avance}, [&](std::string_view t) { lector.leer(t); }, errores));
  lector.terminar();
  if (estado != 0) return fallo(texto_fallo_herramienta(errores));
  return {};
}

Resultado<ResultadoVertical> exportar_vertical(const EmitirVertical& emitir, const Vertical& vertical,
                                               HerramientaVideo& herramienta, const Opciones& opciones,
                                               const Item& item, const TramoVertical& tramo, const fs::path& clip,
                                               const fs::path& trabajo, std::string_view id,
                                               const std::vector<CodificadorVideo>& codificadores,
                                               std::chrono::milliseconds sin_avance) {
  std::optional<fs::path> textos;
  if (opciones.textos) {
    auto png = VQ_TRY(decodificar_textos(*opciones.textos));
    textos = trabajo / "textos.png";
    VQ_TRY(escribir_nuevo(*textos, png));
  }

  const std::uint32_t ancho = ancho_escalado(item.ancho, item.alto);
  const Encuadre encuadre = encuadre_de(opciones.encuadre, ancho);
  std::uint32_t x_inicial = 0;
  if (encuadre == Encuadre::Accion)
    x_inicial = VQ_TRY(analizar_accion(emitir, vertical, herramienta, clip, tramo.inicio, tramo.largo, item.ancho,
                                       item.alto, ancho, trabajo, sin_avance));
  const auto grafo = grafo_vertical(encuadre, ancho, x_inicial, textos.has_value());

  const fs::path salida = trabajo / "vertical.mp4";
  const bool sonido = tiene_sonido(clip);
  // A second run with the next encoder: a hardware encoder that fails on this machine, or a build of the tool
  // whose first encoder does not work, still exports.
  Hecho codificado = fallo(std::string(kSinCodificador));
  for (std::size_t i = 0; i < std::min<std::size_t>(codificadores.size(), 2); ++i) {
    if (i > 0) {
      // A cancel that came as the first run failed is the answer: the user asked for no more runs.
      if (vertical.cancelar.load()) return std::unexpected(error_cancelado());
      emitir(carga_exportando(0));
    }
    codificado = codificar(emitir, vertical, herramienta, tramo, trabajo, sin_avance,
                           argumentos_exportacion(tramo, clip, textos, sonido, grafo, salida, codificadores[i]));
    if (codificado || codificado.error().clase == Clase::Cancelado) break;
  }
  VQ_TRY(codificado);

  const fs::path destino = clip.parent_path() / (std::string(id) + "-9x16.mp4");
  VQ_TRY(mover_resultado(salida, destino));
  std::error_code ec;
  auto bytes = fs::file_size(destino, ec);
  if (ec) return fallo_so(ec.value());
  return ResultadoVertical{destino.string(), bytes, tramo.largo};
}

} // namespace

Resultado<TramoVertical> tramo_vertical(const Opciones& opciones, std::optional<std::uint32_t> duracion_ms) {
  std::uint32_t fin = opciones.finMs;
  if (duracion_ms && *duracion_ms != 0 && *duracion_ms < fin) fin = *duracion_ms;
  std::uint32_t inicio = std::min(opciones.inicioMs, fin);
  std::uint32_t largo = fin - inicio;
  if (largo < 1000) return fallo("El recorte tiene que durar al menos 1 segundo");
  if (largo > 60000) return fallo("El recorte puede durar 60 segundos como máximo");
  return TramoVertical{inicio, largo};
}

std::string texto_segundos(std::uint32_t ms) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%u.%03u", ms / 1000, ms % 1000);
  return texto;
}

std::uint32_t ancho_escalado(std::uint32_t ancho, std::uint32_t alto) {
  return redondear_u32(static_cast<double>(ancho) * 1920.0 / (alto == 0 ? 1.0 : static_cast<double>(alto))) & ~1u;
}

Resultado<std::string> decodificar_textos(std::string_view textos) {
  if (!textos.starts_with(kPrefijoTextos)) return fallo("Textos inválidos");
  // Refused by its length before anything is decoded.
  if (textos.size() - kPrefijoTextos.size() > 4 * ((kMaxTextos + 2) / 3)) return fallo("Textos inválidos");
  auto bytes = base64_estricto(textos.substr(kPrefijoTextos.size()), false);
  if (!bytes || bytes->size() < 4 || bytes->size() > kMaxTextos || !bytes->starts_with("\x89PNG"))
    return fallo("Textos inválidos");
  return std::move(*bytes);
}

Encuadre encuadre_de(std::string_view texto, std::uint32_t ancho_escalado) {
  if (texto == "accion" && ancho_escalado >= 1082) return Encuadre::Accion;
  if (texto == "completo") return Encuadre::Completo;
  return Encuadre::Centro;
}

std::string grafo_vertical(Encuadre encuadre, std::uint32_t ancho_escalado, std::uint32_t x_inicial, bool con_textos) {
  std::string grafo;
  switch (encuadre) {
  case Encuadre::Accion:
    grafo = "[0:v]scale=" + std::to_string(std::max<std::uint32_t>(ancho_escalado, 2)) +
            ":1920,sendcmd=f=accion.txt,crop@acc=1080:1920:" + std::to_string(x_inicial) + ":0[m]";
    break;
  case Encuadre::Completo:
    grafo = "[0:v]split[a][b];[a]scale=270:480:force_original_aspect_ratio=increase,crop=270:480,gblur=sigma=10,"
            "scale=1080:1920,drawbox=c=black@0.3:t=fill[f];[b]scale=1080:1920:force_original_aspect_ratio=decrease[c];"
            "[f][c]overlay=(W-w)/2:(H-h)/2[m]";
    break;
  case Encuadre::Centro: grafo = "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920[m]"; break;
  }
  grafo += con_textos ? ";[m][1:v]overlay=0:0[t]" : ";[m]null[t]";
  return grafo + ";[t]setsar=1,fps=30,format=nv12[v]";
}

std::vector<CodificadorVideo> elegir_codificadores(std::string_view lista, const std::optional<fs::path>& nodo) {
  std::set<std::string, std::less<>> listados;
  while (!lista.empty()) {
    auto fin = lista.find('\n');
    auto linea = recortar_espacios(lista.substr(0, fin));
    lista.remove_prefix(fin == std::string_view::npos ? lista.size() : fin + 1);
    // " V....D libx264   description": six flags, the first the media type, then the name.
    auto espacio = linea.find(' ');
    if (espacio != 6 || !linea.starts_with('V')) continue;
    auto resto = recortar_espacios(linea.substr(espacio));
    listados.emplace(resto.substr(0, resto.find(' ')));
  }
  std::vector<CodificadorVideo> elegidos;
  if (nodo && listados.contains("h264_vaapi")) elegidos.push_back({"h264_vaapi", *nodo});
  for (const char* software : {"libx264", "libopenh264"})
    if (listados.contains(software)) elegidos.push_back({software});
  return elegidos;
}

std::optional<fs::path> nodo_render(const fs::path& dri) {
  std::optional<fs::path> primero;
  std::error_code ec;
  for (fs::directory_iterator it(dri, ec), fin; !ec && it != fin; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD") && (!primero || it->path() < *primero))
      primero = it->path();
  return primero;
}

Resultado<std::string> lista_codificadores(HerramientaVideo& herramienta, const fs::path& programa,
                                           const fs::path& guardada, const std::atomic<bool>& cancelar) {
  struct stat st {};
  if (::stat(programa.c_str(), &st) != 0) return fallo_so(errno);
  const std::string identidad = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                std::to_string(st.st_mtim.tv_nsec) + "\n";
  if (!guardada.empty())
    if (auto texto = leer_archivo(guardada); texto && texto->starts_with(identidad))
      return texto->substr(identidad.size());
  auto proceso =
      VQ_TRY(herramienta.iniciar({{"-hide_banner", "-nostdin", "-loglevel", "error", "-encoders"}, {}, true}));
  std::string lista, errores;
  auto estado = VQ_TRY(seguir_corrida(
      *proceso, {cancelar, kSinAvance}, [&](std::string_view t) { lista += t; }, errores));
  if (estado != 0) return fallo(texto_fallo_herramienta(errores));
  // Kept for the next export; asked again when it cannot be kept.
  if (!guardada.empty()) (void)escribir_atomico(guardada, identidad + lista, 0600);
  return lista;
}

std::vector<std::string> argumentos_exportacion(const TramoVertical& tramo, const fs::path& clip,
                                                const std::optional<fs::path>& textos, bool con_sonido,
                                                std::string_view grafo, const fs::path& salida,
                                                const CodificadorVideo& codificador) {
  const auto largo = texto_segundos(tramo.largo);
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  if (!codificador.dispositivo.empty()) a.insert(a.end(), {"-vaapi_device", codificador.dispositivo.string()});
  a.insert(a.end(), {"-ss", texto_segundos(tramo.inicio), "-t", largo, "-i", clip.string()});
  if (textos) a.insert(a.end(), {"-i", textos->string()});
  if (!con_sonido) a.insert(a.end(), {"-f", "lavfi", "-t", largo, "-i", "anullsrc=r=48000:cl=stereo"});
  std::string sonido = con_sonido ? "0:a" : (textos ? "2:a" : "1:a");
  std::string filtros(grafo);
  const bool hardware = !codificador.dispositivo.empty();
  if (hardware && filtros.ends_with("[v]")) filtros.insert(filtros.size() - 3, ",hwupload");
  a.insert(a.end(), {"-filter_complex", filtros, "-map", "[v]", "-map", sonido});
  a.insert(a.end(), {"-c:v", codificador.nombre});
  // libx264 at a preset that keeps a minute of 1080x1920 well under real time on two cores.
  if (codificador.nombre == "libx264") a.insert(a.end(), {"-preset", "veryfast"});
  if (codificador.nombre != "libopenh264") a.insert(a.end(), {"-profile:v", "high"});
  a.insert(a.end(), {"-b:v", "10M", "-g", "60"});
  a.insert(a.end(), {"-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2", "-shortest", "-movflags", "+faststart",
                     "-progress", "pipe:1", "-nostats", "-f", "mp4", salida.string()});
  return a;
}

std::optional<double> leer_progreso(std::string_view linea, std::uint32_t largo_ms) {
  constexpr std::string_view kClave = "out_time_us=";
  if (!linea.starts_with(kClave)) return std::nullopt;
  auto us = leer_numero<std::int64_t>(recortar_espacios(linea.substr(kClave.size())));
  if (!us) return std::nullopt;
  double p = static_cast<double>(*us) / 1000.0 / (largo_ms == 0 ? 1.0 : static_cast<double>(largo_ms));
  return std::clamp(p, 0.0, 1.0);
}

std::string texto_fallo_herramienta(std::string_view errores) {
  // Bytes that are not text say nothing the user can read.
  if (!es_utf8(errores)) return "ffmpeg: error desconocido";
  std::string_view ultima;
  std::size_t desde = 0;
  while (desde < errores.size()) {
    std::size_t fin = errores.find('\n', desde);
    std::string_view linea = errores.substr(desde, fin == std::string_view::npos ? fin : fin - desde);
    if (linea.ends_with('\r')) linea.remove_suffix(1);
    if (!recortar_espacios(linea).empty()) ultima = linea;
    if (fin == std::string_view::npos) break;
    desde = fin + 1;
  }
  return "ffmpeg: " + (ultima.empty() ? std::string("error desconocido") : std::string(ultima));
}

bool tiene_sonido(const fs::path& clip) {
  AVFormatContext* c = nullptr;
  if (avformat_open_input(&c, clip.c_str(), nullptr, nullptr) < 0) return false;
  bool sonido = false;
  for (unsigned i = 0; i < c->nb_streams; ++i)
    if (c->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) sonido = true;
  avformat_close_input(&c);
  return sonido;
}

Hecho mover_resultado(const fs::path& origen, const fs::path& destino) {
  auto movido = reemplazar(origen, destino);
  if (movido || movido.error().codigo != EXDEV) return movido;
  fs::path copia = destino;
  copia += ".parcial";
  std::error_code ec;
  fs::remove(copia, ec);
  auto copiado = copiar_nuevo(origen, copia);
  if (copiado) copiado = reemplazar(copia, destino);
  if (!copiado) fs::remove(copia, ec);
  return copiado;
}

void terminar_exportacion(Vertical& vertical, std::chrono::milliseconds espera) {
  vertical.cerrado.store(true);
  vertical.cancelar.store(true);
  // The export's run ends now rather than at its watch's next look, and the second run is never started.
  terminar_corridas(*vertical.corridas);
  std::unique_lock l(vertical.cerrojo);
  vertical.respondio.wait_for(l, espera, [&] { return !vertical.ocupado.load(); });
  // An export held past the wait (a step that does not look at the cancel, a disk that does not answer) would
  // be cut off by the process's end with its half-written video in place.
  if (!vertical.trabajo.empty()) {
    std::error_code ec;
    fs::remove_all(vertical.trabajo, ec);
    vertical.trabajo.clear();
  }
}

void quitar_trabajos_verticales(const fs::path& raiz, fs::file_time_type antes_de) {
  std::error_code ec;
  for (fs::directory_iterator it(raiz, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!es_nombre_trabajo(it->path().filename().string())) continue;
    std::error_code ignorado;
    const auto escrito = it->last_write_time(ignorado);
    if (ignorado || escrito >= antes_de) continue;
    (void)quitar_carpeta_marcada(it->path());
  }
}

Resultado<std::optional<int>> seguir_corrida(ProcesoHerramienta& proceso, const Vigilancia& vigilancia,
                                             const std::function<void(std::string_view)>& al_leer,
                                             std::string& errores) {
  using Reloj = std::chrono::steady_clock;
  auto ultimo = Reloj::now();
  auto callado = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - ultimo); };
  // Why the run must end now, when it must.
  auto motivo = [&]() -> std::optional<Error> {
    if (vigilancia.cancelar.load()) return error_cancelado();
    if (callado() >= vigilancia.sin_avance) return Error{Clase::Espera, "La herramienta de video dejó de avanzar"};
    return std::nullopt;
  };
  auto espera = [&] { return std::clamp<std::chrono::milliseconds>(vigilancia.sin_avance - callado(), 1ms, 200ms); };

  pollfd fds[2] = {{proceso.salida(), POLLIN, 0}, {proceso.errores(), POLLIN, 0}};
  char bloque[8192];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (auto e = motivo()) {
      proceso.terminar();
      (void)proceso.esperar();
      return std::unexpected(std::move(*e));
    }
    int n = ::poll(fds, 2, static_cast<int>(espera().count()));
    if (n < 0 && errno != EINTR) {
      int codigo = errno;
      proceso.terminar();
      (void)proceso.esperar();
      return fallo_so(codigo);
    }
    for (int i = 0; n > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t r = ::read(fds[i].fd, bloque, sizeof bloque);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        // Its end, or a pipe that no longer reads: either way nothing more comes from it.
        fds[i].fd = -1;
        continue;
      }
      std::string_view trozo(bloque, static_cast<std::size_t>(r));
      if (i == 0) {
        ultimo = Reloj::now();
        al_leer(trozo);
      } else {
        errores += trozo;
        // Only its last line is told: a chatty run keeps its last lines, cut where a line starts.
        if (errores.size() > kMaxErrores) {
          const auto corte = errores.find('\n', errores.size() - kMaxErrores);
          errores.erase(0, corte == std::string::npos ? errores.size() - kMaxErrores : corte + 1);
        }
      }
    }
  }
  // A run can close its outputs and go on: its end is awaited under the same watch.
  auto fin = std::async(std::launch::async, [&proceso] { return proceso.esperar(); });
  while (fin.wait_for(espera()) != std::future_status::ready) {
    if (auto e = motivo()) {
      proceso.terminar();
      (void)fin.get();
      return std::unexpected(std::move(*e));
    }
  }
  auto estado = fin.get();
  if (vigilancia.cancelar.load()) return std::unexpected(error_cancelado());
  return estado;
}

void LectorProgreso::leer(std::string_view trozo) {
  while (!trozo.empty()) {
    auto fin = trozo.find('\n');
    auto parte = trozo.substr(0, fin);
    if (!larga_) {
      pendiente_ += parte;
      if (pendiente_.size() > kMaxLinea) {
        larga_ = true;
        pendiente_.clear();
      }
    }
    if (fin == std::string_view::npos) return;
    if (!larga_) linea(pendiente_);
    pendiente_.clear();
    larga_ = false;
    trozo.remove_prefix(fin + 1);
  }
}

void LectorProgreso::terminar() {
  if (!larga_ && !pendiente_.empty()) linea(pendiente_);
  pendiente_.clear();
}

void LectorProgreso::linea(std::string_view l) {
  if (ilegible_) return;
  if (l.ends_with('\r')) l.remove_suffix(1);
  if (!es_utf8(l)) {
    ilegible_ = true;
    return;
  }
  if (auto p = leer_progreso(l, largo_ms_)) al_avanzar_(*p);
}

Resultado<ResultadoVertical> preparar_vertical(const EmitirVertical& emitir, const Vertical& vertical,
                                               HerramientaVideo& herramienta, const Aplicacion& app,
                                               std::string_view juego, std::string_view id, const Opciones& opciones,
                                               const std::vector<CodificadorVideo>& codificadores,
                                               std::chrono::milliseconds sin_avance) {
  auto item = VQ_TRY(buscar_captura(app, juego, id));
  if (item.tipo != "clip") return fallo("Solo los clips se exportan en vertical");
  auto tramo = VQ_TRY(tramo_vertical(opciones, item.duracionMs));
  auto carpeta = VQ_TRY(carpeta_juego(app, item.juego));
  // The record names only its own "<id>.mp4"; a link planted under that name would hand the tool a file
  // outside the captures.
  if (!es_archivo_de_captura(carpeta, item.archivo)) return fallo("No se pudo leer el clip");
  std::error_code ec;
  carpeta = fs::absolute(carpeta, ec);
  if (ec) return fallo_so(ec.value());
  CarpetaTrabajo trabajo(vertical);
  VQ_TRY(trabajo.crear(carpeta.parent_path()));
  return exportar_vertical(emitir, vertical, herramienta, opciones, item, tramo, carpeta / item.archivo, trabajo.ruta(),
                           id, codificadores, sin_avance);
}

PasosVertical pasos_vertical() {
  return {[](Aplicacion& app, const EmitirVertical& emitir, const std::atomic<bool>& cancelar) {
            const auto descripcion = descripcion_herramienta(app.configuracion());
            if (!describe_herramienta(descripcion)) return ffmpeg_del_sistema();
            // Its own client: the tool is fetched once per install, not worth a connection kept open.
            ClienteHttp cliente;
            return asegurar_ffmpeg(cliente, descripcion, carpeta_ffmpeg(app.rutas()), emitir, cancelar);
          },
          [](Aplicacion& app, const EmitirVertical& emitir, const Vertical& vertical, const fs::path& programa,
             std::string_view juego, std::string_view id, const Opciones& opciones) -> Resultado<ResultadoVertical> {
            const auto descripcion = descripcion_herramienta(app.configuracion());
            const auto carpeta = carpeta_ffmpeg(app.rutas());
            const bool descrita = describe_herramienta(descripcion);
            auto herramienta = descrita
                                   ? herramienta_instalada(programa, descripcion.sha256_programa, vertical.corridas)
                                   : herramienta_del_sistema(programa, vertical.corridas);
            // The list is kept beside the marker of a downloaded tool, which a new install empties with it.
            fs::path guardada;
            if (!carpeta.empty())
              guardada = descrita ? carpeta / ".codificadores" : carpeta.parent_path() / "ffmpeg-sistema.codificadores";
            if (!descrita && !guardada.empty()) (void)crear_carpeta_privada(guardada.parent_path());
            auto lista = VQ_TRY(lista_codificadores(*herramienta, programa, guardada, vertical.cancelar));
            auto codificadores = elegir_codificadores(lista, nodo_render());
            if (codificadores.empty()) return fallo(std::string(kSinCodificador));
            return preparar_vertical(emitir, vertical, *herramienta, app, juego, id, opciones, codificadores);
          }};
}

} // namespace vq
