/*
 * Runs downloads and uploads over libcurl, with name lookups and TLS sessions cached in one share
 * object per client. A download drives the calling thread's own handles in a loop: the header
 * callback works out which answer is final, the body callback hands that answer's head and then
 * its bytes to the receiver, and the flags they leave in the transfer's state decide how the end
 * is reported. An upload uses a handle of its own and one blocking call, pulling the body from the
 * caller's reader and discarding whatever body the server answers with.
 */
#include "core/cliente_http.h"

#include "core/texto.h"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <stdexcept>

namespace vq {

std::string_view frase_estado(long estado) {
  switch (estado) {
  case 100: return "Continue";
  case 101: return "Switching Protocols";
  case 102: return "Processing";
  case 200: return "OK";
  case 201: return "Created";
  case 202: return "Accepted";
  case 203: return "Non Authoritative Information";
  case 204: return "No Content";
  case 205: return "Reset Content";
  case 206: return "Partial Content";
  case 207: return "Multi-Status";
  case 208: return "Already Reported";
  case 226: return "IM Used";
  case 300: return "Multiple Choices";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 304: return "Not Modified";
  case 305: return "Use Proxy";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 402: return "Payment Required";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 406: return "Not Acceptable";
  case 407: return "Proxy Authentication Required";
  case 408: return "Request Timeout";
  case 409: return "Conflict";
  case 410: return "Gone";
  case 411: return "Length Required";
  case 412: return "Precondition Failed";
  case 413: return "Payload Too Large";
  case 414: return "URI Too Long";
  case 415: return "Unsupported Media Type";
  case 416: return "Range Not Satisfiable";
  case 417: return "Expectation Failed";
  case 418: return "I'm a teapot";
  case 421: return "Misdirected Request";
  case 422: return "Unprocessable Entity";
  case 423: return "Locked";
  case 424: return "Failed Dependency";
  case 426: return "Upgrade Required";
  case 428: return "Precondition Required";
  case 429: return "Too Many Requests";
  case 431: return "Request Header Fields Too Large";
  case 451: return "Unavailable For Legal Reasons";
  case 500: return "Internal Server Error";
  case 501: return "Not Implemented";
  case 502: return "Bad Gateway";
  case 503: return "Service Unavailable";
  case 504: return "Gateway Timeout";
  case 505: return "HTTP Version Not Supported";
  case 506: return "Variant Also Negotiates";
  case 507: return "Insufficient Storage";
  case 508: return "Loop Detected";
  case 510: return "Not Extended";
  case 511: return "Network Authentication Required";
  default: return "<unknown status code>";
  }
}

// Name lookups and TLS sessions are shared by every transfer of the client.
struct ClienteHttp::Compartido {
  CURLSH* share = nullptr;
  // One mutex for each kind of data curl may lock, indexed by the `curl_lock_data` value it passes
  // to the callbacks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> candados;

  Compartido() {
    // The flag is static, so curl's global setup runs once for the process however many clients
    // are made.
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    if (!share) throw std::runtime_error("no se pudo crear el cliente HTTP");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Compartido::cerrar);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Compartido::abrir);
    // curl keeps this address and hands it back as `yo`, so the object must not move while the
    // share lives; the client holds it by pointer.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Compartido() { curl_share_cleanup(share); }

  // `cerrar` takes the mutex and `abrir` releases it; curl calls them in pairs around its use of
  // the shared caches, from whichever thread runs the transfer.
  static void cerrar(CURL*, curl_lock_data dato, curl_lock_access, void* yo) {
    static_cast<Compartido*>(yo)->candados[dato].lock();
  }
  static void abrir(CURL*, curl_lock_data dato, void* yo) { static_cast<Compartido*>(yo)->candados[dato].unlock(); }
};

namespace {

// Connections live in the multi handle, so a thread that keeps its handles reuses them.
struct ManijasHilo {
  CURLM* multi = nullptr;
  CURL* facil = nullptr;
  ManijasHilo() : multi(curl_multi_init()), facil(curl_easy_init()) {
    if (!multi || !facil) throw std::runtime_error("no se pudo crear la conexión HTTP");
  }
  ~ManijasHilo() {
    curl_easy_cleanup(facil);
    curl_multi_cleanup(multi);
  }
};

// State of one download, living on the stack of `obtener`; both curl callbacks reach it through
// their data pointer.
struct Transferencia {
  ReceptorHttp& receptor;
  CURL* facil;
  long estado_linea = 0;
  bool con_destino = false; // the answer being read carries a Location
  bool respondio = false;   // the final answer's headers are complete
  bool entregada = false;   // al_responder has run
  bool detenida = false;    // a callback asked to stop
  std::optional<std::string> rango;

  // Tells the receiver the status, length and range. The flag is set first, so the two places that
  // call this never announce an answer twice. curl gives -1 for an unknown length, which leaves
  // `largo` empty. False means the receiver wants to stop.
  bool entregar() {
    entregada = true;
    CabeceraHttp c;
    curl_easy_getinfo(facil, CURLINFO_RESPONSE_CODE, &c.estado);
    curl_off_t largo = -1;
    curl_easy_getinfo(facil, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
    if (largo >= 0) c.largo = static_cast<std::uint64_t>(largo);
    c.rango = rango;
    if (!receptor.al_responder(c)) detenida = true;
    return !detenida;
  }
};

// The size test comes first so that the index is valid. The colon must follow the name directly:
// "Location: /a" matches "location" with its colon at index 8, while a longer name with the same
// start does not.
bool es_nombre(std::string_view linea, std::string_view nombre) {
  return linea.size() > nombre.size() && linea[nombre.size()] == ':' &&
         igual_sin_mayusculas(linea.substr(0, nombre.size()), nombre);
}

// curl calls this once per complete header line, with an item size of 1, so `n` is the length in
// bytes. Returning anything but `n` would abort the transfer.
std::size_t al_cabecera(char* datos, std::size_t, std::size_t n, void* yo) {
  auto& t = *static_cast<Transferencia*>(yo);
  std::string_view linea(datos, n);
  if (linea.starts_with("HTTP/")) {
    // Every answer of a redirect chain starts afresh: only the last one's headers count.
    auto espacio = linea.find(' ');
    // In "HTTP/1.1 206 Partial Content" the space is at index 8 and the three characters after it
    // give 206.
    t.estado_linea =
        espacio == std::string_view::npos ? 0 : std::atol(std::string(linea.substr(espacio + 1, 3)).c_str());
    t.con_destino = false;
    t.rango.reset();
  } else if (recortar(linea).empty()) {
    // A blank line closes a header block. A 301 with a Location is a hop and a 100 is interim, so
    // neither counts; a 301 without a Location, or a 404, is final.
    bool redirige = t.estado_linea >= 300 && t.estado_linea < 400 && t.con_destino;
    if (t.estado_linea >= 200 && !redirige) t.respondio = true;
  } else if (es_nombre(linea, "content-range")) {
    // 14 skips the 13 characters of the name and its colon.
    t.rango = std::string(recortar(linea.substr(14)));
  } else if (es_nombre(linea, "location")) {
    t.con_destino = true;
  }
  return n;
}

// The first piece of the body announces the answer before it is delivered. Both ways of refusing
// leave `detenida` set, which is how `obtener` tells a requested stop from a real write error.
std::size_t al_escribir(char* datos, std::size_t, std::size_t n, void* yo) {
  auto& t = *static_cast<Transferencia*>(yo);
  if (!t.entregada && !t.entregar()) return CURL_WRITEFUNC_ERROR;
  if (!t.receptor.al_recibir(std::string_view(datos, n))) {
    t.detenida = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

} // namespace

ClienteHttp::ClienteHttp() : compartido_(std::make_unique<Compartido>()) {}
// Defined here because `Compartido` is a complete type only in this file, and the `unique_ptr`
// needs that to delete it.
ClienteHttp::~ClienteHttp() = default;

ResultadoHttp ClienteHttp::obtener(const PedidoHttp& pedido, ReceptorHttp& receptor) {
  // The handles belong to the thread, not to the client, so a receiver's callback must not call
  // `obtener` again: it would reset the handle in use.
  thread_local ManijasHilo manijas;
  CURL* e = manijas.facil;
  // Clears the options of the previous transfer; live connections stay.
  curl_easy_reset(e);
  Transferencia t{receptor, e, 0, false, false, false, false, std::nullopt};
  char error[CURL_ERROR_SIZE] = {};
  // A start of 1000 gives "1000-", everything from that byte on; it is used only when `desde` is
  // above 0.
  std::string rango = std::to_string(pedido.desde) + "-";

  curl_easy_setopt(e, CURLOPT_URL, pedido.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, compartido_->share);
  // Keeps curl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than one byte per second for 60 seconds makes curl fail the transfer.
  if (pedido.cortar_si_se_detiene) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  }
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(pedido.bufer));
  if (pedido.desde > 0) curl_easy_setopt(e, CURLOPT_RANGE, rango.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &al_cabecera);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &al_escribir);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  CURLM* m = manijas.multi;
  curl_multi_add_handle(m, e);
  for (;;) {
    int corriendo = 0;
    CURLMcode mc = curl_multi_perform(m, &corriendo);
    // A stop asked for inside a callback is seen here, before the receiver is asked again.
    if (t.detenida || mc != CURLM_OK || corriendo == 0) break;
    if (!receptor.seguir()) {
      t.detenida = true;
      break;
    }
    // Returns as soon as a socket is ready, or after 100 ms, so `seguir` is asked regularly even
    // on a silent connection.
    curl_multi_poll(m, nullptr, 0, 100, nullptr);
  }
  CURLcode codigo = CURLE_OK;
  int quedan = 0;
  // With a multi handle the transfer's own result comes as a message; it must be read before the
  // handle is removed, which discards it.
  while (CURLMsg* msg = curl_multi_info_read(m, &quedan))
    if (msg->msg == CURLMSG_DONE) codigo = msg->data.result;
  curl_multi_remove_handle(m, e);
  // The thread's handle can outlive this client, and curl refuses to free a share that a handle
  // still uses.
  curl_easy_setopt(e, CURLOPT_SHARE, nullptr);

  // Checked first, because curl reports a callback's refusal as an error like any other.
  if (t.detenida) return {FinHttp::Detenida, {}};
  if (!t.respondio) return {FinHttp::SinRespuesta, error[0] ? std::string(error) : curl_easy_strerror(codigo)};
  // An answer without a body, such as a 204, never reaches `al_escribir`, so its head is delivered
  // here. This also covers a connection that broke between the headers and the first byte.
  if (!t.entregada && !t.entregar()) return {FinHttp::Detenida, {}};
  // Completa speaks of the transfer only: a 404 whose body arrived whole ends here too, and the
  // receiver has its status.
  if (codigo == CURLE_OK) return {FinHttp::Completa, {}};
  // With 1000 bytes announced and 600 received before a close, the result is Corta; if the length
  // stays at -1, the same curl code falls through to Rota.
  curl_off_t largo = -1;
  curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
  // A clean close short of the announced length; without a length a cut cannot be told from the end.
  if (codigo == CURLE_PARTIAL_FILE && largo >= 0) return {FinHttp::Corta, {}};
  return {FinHttp::Rota, error[0] ? std::string(error) : curl_easy_strerror(codigo)};
}

namespace {

struct Envio {
  CuerpoHttp& cuerpo;
  // Holds the reader's own failure text, since curl's abort code cannot carry it.
  std::string error_lectura;
};

std::size_t al_leer(char* destino, std::size_t tam, std::size_t n, void* yo) {
  auto& e = *static_cast<Envio*>(yo);
  auto leido = e.cuerpo.leer(std::span<char>(destino, tam * n));
  if (!leido) {
    e.error_lectura = leido.error().texto;
    return CURL_READFUNC_ABORT;
  }
  return *leido;
}

// Only a return to the very start is supported; any other position, or a reader that refuses,
// answers that it cannot seek.
int al_rebobinar(void* yo, curl_off_t desde, int origen) {
  auto& e = *static_cast<Envio*>(yo);
  return desde == 0 && origen == SEEK_SET && e.cuerpo.rebobinar() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

// Without a write callback curl would print the answer's body to standard output.
std::size_t descartar(char*, std::size_t, std::size_t n, void*) { return n; }

} // namespace

ResultadoEnvio ClienteHttp::enviar(const EnvioHttp& envio, CuerpoHttp& cuerpo) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> facil(curl_easy_init(), &curl_easy_cleanup);
  if (!facil) return {0, "no HTTP client"};
  CURL* e = facil.get();
  Envio datos{cuerpo, {}};
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* lista = nullptr;
  // An empty Expect keeps curl from waiting for 100 Continue before the body.
  for (const auto& c : envio.cabeceras) lista = curl_slist_append(lista, c.c_str());
  lista = curl_slist_append(lista, "Expect:");
  // curl does not copy the list, so it has to live until the request is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabeceras(lista, &curl_slist_free_all);
  curl_easy_setopt(e, CURLOPT_URL, envio.url.c_str());
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(envio.largo));
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &al_leer);
  curl_easy_setopt(e, CURLOPT_READDATA, &datos);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &al_rebobinar);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &datos);
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, cabeceras.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &descartar);
  curl_easy_setopt(e, CURLOPT_SHARE, compartido_->share);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  // A peer that takes nothing for a minute is given up, whatever the whole request may last.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  // A limit of 0 leaves the total time unbounded, with only the stall rule above and the connect
  // timeout.
  if (envio.limite.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(envio.limite.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  CURLcode codigo = curl_easy_perform(e);
  curl_easy_setopt(e, CURLOPT_SHARE, nullptr);
  if (codigo != CURLE_OK) {
    // The reader's reason wins over curl's generic message about an aborted callback.
    if (!datos.error_lectura.empty()) return {0, datos.error_lectura};
    return {0, error[0] ? std::string(error) : curl_easy_strerror(codigo)};
  }
  long estado = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &estado);
  // HTTP errors are not send failures: a 403 returns as `estado` 403 with an empty `error`, so the
  // caller must check the status.
  return {estado, {}};
}

} // namespace vq
