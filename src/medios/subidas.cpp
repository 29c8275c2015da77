/*
 * Sends files to storage addresses that the caller supplies. Each command has the address checked
 * before anything is sent, then gives the HTTP client a body to pull from: bytes already in
 * memory, or an open file that counts progress as it is read. One function judges the outcome of
 * each send and keeps the address out of network error texts. The commands share the client in the
 * state that iniciar_subidas registers, so that has to run before them.
 */
#include "medios/subidas.h"

#include "core/descriptor.h"
#include "core/es.h"
#include "core/url.h"
#include "medios/registro.h"

#include <cstring>
#include <sys/stat.h>

namespace vq {

namespace fs = std::filesystem;

Hecho comprobar_url_subida(const std::string& url, SinTls hosts) {
  auto u = analizar_url(url);
  if (!u) return fallo("URL inválida");
  if (u->esquema == "https") return {};
  if (u->esquema == "http") {
    // Host names are compared whole, so "localhost.example" does not pass as local. Plain http to
    // the Docker host is open to the commands that send the page's data, not to capture uploads.
    if (u->anfitrion == "localhost" || u->anfitrion == "127.0.0.1") return {};
    if (hosts == SinTls::comandos && u->anfitrion == "host.docker.internal") return {};
  }
  return fallo("Solo se sube por https");
}

bool es_texto_cabecera(std::string_view valor) {
  // Read as unsigned so that bytes from 0x80 up fail the range test instead of turning negative.
  // Line breaks are refused, so a value cannot start a second header; an empty value passes.
  for (unsigned char c : valor)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

std::optional<std::uint64_t> ProgresoSubida::contar(std::size_t trozo, Reloj::time_point ahora) {
  // fetch_add returns the sum before this piece, so the piece is added again to get the new one.
  std::uint64_t suma = enviados_.fetch_add(trozo) + trozo;
  auto pasado = std::chrono::duration_cast<std::chrono::milliseconds>(ahora - ultimo_).count();
  // Reports are spaced by more than 200 ms, except that the piece completing the total is reported
  // whatever the time. With pieces 100 and 201 ms after the last report, only the second is
  // reported: a silent piece does not move ultimo_.
  if (pasado > 200 || suma == total_) {
    ultimo_ = ahora;
    return suma;
  }
  return std::nullopt;
}

namespace {

// A signed address carries its credentials in the query; no text the page sees may hold it.
std::string sin_direccion(std::string texto, const std::string& url) {
  for (const std::string& secreto : {url, url.substr(std::min(url.find('?'), url.size()))}) {
    // An address without a query gives an empty string here, which would match at the same place
    // forever; a lone "?" would blot out every question mark.
    if (secreto.size() < 2) continue;
    for (auto p = texto.find(secreto); p != std::string::npos; p = texto.find(secreto, p))
      texto.replace(p, secreto.size(), "…");
  }
  return texto;
}

Hecho juzgar(const ResultadoEnvio& r, const std::string& url) {
  // Zero means no HTTP answer came. Only this text comes from the client, so only this one needs
  // the address removed; the refusal below is built from the status alone.
  if (r.estado == 0) return fallo("No se pudo subir: " + sin_direccion(r.error, url));
  // A redirect counts as a refusal too: 302 fails just as 403 does.
  if (r.estado >= 200 && r.estado <= 299) return {};
  return fallo(Clase::Http,
               "El almacenamiento rechazó la subida (" + std::to_string(r.estado) + " " +
                   std::string(frase_estado(r.estado)) + ")",
               static_cast<int>(r.estado));
}

Resultado<std::vector<std::string>> cabeceras_de(const std::string& tipo, std::uint64_t largo) {
  // The type may come from the page and is pasted into a header line, so it is checked here for
  // every upload.
  if (!es_texto_cabecera(tipo)) return fallo("No se pudo subir: the content type is not valid header text");
  return std::vector<std::string>{"Content-Type: " + tipo, "Content-Length: " + std::to_string(largo)};
}

// A request body over bytes held elsewhere: it keeps only a view, so they must outlive the send.
// Being in memory, it can be sent again from the start.
class CuerpoMemoria : public CuerpoHttp {
public:
  explicit CuerpoMemoria(std::string_view bytes) : bytes_(bytes) {}
  Resultado<std::size_t> leer(std::span<char> destino) override {
    // Ten bytes read into a buffer of four come out as 4, 4, 2 and then 0, which ends the body.
    std::size_t n = std::min(destino.size(), bytes_.size() - pos_);
    std::memcpy(destino.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool rebobinar() override {
    pos_ = 0;
    return true;
  }

private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A capture file read a piece at a time, never whole; every piece passes the progress on its way.
class CuerpoArchivo : public CuerpoHttp {
public:
  CuerpoArchivo(Descriptor fd, ProgresoSubida& progreso, std::function<void(std::uint64_t)> avisar)
      : fd_(std::move(fd)), progreso_(progreso), avisar_(std::move(avisar)) {}
  Resultado<std::size_t> leer(std::span<char> destino) override {
    // The piece is capped even when the client offers a larger buffer, which also bounds how much
    // one progress step can cover.
    auto n = VQ_TRY(leer_hasta(fd_.get(), destino.first(std::min(destino.size(), kTrozoSubida))));
    if (n > 0)
      if (auto suma = progreso_.contar(n, ProgresoSubida::Reloj::now())) avisar_(*suma);
    return n;
  }
  // A second pass is refused: the progress only ever adds, so bytes read again would be counted
  // twice.
  bool rebobinar() override { return false; }

private:
  Descriptor fd_;
  ProgresoSubida& progreso_;
  std::function<void(std::uint64_t)> avisar_;
};

Hecho subir_con_progreso(const Aplicacion& app, ClienteHttp& cliente, const std::string& id, const std::string& url,
                         const fs::path& carpeta, const std::string& nombre, const std::string& tipo,
                         bool con_eventos) {
  VQ_TRY(comprobar_url_subida(url, SinTls::capturas));
  // A link in place of the file makes the open fail, and the kind and size are then taken from
  // this same descriptor.
  Descriptor fd(::open((carpeta / nombre).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valido()) return fallo_so(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fallo_so(errno);
  if (!S_ISREG(st.st_mode)) return fallo_so(EISDIR);
  // This one size serves as the announced length, the total shown to the page and the sum at which
  // the last progress report is due.
  const auto total = static_cast<std::uint64_t>(st.st_size);
  ProgresoSubida progreso(total, ProgresoSubida::Reloj::now());
  // The body holds references to progreso and to this function's locals, so it must not outlive
  // the call; the send finishes before they go.
  CuerpoArchivo cuerpo(std::move(fd), progreso, [&](std::uint64_t enviado) {
    if (con_eventos) app.emitir("captura-subida", Json{{"enviado", enviado}, {"id", id}, {"total", total}});
  });
  auto cabeceras = VQ_TRY(cabeceras_de(tipo, total));
  return juzgar(cliente.enviar({url, std::move(cabeceras), total, std::chrono::seconds(0)}, cuerpo), url);
}

} // namespace

// The address is not checked here; both commands that call this do it first.
Hecho subir_bytes(ClienteHttp& cliente, const std::string& url, const std::string& tipo, std::string_view bytes,
                  std::chrono::seconds limite) {
  auto cabeceras = VQ_TRY(cabeceras_de(tipo, bytes.size()));
  CuerpoMemoria cuerpo(bytes);
  return juzgar(cliente.enviar({url, std::move(cabeceras), bytes.size(), limite}, cuerpo), url);
}

void iniciar_subidas(Aplicacion& app) { app.estados().registrar<Subidas>(); }

void registrar_subidas(TablaComandos& t) {
  t.agregar(
      ocupando(comando("subir_archivo", Modo::TareaBloqueante, claves("url", "contentType", "datos"),
                       [](Subidas& s, const std::string& url, const std::string& tipo,
                          const std::vector<std::uint8_t>& datos) -> Hecho {
                         VQ_TRY(comprobar_url_subida(url, SinTls::comandos));
                         if (datos.size() > kMaxArchivo) return fallo("La imagen pesa más de 5 MB");
                         return subir_bytes(s.cliente, url, tipo,
                                            std::string_view(reinterpret_cast<const char*>(datos.data()), datos.size()),
                                            std::chrono::seconds(0));
                       })));

  auto adjunto =
      ocupando(comando("subir_adjunto", Modo::TareaBloqueante, [](Subidas& s, const Llamada& llamada) -> Hecho {
        // A call that arrived as ordinary arguments holds another alternative and carries no file.
        // The body is the file itself, so address and type travel as headers.
        const auto* cruda = std::get_if<PeticionCruda>(&llamada.carga);
        if (!cruda) return fallo("Faltan los datos del archivo");
        auto url = cruda->cabeceras.find("x-url");
        if (url == cruda->cabeceras.end() || !es_texto_cabecera(url->second)) return fallo("Falta la URL de subida");
        auto tipo = cruda->cabeceras.find("x-tipo");
        // A missing or malformed type falls back to plain bytes, whereas a bad address ends the
        // call.
        std::string content_type = tipo != cruda->cabeceras.end() && es_texto_cabecera(tipo->second)
                                       ? tipo->second
                                       : "application/octet-stream";
        VQ_TRY(comprobar_url_subida(url->second, SinTls::comandos));
        if (cruda->excedido || cruda->cuerpo.size() > kMaxAdjunto) return fallo("El archivo pesa demasiado");
        return subir_bytes(s.cliente, url->second, content_type, cruda->cuerpo, std::chrono::seconds(900));
      }));
  // Set before the command moves into the table; the handler above accepts only a raw request.
  adjunto.cuerpo_crudo = true;
  t.agregar(std::move(adjunto));

  t.agregar(ocupando(comando("captura_subir", Modo::TareaBloqueante, claves("juego", "id", "url", "urlMiniatura"),
                             [](Aplicacion& app, Subidas& s, const std::string& juego, const std::string& id,
                                const std::string& url, const std::string& url_miniatura) -> Hecho {
                               // The page names a game and an id, never a path: the file names
                               // come from the record, which is held to this capture's own files.
                               auto item = VQ_TRY(buscar_captura(app, juego, id));
                               auto carpeta = VQ_TRY(carpeta_juego(app, juego));
                               const std::string tipo = item.tipo == "clip" ? "video/mp4" : "image/jpeg";
                               // The thumbnail goes first and without events, so the progress the
                               // page sees is that of the media file alone. If it fails, the
                               // larger file is not sent; if the larger one fails, the thumbnail
                               // is already uploaded.
                               VQ_TRY(subir_con_progreso(app, s.cliente, id, url_miniatura, carpeta, item.miniatura,
                                                         "image/jpeg", false));
                               return subir_con_progreso(app, s.cliente, id, url, carpeta, item.archivo, tipo, true);
                             })));
}

} // namespace vq
