#include "app_prueba.h"
#include "core/cuerpos.h"

#include <gtest/gtest.h>

#include <future>

using namespace vq;

namespace {

// A command that tells what reached it: the body's size, first byte, where its bytes lie, and a header,
// or that it came without a body.
TablaComandos tabla_eco() {
  TablaComandos t;
  for (auto modo : {Modo::Tarea, Modo::TareaBloqueante, Modo::Ui}) {
    auto c =
        comando(modo == Modo::Tarea ? "eco"
                : modo == Modo::Ui  ? "eco_ui"
                                    : "eco_bloqueante",
                modo, [](const Llamada& l) -> Resultado<Json> {
                  auto* cruda = std::get_if<PeticionCruda>(&l.carga);
                  if (!cruda) return fallo("sin cuerpo");
                  if (cruda->excedido) return fallo("excedido");
                  return Json{{"bytes", cruda->cuerpo.size()},
                              {"primero", cruda->cuerpo.empty() ? -1 : static_cast<std::uint8_t>(cruda->cuerpo[0])},
                              {"donde", reinterpret_cast<std::uintptr_t>(cruda->cuerpo.data())},
                              {"x-url", cruda->cabeceras.count("x-url") ? cruda->cabeceras.at("x-url") : ""}};
                });
    c.cuerpo_crudo = true;
    t.agregar(std::move(c));
  }
  // Reads JSON arguments only.
  t.agregar(comando("json", Modo::Tarea, claves("x-url"), [](const std::string& url) { return url; }));
  return t;
}

struct Espera {
  std::promise<Respuesta> p;
  std::future<Respuesta> f = p.get_future();
  Respondedor responder{[this](Respuesta r) { p.set_value(std::move(r)); }};
};

class Cuerpos : public ::testing::Test {
protected:
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  TablaComandos tabla = tabla_eco();
};

TEST_F(Cuerpos, TheBodyReachesTheWaitingCallOnce) {
  EntradaCuerpos entrada;
  Espera e;
  auto token = entrada.reservar("eco", {{"x-url", "https://a/b"}}, e.responder, tabla, ap.app);
  ASSERT_TRUE(token.has_value());
  EXPECT_GE(token->size(), 32u);
  EXPECT_FALSE(entrada.entregar(*token + "0", std::string(1, 1)));
  EXPECT_FALSE(entrada.entregar("", std::string(1, 1)));
  EXPECT_FALSE(entrada.esperando(*token + "0"));
  EXPECT_TRUE(entrada.esperando(*token));
  EXPECT_TRUE(entrada.entregar(*token, std::string(3 * 1024 * 1024, 9)));
  EXPECT_FALSE(entrada.esperando(*token)) << "nothing is read for a token already served";
  EXPECT_FALSE(entrada.entregar(*token, std::string(1, 1))) << "a token serves one body";
  ASSERT_EQ(e.f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto eco = std::get<Json>(e.f.get());
  eco.erase("donde");
  EXPECT_EQ(eco, (Json{{"bytes", 3 * 1024 * 1024}, {"primero", 9}, {"x-url", "https://a/b"}}));
  EXPECT_EQ(entrada.pendientes(), 0u);
}

// A body of many megabytes is handed from the entry to the command as it came, never copied on the way,
// whichever way the command runs.
TEST_F(Cuerpos, TheBodyReachesItsCommandWithoutACopy) {
  for (const char* nombre : {"eco", "eco_bloqueante", "eco_ui"}) {
    EntradaCuerpos entrada;
    Espera e;
    auto token = entrada.reservar(nombre, {}, e.responder, tabla, ap.app);
    ASSERT_TRUE(token.has_value());
    std::string cuerpo(8 * 1024 * 1024, static_cast<char>(200));
    auto donde = reinterpret_cast<std::uintptr_t>(cuerpo.data());
    ASSERT_TRUE(entrada.entregar(*token, std::move(cuerpo)));
    ASSERT_EQ(e.f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto eco = std::get<Json>(e.f.get());
    EXPECT_EQ(eco["bytes"], 8 * 1024 * 1024) << nombre;
    EXPECT_EQ(eco["primero"], 200) << nombre;
    EXPECT_EQ(eco["donde"], donde) << nombre;
  }
}

TEST_F(Cuerpos, TokensAreNotGuessableFromEachOther) {
  EntradaCuerpos entrada;
  Espera a, b;
  auto t1 = entrada.reservar("eco", {}, a.responder, tabla, ap.app);
  auto t2 = entrada.reservar("eco", {}, b.responder, tabla, ap.app);
  EXPECT_NE(*t1, *t2);
  EXPECT_TRUE(entrada.entregar(*t2, std::string(1, 2)));
  EXPECT_TRUE(entrada.entregar(*t1, std::string(1, 1)));
  EXPECT_EQ(std::get<Json>(a.f.get())["primero"], 1);
  EXPECT_EQ(std::get<Json>(b.f.get())["primero"], 2);
}

TEST_F(Cuerpos, ACallWhoseBodyNeverComesAnswersAsOneWithoutABody) {
  EntradaCuerpos entrada(std::chrono::milliseconds(50));
  Espera e;
  auto token = entrada.reservar("eco", {{"x-url", "u"}}, e.responder, tabla, ap.app);
  ASSERT_EQ(e.f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(std::get<Error>(e.f.get()).texto, "sin cuerpo");
  EXPECT_FALSE(entrada.entregar(*token, std::string(1, 1)));
}

// Only a command that reads a raw body gets a place for one; nothing waits for a refused name.
TEST_F(Cuerpos, OnlyACommandThatTakesARawBodyIsGivenAPlace) {
  EntradaCuerpos entrada;
  struct Caso {
    const char* nombre;
    std::string error;
  } casos[] = {
      {"no-existe", no_encontrado("no-existe").texto},
      {"json", texto_sin_cuerpo_crudo("json")},
  };
  for (const auto& c : casos) {
    Espera e;
    auto token = entrada.reservar(c.nombre, {{"x-url", "u"}}, e.responder, tabla, ap.app);
    ASSERT_FALSE(token.has_value()) << c.nombre;
    EXPECT_EQ(token.error().texto, c.error);
    EXPECT_EQ(e.f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the caller answers the refusal; the entry dispatches nothing";
  }
  EXPECT_EQ(entrada.pendientes(), 0u);
}

// A body the entry refuses ends its call at once (the wait here is a minute), with the refusal's meaning:
// one that could not be read answers as a call without a body, one too long as a body over the limit.
TEST_F(Cuerpos, ARefusedBodyEndsItsCallAtOnce) {
  struct Caso {
    EntradaCuerpos::Rechazo motivo;
    const char* error;
  } casos[] = {
      {EntradaCuerpos::Rechazo::Ilegible, "sin cuerpo"},
      {EntradaCuerpos::Rechazo::Excedido, "excedido"},
  };
  for (const auto& c : casos) {
    EntradaCuerpos entrada(std::chrono::minutes(1));
    Espera e;
    auto token = entrada.reservar("eco", {{"x-url", "u"}}, e.responder, tabla, ap.app);
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(entrada.rechazar(*token + "0", c.motivo));
    EXPECT_TRUE(entrada.rechazar(*token, c.motivo));
    ASSERT_EQ(e.f.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.error;
    EXPECT_EQ(std::get<Error>(e.f.get()).texto, c.error);
    EXPECT_EQ(entrada.pendientes(), 0u);
    // The token is spent: neither a late body nor a second refusal reaches the answered call.
    EXPECT_FALSE(entrada.entregar(*token, std::string(1, 1)));
    EXPECT_FALSE(entrada.rechazar(*token, c.motivo));
  }
}

// A refusal that comes after the body was taken (or after the wait ran out) changes nothing.
TEST_F(Cuerpos, ALateRefusalLeavesTheAnswerAlone) {
  EntradaCuerpos entrada;
  Espera entregada;
  auto t1 = entrada.reservar("eco", {}, entregada.responder, tabla, ap.app);
  ASSERT_TRUE(entrada.entregar(*t1, std::string(2, 7)));
  EXPECT_FALSE(entrada.rechazar(*t1, EntradaCuerpos::Rechazo::Excedido));
  EXPECT_EQ(std::get<Json>(entregada.f.get())["bytes"], 2);

  EntradaCuerpos breve(std::chrono::milliseconds(20));
  Espera vencida;
  auto t2 = breve.reservar("eco", {}, vencida.responder, tabla, ap.app);
  ASSERT_EQ(vencida.f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(breve.rechazar(*t2, EntradaCuerpos::Rechazo::Excedido));
  EXPECT_EQ(std::get<Error>(vencida.f.get()).texto, "sin cuerpo");
}

} // namespace
