#include "platform/credenciales.h"

#include <libsecret/secret.h>

#include <functional>
#include <memory>

namespace vq::plataforma {

namespace {

// Matched by service and account alone, as other clients of the same entry would store it.
const SecretSchema* esquema() {
  static const SecretSchema s = [] {
    SecretSchema e{};
    e.name = "com.velquoragames.launcher.Credencial";
    e.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    e.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    e.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return e;
  }();
  return &s;
}

using Iniciar = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// How long a cancelled call may take to report its end.
constexpr guint gracia_ms = 2000;

// Runs one asynchronous call on a main context private to this thread and hands back its result (the
// caller finishes and unrefs it). When `limite` passes first the call is cancelled, so an unlock prompt
// nobody answers or a hung service cannot hold the caller; a service that then never reports the end
// (a prompt that ignores its dismissal) is left behind after a grace: nothing, and the context, never
// run again, keeps whatever the call still holds.
GAsyncResult* esperar(std::chrono::milliseconds limite, const Iniciar& iniciar) {
  GMainContext* contexto = g_main_context_new();
  g_main_context_push_thread_default(contexto);
  GCancellable* cancelable = g_cancellable_new();
  GSource* reloj = g_timeout_source_new(static_cast<guint>(limite.count()));
  g_source_set_callback(
      reloj,
      [](gpointer c) -> gboolean {
        g_cancellable_cancel(G_CANCELLABLE(c));
        return G_SOURCE_REMOVE;
      },
      cancelable, nullptr);
  g_source_attach(reloj, contexto);
  bool abandonada = false;
  GSource* abandono = g_timeout_source_new(static_cast<guint>(limite.count()) + gracia_ms);
  g_source_set_callback(
      abandono,
      [](gpointer a) -> gboolean {
        *static_cast<bool*>(a) = true;
        return G_SOURCE_REMOVE;
      },
      &abandonada, nullptr);
  g_source_attach(abandono, contexto);

  GAsyncResult* resultado = nullptr;
  iniciar(
      cancelable,
      [](GObject*, GAsyncResult* r, gpointer destino) {
        *static_cast<GAsyncResult**>(destino) = G_ASYNC_RESULT(g_object_ref(r));
      },
      &resultado);
  while (!resultado && !abandonada) g_main_context_iteration(contexto, TRUE);

  g_source_destroy(reloj);
  g_source_unref(reloj);
  g_source_destroy(abandono);
  g_source_unref(abandono);
  g_object_unref(cancelable);
  g_main_context_pop_thread_default(contexto);
  if (resultado) g_main_context_unref(contexto);
  return resultado;
}

constexpr const char* texto_sin_fin = "el almacén de secretos no terminó la llamada cancelada";

std::string texto_y_libera(GError* error) {
  std::string texto = error->message ? error->message : "error del almacén de secretos";
  g_error_free(error);
  return texto;
}

constexpr const char* nombre_servicio = "org.freedesktop.secrets";

// One call to the bus itself, answering the single value of the reply.
GVariant* preguntar_al_bus(GDBusConnection* bus, const char* metodo, GVariant* argumentos, const char* tipo,
                           std::chrono::milliseconds limite) {
  GVariant* respuesta =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", metodo,
                                  argumentos, G_VARIANT_TYPE(tipo), G_DBUS_CALL_FLAGS_NONE,
                                  static_cast<int>(limite.count()), nullptr, nullptr);
  if (!respuesta) return nullptr;
  GVariant* valor = g_variant_get_child_value(respuesta, 0);
  g_variant_unref(respuesta);
  return valor;
}

bool tiene_dueno(GDBusConnection* bus, std::chrono::milliseconds limite) {
  GVariant* v = preguntar_al_bus(bus, "NameHasOwner", g_variant_new("(s)", nombre_servicio), "(b)", limite);
  bool dueno = v && g_variant_get_boolean(v);
  if (v) g_variant_unref(v);
  return dueno;
}

bool se_puede_activar(GDBusConnection* bus, std::chrono::milliseconds limite) {
  GVariant* nombres = preguntar_al_bus(bus, "ListActivatableNames", nullptr, "(as)", limite);
  if (!nombres) return false;
  bool esta = false;
  GVariantIter it;
  const char* nombre = nullptr;
  g_variant_iter_init(&it, nombres);
  while (!esta && g_variant_iter_next(&it, "&s", &nombre)) esta = g_strcmp0(nombre, nombre_servicio) == 0;
  g_variant_unref(nombres);
  return esta;
}

class ServicioSecretos : public Credenciales {
public:
  explicit ServicioSecretos(std::chrono::milliseconds limite) : limite_(limite) {}

  Resultado<std::optional<std::string>> leer(std::string_view servicio, std::string_view cuenta) override {
    auto secretos = VQ_TRY(abrir());
    std::string s(servicio), c(cuenta);
    GHashTable* atributos = secret_attributes_build(esquema(), "service", s.c_str(), "account", c.c_str(), nullptr);
    GAsyncResult* r = esperar(limite_, [&](GCancellable* cancelable, GAsyncReadyCallback listo, gpointer datos) {
      secret_service_search(secretos.get(), esquema(), atributos,
                            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                            cancelable, listo, datos);
    });
    g_hash_table_unref(atributos);
    if (!r) return fallo(Clase::Espera, texto_sin_fin);
    GError* error = nullptr;
    GList* items = secret_service_search_finish(secretos.get(), r, &error);
    g_object_unref(r);
    if (error) return fallo(Clase::Espera, texto_y_libera(error));
    if (!items) return std::optional<std::string>();

    // The entry is there: only its secret tells it was unlocked (a refused or unanswered unlock prompt
    // is no failure of the search, and a plain lookup would answer "no entry").
    std::optional<std::string> texto;
    for (GList* i = items; i && !texto; i = i->next) {
      SecretValue* valor = secret_item_get_secret(SECRET_ITEM(i->data));
      if (!valor) continue;
      gsize largo = 0;
      const gchar* bytes = secret_value_get(valor, &largo);
      texto.emplace(bytes, largo);
      secret_value_unref(valor);
    }
    g_list_free_full(items, g_object_unref);
    if (!texto) return fallo(Clase::Espera, "el llavero del sistema está bloqueado");
    return texto;
  }

  Hecho guardar(std::string_view servicio, std::string_view cuenta, std::string_view secreto) override {
    auto secretos = VQ_TRY(abrir());
    std::string s(servicio), c(cuenta), etiqueta = s + " (" + c + ")";
    GHashTable* atributos = secret_attributes_build(esquema(), "service", s.c_str(), "account", c.c_str(), nullptr);
    SecretValue* valor = secret_value_new(secreto.data(), static_cast<gssize>(secreto.size()), "text/plain");
    GAsyncResult* r = esperar(limite_, [&](GCancellable* cancelable, GAsyncReadyCallback listo, gpointer datos) {
      secret_service_store(secretos.get(), esquema(), atributos, SECRET_COLLECTION_DEFAULT, etiqueta.c_str(), valor,
                           cancelable, listo, datos);
    });
    secret_value_unref(valor);
    g_hash_table_unref(atributos);
    if (!r) return fallo(Clase::Espera, texto_sin_fin);
    GError* error = nullptr;
    bool guardado = secret_service_store_finish(secretos.get(), r, &error);
    g_object_unref(r);
    if (error) return fallo(Clase::Espera, texto_y_libera(error));
    if (!guardado) return fallo(Clase::Espera, "el almacén de secretos no guardó la clave");
    return {};
  }

private:
  using Bus = std::unique_ptr<GDBusConnection, decltype(&g_object_unref)>;
  using Servicio = std::unique_ptr<SecretService, decltype(&g_object_unref)>;

  // The session bus, when it has a Secret Service running or one it can start.
  Resultado<Bus> bus_con_servicio() {
    GError* error = nullptr;
    Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error), g_object_unref);
    if (!bus) return fallo(Clase::Ausente, texto_y_libera(error));
    if (!tiene_dueno(bus.get(), limite_) && !se_puede_activar(bus.get(), limite_))
      return fallo(Clase::Ausente, "no hay servicio de secretos en el bus de la sesión");
    return bus;
  }

  // A session with the service, on a service object of this call's own (the shared one would stay tied
  // to the call's main context). A service that could not even be started is as good as none. Once it
  // has answered, any later failure of the call is a locked store, a refused or unanswered prompt, or a
  // service that went away meanwhile (gnome-keyring aborts when an unlock prompt is dismissed): never
  // a desktop without a store, which would put a new key beside the one the keyring holds.
  Resultado<Servicio> abrir() {
    auto bus = VQ_TRY(bus_con_servicio());
    GAsyncResult* r = esperar(limite_, [&](GCancellable* cancelable, GAsyncReadyCallback listo, gpointer datos) {
      secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancelable, listo, datos);
    });
    if (!r) return fallo(Clase::Espera, texto_sin_fin);
    GError* error = nullptr;
    Servicio secretos(secret_service_open_finish(r, &error), g_object_unref);
    g_object_unref(r);
    if (!secretos)
      return fallo(tiene_dueno(bus.get(), limite_) ? Clase::Espera : Clase::Ausente, texto_y_libera(error));
    return secretos;
  }

private:
  std::chrono::milliseconds limite_;
};

} // namespace

std::unique_ptr<Credenciales> credenciales_del_sistema(std::chrono::milliseconds limite) {
  return std::make_unique<ServicioSecretos>(limite);
}

} // namespace vq::plataforma
