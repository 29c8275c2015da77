#pragma once
// Calls whose body is raw bytes (an attachment of tens of megabytes) reach the shell in bulk instead
// of through the bridge's text messages: the page asks for a one-time place, sends the bytes there
// (the shell serves it on loopback), and the call is dispatched with them as its raw request.
#include "core/comandos.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vq {

class EntradaCuerpos {
public:
  static constexpr std::size_t kMaximo = 128 * 1024 * 1024;

  explicit EntradaCuerpos(std::chrono::milliseconds espera = std::chrono::seconds(60)) : espera_(espera) {}

  // Why a body sent for a token was not taken.
  enum class Rechazo {
    Ilegible, // cut short, badly framed or too slow: the call answers as one that brought no body
    Excedido, // longer than kMaximo: the call gets a raw request marked `excedido`, without its bytes
  };

  // Keeps the call until its body arrives and answers the one-time token. When nothing arrives in
  // time the call is dispatched without a body, so it answers as it does for a call that brought none.
  // Only a command that takes a raw body may be called this way; any other name is refused with the
  // text the call answers.
  Resultado<std::string> reservar(std::string nombre, std::map<std::string, std::string> cabeceras,
                                  Respondedor responder, const TablaComandos& tabla, Aplicacion& app);
  // Dispatches the waiting call with its body (the entry refuses bodies over kMaximo). False when
  // the token is unknown, already used or out of time.
  bool entregar(const std::string& token, std::string cuerpo);
  // The body sent for the token was refused: its call answers now, with the refusal's own text, instead
  // of waiting out its time. False when the token is unknown, already used or out of time.
  bool rechazar(const std::string& token, Rechazo motivo);
  // Whether a call waits for this token: the entry reads no body that nobody asked for.
  bool esperando(const std::string& token) const;
  std::size_t pendientes() const;

private:
  struct Pendiente {
    std::string nombre;
    std::map<std::string, std::string> cabeceras;
    Respondedor responder;
    const TablaComandos* tabla;
    Aplicacion* app;
  };
  static void despachar(Pendiente p, std::variant<Json, PeticionCruda> carga);
  static Json sin_cuerpo(const Pendiente& p);
  std::optional<Pendiente> tomar(const std::string& token);

  std::chrono::milliseconds espera_;
  mutable std::mutex mutex_;
  std::map<std::string, Pendiente> pendientes_;
};

} // namespace vq
