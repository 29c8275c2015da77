/*
 * Seals each named value in its own file under one master key and serves the values to the page
 * through commands. A call takes its turn as it arrives; a read then waits for the earlier writes
 * on its name, and writes on one name run one at a time. The master key is looked up on first
 * need, in the secret store or the key file, and kept in `Seguro` under its mutex, as is a lookup
 * the store left unanswered. Saves look up the key and seal before they enter the write order, so
 * a slow store does not hold up another write there.
 */
#include "seguridad/seguro.h"

#include "core/archivos.h"
#include "core/cripto.h"
#include "core/texto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vq {

namespace {

constexpr std::size_t largo_nonce = 12;
constexpr std::size_t largo_etiqueta = 16;
// Every lookup may wait this long for the secret store; a locked keyring shows an unlock prompt.
constexpr std::chrono::seconds limite_credenciales{20};
// EVP lengths are int: long values go through in pieces.
constexpr std::size_t pieza_cifrado = std::size_t{1} << 30;

const std::string texto_nombre_invalido = "Nombre de dato inválido";
const std::string texto_no_cifra = "No se pudo cifrar";

using Contexto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Contexto nuevo_contexto() { return Contexto(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free); }

const std::uint8_t* bytes_de(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
std::uint8_t* bytes_de(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

// nonce || ciphertext || tag
Resultado<std::string> sellar(const ClaveAes& clave, std::string_view claro) {
  // A fresh nonce for each seal: GCM loses both secrecy and authentication when a nonce repeats
  // under one key.
  auto nonce = VQ_TRY(bytes_aleatorios(largo_nonce));
  // Sized once for the three parts: a 5-byte value takes 12 + 5 + 16 = 33 bytes.
  std::string sellado(largo_nonce + claro.size() + largo_etiqueta, '\0');
  std::copy(nonce.begin(), nonce.end(), sellado.begin());
  auto* salida = bytes_de(sellado) + largo_nonce;
  auto ctx = nuevo_contexto();
  int n = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, clave.data(), nonce.data()) != 1)
    return fallo(texto_no_cifra);
  // An empty value skips the loop and is sealed as nonce and tag alone, 28 bytes.
  for (std::size_t hecho = 0; hecho < claro.size(); hecho += pieza_cifrado) {
    auto largo = static_cast<int>(std::min(pieza_cifrado, claro.size() - hecho));
    if (EVP_EncryptUpdate(ctx.get(), salida + hecho, &n, bytes_de(claro) + hecho, largo) != 1)
      return fallo(texto_no_cifra);
  }
  // GCM writes no bytes in the final call, so it may point at the place the tag takes next. The
  // tag can be fetched only after that call.
  if (EVP_EncryptFinal_ex(ctx.get(), salida + claro.size(), &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, largo_etiqueta, salida + claro.size()) != 1)
    return fallo(texto_no_cifra);
  return sellado;
}

// The plain text when the tag verifies under `clave`.
std::optional<std::string> abrir(const ClaveAes& clave, std::string_view sellado) {
  // Below 28 bytes there is no room for nonce and tag, and the subtraction on the next line would
  // wrap around.
  if (sellado.size() < largo_nonce + largo_etiqueta) return std::nullopt;
  auto cifrado = sellado.substr(largo_nonce, sellado.size() - largo_nonce - largo_etiqueta);
  // Copied because the call that sets the tag takes a non-const pointer.
  std::string etiqueta(sellado.substr(sellado.size() - largo_etiqueta));
  std::string claro(cifrado.size(), '\0');
  auto ctx = nuevo_contexto();
  int n = 0;
  bool bien = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, clave.data(), bytes_de(sellado)) == 1;
  for (std::size_t hecho = 0; bien && hecho < cifrado.size(); hecho += pieza_cifrado) {
    auto largo = static_cast<int>(std::min(pieza_cifrado, cifrado.size() - hecho));
    bien = EVP_DecryptUpdate(ctx.get(), bytes_de(claro) + hecho, &n, bytes_de(cifrado) + hecho, largo) == 1;
  }
  // The tag has to be set before the final call, which is the one that compares it. Until that
  // succeeds, the text in `claro` is unauthenticated and must not leave this function.
  bien = bien && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, largo_etiqueta, etiqueta.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), bytes_de(claro) + claro.size(), &n) == 1;
  if (bien) return claro;
  OPENSSL_cleanse(claro.data(), claro.size());
  return std::nullopt;
}

// The name goes into the path as it stands, so callers check it with `nombre_valido` first. That
// alphabet has neither dot nor slash, so a value cannot land on `.clave` or outside the folder.
std::filesystem::path archivo_valor(const std::filesystem::path& carpeta, std::string_view nombre) {
  return carpeta / (std::string(nombre) + ".bin");
}

// The hex text is one more copy of the key in memory, so it is wiped whether or not the write
// worked.
Hecho escribir_clave(const std::filesystem::path& carpeta, const ClaveAes& clave) {
  std::string texto = hex_minusculas(clave);
  auto escrito = escribir_atomico(carpeta / ".clave", texto, 0600);
  OPENSSL_cleanse(texto.data(), texto.size());
  return escrito;
}

// A file that cannot be read and one whose text is not a key give the same result: no key.
std::optional<ClaveAes> leer_clave_archivo(const std::filesystem::path& carpeta) {
  auto texto = leer_archivo(carpeta / ".clave");
  if (!texto) return std::nullopt;
  auto clave = clave_desde_hex(*texto);
  OPENSSL_cleanse(texto->data(), texto->size());
  return clave;
}

Resultado<ClaveAes> clave_nueva() {
  auto azar = VQ_TRY(bytes_aleatorios(ClaveAes{}.size()));
  ClaveAes clave{};
  std::copy(azar.begin(), azar.end(), clave.begin());
  return clave;
}

// Where no secret store can keep the key, the key file does.
Resultado<ClaveMaestra> clave_en_archivo(const std::filesystem::path& carpeta,
                                         const std::optional<ClaveAes>& de_archivo) {
  // A key already in the file is used without writing anything. A new one is written before it is
  // returned, so a failed write ends the lookup and no value is sealed under a key that was never
  // stored.
  if (de_archivo) return ClaveMaestra{*de_archivo, false, std::nullopt};
  ClaveMaestra m{VQ_TRY(clave_nueva()), false, std::nullopt};
  VQ_TRY(escribir_clave(carpeta, m.clave));
  return m;
}

// The store keeps the key, and says so when asked again: a `Clase::Integridad` failure when it
// answers with something else (it cannot keep it).
Hecho guardar_en_almacen(plataforma::Credenciales& almacen, const ClaveAes& clave) {
  std::string texto = hex_minusculas(clave);
  auto guardado = almacen.guardar(servicio_credencial, cuenta_credencial, texto);
  OPENSSL_cleanse(texto.data(), texto.size());
  VQ_TRY(guardado);
  // A reply that does not parse becomes an empty optional, which differs from every key, so it
  // fails the comparison just as a wrong key does.
  auto releido = VQ_TRY(almacen.leer(servicio_credencial, cuenta_credencial));
  if (!releido || clave_desde_hex(*releido) != clave)
    return fallo(Clase::Integridad, "el almacén de secretos no devolvió la clave guardada");
  return {};
}

// Only a store that is not there at all, or that cannot keep a key, leaves the key to the key file.
// A locked or silent store makes no key: a key already in the file still serves, and otherwise the
// lookup waits for the store's answer, with every value left as it is.
Resultado<ClaveMaestra> buscar_clave(const std::filesystem::path& carpeta, plataforma::Credenciales& almacen) {
  auto de_archivo = leer_clave_archivo(carpeta);
  auto sin_respuesta = [&]() -> Resultado<ClaveMaestra> {
    if (de_archivo) return ClaveMaestra{*de_archivo, false, std::nullopt};
    return fallo(Clase::Espera, std::string(texto_llavero_en_espera));
  };
  auto leido = almacen.leer(servicio_credencial, cuenta_credencial);
  // Two levels of result: the outer one says whether the store answered, the inner one whether it
  // holds an entry.
  if (!leido) return leido.error().clase == Clase::Ausente ? clave_en_archivo(carpeta, de_archivo) : sin_respuesta();
  if (*leido) {
    auto clave = clave_desde_hex(**leido);
    if (!clave) return clave_en_archivo(carpeta, de_archivo); // an unusable entry is left as it is
    // Both sides of the comparison are optionals and `clave` is set here, so without a key file it
    // is false and `anterior` simply stays empty.
    ClaveMaestra m{*clave, true, std::nullopt};
    // A key file with the same key is a leftover copy; one with another key still opens what it sealed.
    if (de_archivo == clave) (void)::unlink((carpeta / ".clave").c_str());
    else m.anterior = de_archivo;
    return m;
  }
  // No entry yet: the key file's key moves into the store, so the values it sealed stay readable; the
  // file goes only once the store has given the key back.
  auto clave = de_archivo ? *de_archivo : VQ_TRY(clave_nueva());
  auto guardado = guardar_en_almacen(almacen, clave);
  if (guardado) {
    if (de_archivo) (void)::unlink((carpeta / ".clave").c_str());
    return ClaveMaestra{clave, true, std::nullopt};
  }
  // When the store cannot keep the key, the key file takes over: its own key if it has one,
  // otherwise another new key, and the one just tried is dropped. After other failures no key is
  // made, so nothing gets sealed under a key whose place is unsettled.
  auto clase = guardado.error().clase;
  if (clase == Clase::Ausente || clase == Clase::Integridad) return clave_en_archivo(carpeta, de_archivo);
  return sin_respuesta();
}

// The call's turn, taken when it arrived; a call that came another way takes it now.
std::shared_ptr<Turno> turno_de(const Llamada& llamada, Seguro& seguro, const std::string& nombre, bool escribe) {
  // The cast is unchecked, so `reserva` on these calls must hold nothing but a `Turno`.
  if (auto turno = std::static_pointer_cast<Turno>(llamada.reserva)) return turno;
  return seguro.orden.llegar(nombre, escribe);
}

// A call that cannot be placed here (no state, arguments that are not an object, a bad name) is
// left without a turn instead of failing. If its handler runs, `turno_de` gives it one, and a bad
// name is then refused by the value functions.
AlLlegar tomar_turno(bool escribe) {
  return [escribe](Llamada& llamada, Aplicacion& app) {
    auto* seguro = app.estado<Seguro>();
    auto* args = std::get_if<Json>(&llamada.carga);
    if (!seguro || !args || !args->is_object()) return;
    auto nombre = args->find("nombre");
    if (nombre == args->end() || !nombre->is_string() || !nombre_valido(nombre->get_ref<const std::string&>())) return;
    llamada.reserva = seguro->orden.llegar(nombre->get<std::string>(), escribe);
  };
}

} // namespace

// ---- order of calls on one name ----

Turno::~Turno() { orden_.soltar(*this); }

// Numbers are shared by all names and start at 1, so the first write already beats the initial
// `vigente` of 0. Number and pending entry are made under one lock, so a later read cannot miss an
// earlier write. Reads are not recorded, as they only compare their number.
std::shared_ptr<Turno> OrdenNombres::llegar(const std::string& nombre, bool escribe) {
  std::lock_guard b(mutex_);
  auto numero = ++llegadas_;
  if (escribe) nombres_[nombre].pendientes.insert(numero);
  return std::make_shared<Turno>(*this, nombre, numero, escribe);
}

void OrdenNombres::soltar(const Turno& turno) {
  if (!turno.escribe()) return;
  std::lock_guard b(mutex_);
  auto it = nombres_.find(turno.nombre());
  if (it == nombres_.end()) return;
  it->second.pendientes.erase(turno.numero());
  // With no write pending, every later write arrives with a higher number than any that took effect.
  if (it->second.pendientes.empty() && !it->second.ocupado) nombres_.erase(it);
  cambio_.notify_all();
}

void OrdenNombres::esperar_escrituras_previas(const Turno& turno) {
  std::unique_lock b(mutex_);
  // With writes 3 and 7 pending, read 5 waits for 3 and then goes on, since 7 came after it. The
  // set is ordered, so its first element decides. The entry is looked up again on each wake
  // because it may have been erased meanwhile.
  cambio_.wait(b, [&] {
    auto it = nombres_.find(turno.nombre());
    return it == nombres_.end() || it->second.pendientes.empty() || *it->second.pendientes.begin() > turno.numero();
  });
}

Hecho OrdenNombres::escribir(const Turno& turno, const std::function<Hecho()>& escribir) {
  std::unique_lock b(mutex_);
  // This reference must survive the waits and the unlock below. Map elements do not move, and the
  // entry is not erased while this turn's own number is pending, so `turno` has to be a write turn
  // that is still held.
  auto& n = nombres_[turno.nombre()];
  cambio_.wait(b, [&] { return !n.ocupado; });
  // If delete 8 has taken effect, a save numbered 5 that gets here late returns success without
  // touching the file.
  if (turno.numero() < n.vigente) return {};
  n.ocupado = true;
  // The file work runs unlocked so that calls on other names go on; `ocupado` keeps the other
  // writes on this name out.
  b.unlock();
  auto hecho = escribir();
  b.lock();
  n.ocupado = false;
  // A failed write leaves `vigente` alone, so an older write still waiting may take effect. The
  // number itself stays pending until the turn is dropped, and reads wait for that.
  if (hecho) n.vigente = turno.numero();
  cambio_.notify_all();
  return hecho;
}

// ---- the store ----

Hecho nombre_valido(std::string_view nombre) {
  bool bien = !nombre.empty() && nombre.size() <= 40 && std::ranges::all_of(nombre, [](char c) {
    return c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  if (!bien) return fallo(texto_nombre_invalido);
  return {};
}

Resultado<std::filesystem::path> carpeta_seguro(const Aplicacion& app) {
  // An empty base would make the folder relative to the working directory.
  if (app.rutas().datos_app.empty()) return fallo("unknown path");
  auto carpeta = app.rutas().datos_app / "seguro";
  VQ_TRY(crear_carpeta_privada(carpeta, 0700));
  return carpeta;
}

// Gives nothing unless the trimmed text is exactly 64 hex digits, in either case; there is never a
// partial key.
std::optional<ClaveAes> clave_desde_hex(std::string_view texto) {
  texto = recortar(texto);
  if (texto.size() != 64) return std::nullopt;
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  ClaveAes clave;
  for (std::size_t i = 0; i < clave.size(); ++i) {
    int alto = valor(texto[2 * i]), bajo = valor(texto[2 * i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    // The first digit is the high half: "1f" gives 1 << 4 | 15 = 31.
    clave[i] = static_cast<std::uint8_t>(alto << 4 | bajo);
  }
  return clave;
}

namespace {

// With `seguro.mutex` held.
Resultado<ClaveMaestra> buscar_con_cerrojo(const Aplicacion& app, Seguro& seguro) {
  if (seguro.clave_cargada) return *seguro.clave_cargada;
  if (seguro.sin_respuesta) return std::unexpected(*seguro.sin_respuesta);
  auto carpeta = VQ_TRY(carpeta_seguro(app));
  auto clave = buscar_clave(carpeta, seguro.credenciales());
  // Counted whatever the outcome and with the mutex still held, so a retry waiting for the mutex
  // sees it. Of the failures only `Clase::Espera` is remembered below; after another kind the next
  // call looks again.
  seguro.consultas_hechas.fetch_add(1);
  if (clave) seguro.clave_cargada = *clave;
  else if (clave.error().clase == Clase::Espera) seguro.sin_respuesta = clave.error();
  return clave;
}

} // namespace

Resultado<ClaveMaestra> obtener_clave_maestra(const Aplicacion& app, Seguro& seguro) {
  std::lock_guard b(seguro.mutex);
  return buscar_con_cerrojo(app, seguro);
}

Resultado<ClaveMaestra> reintentar_clave_maestra(const Aplicacion& app, Seguro& seguro) {
  // Read before taking the mutex, to notice a lookup that ends while this call waits. Two clicks
  // both read 4; the first clears the recorded failure and asks, making it 5; the second finds 5
  // and returns that answer without asking again.
  auto al_llegar = seguro.consultas_hechas.load();
  std::lock_guard b(seguro.mutex);
  if (seguro.consultas_hechas.load() == al_llegar) seguro.sin_respuesta.reset();
  return buscar_con_cerrojo(app, seguro);
}

Resultado<std::optional<std::string>> leer_dato(const Aplicacion& app, Seguro& seguro, const Turno& turno) {
  VQ_TRY(nombre_valido(turno.nombre()));
  auto carpeta = VQ_TRY(carpeta_seguro(app));
  // Has to come before the existence test, so that an earlier save is already on disk and an
  // earlier delete has already removed the file.
  seguro.orden.esperar_escrituras_previas(turno);
  auto archivo = archivo_valor(carpeta, turno.nombre());
  // A value that is not there reads as none without the key, so it never waits for the secret store.
  std::error_code ec;
  if (!std::filesystem::exists(archivo, ec) && !ec) return std::optional<std::string>();
  auto clave = VQ_TRY(obtener_clave_maestra(app, seguro));
  auto sellado = leer_archivo(archivo);
  // The key lookup can take a while; a file that cannot be read by now, as after a delete made
  // meanwhile, counts as no value.
  if (!sellado) return std::optional<std::string>();
  auto claro = abrir(clave.clave, *sellado);
  // The tag fails under the wrong key, so trying both is enough and the file need not say which
  // key sealed it.
  if (!claro && clave.anterior) claro = abrir(*clave.anterior, *sellado);
  // The value goes out as a JSON string, which must be UTF-8.
  if (claro && !es_utf8(*claro)) claro.reset();
  return claro;
}

Hecho guardar_dato(const Aplicacion& app, Seguro& seguro, const Turno& turno, std::string_view valor) {
  VQ_TRY(nombre_valido(turno.nombre()));
  auto clave = VQ_TRY(obtener_clave_maestra(app, seguro));
  auto carpeta = VQ_TRY(carpeta_seguro(app));
  auto sellado = VQ_TRY(sellar(clave.clave, valor));
  auto destino = archivo_valor(carpeta, turno.nombre());
  return seguro.orden.escribir(turno, [&] { return escribir_atomico(destino, sellado, 0600); });
}

// Needs no key, so a delete works while the secret store is locked.
Hecho borrar_dato(const Aplicacion& app, Seguro& seguro, const Turno& turno) {
  VQ_TRY(nombre_valido(turno.nombre()));
  auto carpeta = VQ_TRY(carpeta_seguro(app));
  auto destino = archivo_valor(carpeta, turno.nombre());
  return seguro.orden.escribir(turno, [&]() -> Hecho {
    // A file already gone counts as deleted. The delete still becomes the last write in effect,
    // which keeps older saves from bringing the value back.
    if (::unlink(destino.c_str()) != 0 && errno != ENOENT) return fallo(texto_errno());
    return {};
  });
}

void registrar_seguro(TablaComandos& tabla) {
  // A store that has not answered is a normal state for the page, not an error; other failures
  // stay errors.
  auto estado = [](Resultado<ClaveMaestra> clave) -> Resultado<Json> {
    if (!clave && clave.error().clase == Clase::Espera) return Json{{"protegido", false}, {"esperando", true}};
    if (!clave) return std::unexpected(clave.error());
    return Json{{"protegido", clave->protegido}};
  };
  tabla.agregar(comando("seguro_estado", Modo::TareaBloqueante, [estado](Aplicacion& app, Seguro& seguro) {
    return estado(obtener_clave_maestra(app, seguro));
  }));
  tabla.agregar(comando("seguro_reintentar", Modo::TareaBloqueante, [estado](Aplicacion& app, Seguro& seguro) {
    return estado(reintentar_clave_maestra(app, seguro));
  }));

  auto leer = comando("seguro_leer", Modo::TareaBloqueante, claves("nombre"),
                      [](const std::string& nombre, Aplicacion& app, Seguro& seguro,
                         const Llamada& llamada) -> Resultado<Json> {
                        auto valor = VQ_TRY(leer_dato(app, seguro, *turno_de(llamada, seguro, nombre, false)));
                        // Null means no value, which the page can tell from a saved empty text.
                        return valor ? Json(*valor) : Json(nullptr);
                      });
  leer.al_llegar = tomar_turno(false);
  tabla.agregar(std::move(leer));

  auto guardar = comando("seguro_guardar", Modo::TareaBloqueante, claves("nombre", "valor"),
                         [](const std::string& nombre, const std::string& valor, Aplicacion& app, Seguro& seguro,
                            const Llamada& llamada) -> Hecho {
                           // The pointer returned by `turno_de` lives until the whole expression
                           // ends, so even a turn taken only now is held through the write.
                           return guardar_dato(app, seguro, *turno_de(llamada, seguro, nombre, true), valor);
                         });
  guardar.al_llegar = tomar_turno(true);
  tabla.agregar(std::move(guardar));

  auto borrar =
      comando("seguro_borrar", Modo::Ui, claves("nombre"),
              [](const std::string& nombre, Aplicacion& app, Seguro& seguro, const Llamada& llamada) -> Hecho {
                return borrar_dato(app, seguro, *turno_de(llamada, seguro, nombre, true));
              });
  borrar.al_llegar = tomar_turno(true);
  tabla.agregar(std::move(borrar));
}

// No key is looked up here; the first command that needs it does that.
void iniciar_seguro(Aplicacion& app) {
  app.estados().registrar<Seguro>(
      std::shared_ptr<plataforma::Credenciales>(plataforma::credenciales_del_sistema(limite_credenciales)));
}

} // namespace vq
