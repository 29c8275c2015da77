#include "platform/credenciales.h"

#include <libsecret/secret.h>

#include <functional>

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

// Runs one asynchronous call on a main context private to this thread and hands back its result (the
// caller finishes and unrefs it). When `limite` passes first the call is cancelled, so an unlock prompt
// nobody answers or a hung service cannot hold the caller.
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

  GAsyncResult* resultado = nullptr;
  iniciar(
      cancelable,
      [](GObject*, GAsyncResult* r, gpointer destino) {
        *static_cast<GAsyncResult**>(destino) = G_ASYNC_RESULT(g_object_ref(r));
      },
      &resultado);
  while (!resultado) g_main_context_iteration(contexto, TRUE);

  g_source_destroy(reloj);
  g_source_unref(reloj);
  g_object_unref(cancelable);
  g_main_context_pop_thread_default(contexto);
  g_main_context_unref(contexto);
  return resultado;
}

std::string texto_y_libera(GError* error) {
  std::string texto = error->message ? error->message : "error del almacén de secretos";
  g_error_free(error);
  return texto;
}

class ServicioSecretos : public Credenciales {
public:
  explicit ServicioSecretos(std::chrono::milliseconds limite) : limite_(limite) {}

  Resultado<std::optional<std::string>> leer(std::string_view servicio, std::string_view cuenta) override {
    std::string s(servicio), c(cuenta);
    GAsyncResult* r = esperar(limite_, [&](GCancellable* cancelable, GAsyncReadyCallback listo, gpointer datos) {
      secret_password_lookup(esquema(), cancelable, listo, datos, "service", s.c_str(), "account", c.c_str(), nullptr);
    });
    GError* error = nullptr;
    gchar* secreto = secret_password_lookup_finish(r, &error);
    g_object_unref(r);
    if (error) return fallo(texto_y_libera(error));
    if (!secreto) return std::optional<std::string>();
    std::string texto(secreto);
    secret_password_free(secreto); // wipes it
    return texto;
  }

  Hecho guardar(std::string_view servicio, std::string_view cuenta, std::string_view secreto) override {
    std::string s(servicio), c(cuenta), clave(secreto), etiqueta = s + " (" + c + ")";
    GAsyncResult* r = esperar(limite_, [&](GCancellable* cancelable, GAsyncReadyCallback listo, gpointer datos) {
      secret_password_store(esquema(), SECRET_COLLECTION_DEFAULT, etiqueta.c_str(), clave.c_str(), cancelable, listo,
                            datos, "service", s.c_str(), "account", c.c_str(), nullptr);
    });
    secret_password_wipe(clave.data());
    GError* error = nullptr;
    bool guardado = secret_password_store_finish(r, &error);
    g_object_unref(r);
    if (error) return fallo(texto_y_libera(error));
    if (!guardado) return fallo("el almacén de secretos no guardó la clave");
    return {};
  }

private:
  std::chrono::milliseconds limite_;
};

} // namespace

std::unique_ptr<Credenciales> credenciales_del_sistema(std::chrono::milliseconds limite) {
  return std::make_unique<ServicioSecretos>(limite);
}

} // namespace vq::plataforma
