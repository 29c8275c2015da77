/*
 * Drives the command dispatcher with a table of small commands and compares the answer each call
 * gets. The fixture registers one command per behaviour: argument decoding, channels, missing
 * state, failures, throws and raw bodies. Most tests go through llamar, which blocks until the
 * answer arrives; those that care about timing, threads or unhandled names pass their own
 * Respondedor. Refusals are compared as whole strings, so their wording and the order of decoding
 * are part of what is fixed here. The two tests that deny threads run in a child process, which
 * keeps the denial out of the test runner.
 */
#include "app_prueba.h"
#include "core/comandos.h"
#include "fallos_sistema.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <set>
#include <thread>

using namespace vq;

namespace {

// nombre is required and cantidad may be missing: valido() sends a record without it and is
// accepted.
struct Registro {
  std::string nombre;
  std::optional<std::uint32_t> cantidad;
};

// A type the application holds no instance of, so a command asking for it must fail. Its name is
// quoted in the expected message, so renaming it changes that text.
struct EstadoNoRegistrado {};

} // namespace

// This sits outside the unnamed namespace because a specialization must be declared in a scope
// that encloses vq. It also has to come before the first comando() whose handler takes a Registro,
// or the primary template would be instantiated instead.
template <> struct vq::Decodificar<Registro> {
  static Resultado<Registro> de(const Json& v) {
    Registro r;
    // The text "Registro" given to the reader is what appears in "expected struct Registro" when
    // the value is not an object. The chained calls fill r through references before terminar
    // takes it.
    return LectorRegistro(v, "Registro").campo("nombre", r.nombre).campo("cantidad", r.cantidad).terminar(std::move(r));
  }
};

namespace {

// Runs one call synchronously (task commands are awaited) and returns its answer.
Respuesta llamar(const TablaComandos& t, Aplicacion& app, Llamada l) {
  // p lives in this frame and the responder holds only a reference to it; f.get() below blocks
  // until the answer has been set.
  std::promise<Respuesta> p;
  auto f = p.get_future();
  bool manejado = despachar_comando(t, std::move(l), Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), app);
  // For an unknown name the responder is never called, so waiting on f would block for good.
  if (!manejado) return no_encontrado("?");
  return f.get();
}

// Returns the empty string for a successful answer, so a call that should have failed shows up as
// a mismatch against the expected text instead of a bad variant access.
std::string error_de(const Respuesta& r) {
  auto* e = std::get_if<Error>(&r);
  return e ? e->texto : "";
}

class Despachador : public ::testing::Test {
protected:
  // Declared before ap, which is built from its path; members are destroyed in reverse order, so
  // the application goes away before its folder.
  prueba::CarpetaTemporal carpeta;
  prueba::AppPrueba ap{carpeta.ruta()};
  TablaComandos tabla;

  // GoogleTest builds a new fixture for each test, so commands that a test adds to tabla do not
  // reach the others.
  void SetUp() override {
    // The names pair with the lambda's parameters by position, eight for eight, and their order
    // also decides which bad argument is reported. Swapping two names would feed a value to the
    // wrong parameter.
    tabla.agregar(
        comando("probar_tipos", Modo::Ui,
                std::array<std::string_view, 8>{"texto", "bandera", "n", "grande", "lista", "mapa", "registro",
                                                "quizas"},
                [](const std::string& texto, bool bandera, std::uint32_t n, std::optional<std::uint64_t> grande,
                   std::vector<std::string> lista, std::map<std::string, std::string> mapa, Registro registro,
                   std::optional<std::string> quizas) {
                  // An absent optional is written as an explicit null, so a test can check it with
                  // is_null().
                  return Json{{"texto", texto},
                              {"bandera", bandera},
                              {"n", n},
                              {"grande", grande ? Json(*grande) : Json(nullptr)},
                              {"lista", lista},
                              {"mapa", mapa},
                              {"registro", registro.nombre},
                              {"quizas", quizas ? Json(*quizas) : Json(nullptr)}};
                }));
    tabla.agregar(comando("probar_canal", Modo::Ui, std::array<std::string_view, 1>{"canal"},
                          [](CanalPagina c) { return c.id; }));
    // No key names are given: both parameters come from the application, not from the call's JSON.
    tabla.agregar(comando("probar_estado", Modo::Ui, [](Aplicacion&, EstadoNoRegistrado&) {}));
    // Fails without naming a kind, which reaches the wire as "general" and with no code.
    tabla.agregar(comando("probar_falla", Modo::Tarea, []() -> Resultado<void> { return fallo("No se pudo."); }));
    tabla.agregar(comando("probar_http", Modo::Ui, []() -> Resultado<int> {
      return fallo(Clase::Http, "el servicio respondió 503 Service Unavailable", 503);
    }));
    tabla.agregar(comando("probar_vencida", Modo::Tarea, []() -> Resultado<std::string> {
      return fallo(Clase::UrlVencida, "URL_VENCIDA: HTTP 403", 403);
    }));
    // Throws instead of returning a failure, to show that the exception's text becomes the answer
    // and its kind becomes "interno".
    tabla.agregar(
        comando("probar_lanza", Modo::TareaBloqueante, []() -> std::string { throw std::runtime_error("se rompió"); }));
    // Takes the whole request instead of named keys. The answer joins a header and the body size,
    // so one string proves that both arrived.
    tabla.agregar(comando("probar_crudo", Modo::Tarea, [](PeticionCruda p) {
      return p.cabeceras["x-url"] + ":" + std::to_string(p.cuerpo.size());
    }));
  }

  // A call that probar_tipos accepts, used as the base that other tests alter. It leaves out
  // grande, quizas and the record's cantidad, all optional.
  Json valido() {
    return Json{{"texto", "hola"},     {"bandera", true},      {"n", 3},
                {"lista", {"a", "b"}}, {"mapa", {{"k", "v"}}}, {"registro", {{"nombre", "x"}}}};
  }
};

TEST_F(Despachador, DecodesEveryKindOfArgument) {
  auto r = llamar(tabla, ap.app, {"probar_tipos", valido()});
  // ASSERT, not EXPECT: the std::get below would throw on an error answer.
  ASSERT_TRUE(std::holds_alternative<Json>(r)) << error_de(r);
  auto j = std::get<Json>(r);
  EXPECT_EQ(j["texto"], "hola");
  EXPECT_EQ(j["n"], 3);
  EXPECT_TRUE(j["grande"].is_null());
  EXPECT_EQ(j["mapa"]["k"], "v");
}

// Each case alters one key of a valid call, so the refusal can only come from that key. A wrong
// JSON kind gives "invalid type" and an integer out of range gives "invalid value": 4294967296 is
// 2^32, one past the largest u32, while 3.0 is refused for being floating point although it is
// whole. 2^64 does not fit an integer, is parsed as floating point and so is reported as a type
// error. Faults inside a list, map or record are reported under the outer key.
TEST_F(Despachador, RefusesBadArgumentsWithTheExactText) {
  struct Caso {
    const char* nombre;
    Json cambio; // merged over a valid call; null value removes the key
    std::string esperado;
  };
  const std::string p = "invalid args `";
  std::vector<Caso> casos = {
      {"missing required",
       {{"texto", nullptr}},
       "invalid args `texto` for command `probar_tipos`: command probar_tipos missing required key texto"},
      {"integer for text",
       {{"texto", 5}},
       "invalid args `texto` for command `probar_tipos`: invalid type: integer `5`, expected a string"},
      {"string for bool",
       {{"bandera", "true"}},
       "invalid args `bandera` for command `probar_tipos`: invalid type: string \"true\", expected a boolean"},
      {"negative u32",
       {{"n", -1}},
       "invalid args `n` for command `probar_tipos`: invalid value: integer `-1`, expected u32"},
      {"u32 overflow",
       {{"n", 4294967296ULL}},
       "invalid args `n` for command `probar_tipos`: invalid value: integer `4294967296`, expected u32"},
      {"fraction",
       {{"n", 3.5}},
       "invalid args `n` for command `probar_tipos`: invalid type: floating point `3.5`, expected u32"},
      {"whole float",
       {{"n", 3.0}},
       "invalid args `n` for command `probar_tipos`: invalid type: floating point `3.0`, expected u32"},
      {"digits as text for u64",
       {{"grande", "12"}},
       "invalid args `grande` for command `probar_tipos`: invalid type: string \"12\", expected u64"},
      {"beyond 64 bits",
       {{"grande", Json::parse("18446744073709551616")}},
       p + "grande` for command `probar_tipos`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"list of numbers",
       {{"lista", {1}}},
       "invalid args `lista` for command `probar_tipos`: invalid type: integer `1`, expected a string"},
      {"map of numbers",
       {{"mapa", {{"k", 1}}}},
       "invalid args `mapa` for command `probar_tipos`: invalid type: integer `1`, expected a string"},
      {"record field missing",
       {{"registro", Json::object()}},
       "invalid args `registro` for command `probar_tipos`: missing field `nombre`"},
      {"record not object",
       {{"registro", "x"}},
       "invalid args `registro` for command `probar_tipos`: invalid type: string \"x\", expected struct Registro"},
      {"record field bad",
       {{"registro", {{"nombre", "x"}, {"cantidad", -2}}}},
       "invalid args `registro` for command `probar_tipos`: invalid value: integer `-2`, expected u32"},
  };
  for (const auto& c : casos) {
    // Built afresh for each case, so one case's change does not carry over into the next.
    auto args = valido();
    for (auto& [k, v] : c.cambio.items()) {
      // Null means "remove" here, so this table cannot send a real null; the test on optionals
      // does that.
      if (v.is_null()) args.erase(k);
      else args[k] = v;
    }
    EXPECT_EQ(error_de(llamar(tabla, ap.app, {"probar_tipos", args})), c.esperado) << c.nombre;
  }
}

TEST_F(Despachador, FirstFailingArgumentInDeclaredOrderWins) {
  auto args = valido();
  // n is third in the declared order and texto first. Both are now bad, and only texto may be
  // reported.
  args["n"] = "x";
  args.erase("texto");
  EXPECT_EQ(error_de(llamar(tabla, ap.app, {"probar_tipos", args})),
            "invalid args `texto` for command `probar_tipos`: command probar_tipos missing required key texto");
}

TEST_F(Despachador, OptionalAcceptsAbsentOrNullAndExtraKeysAreIgnored) {
  auto args = valido();
  args["grande"] = nullptr;
  args["quizas"] = nullptr;
  // A key that the command does not declare must not cause a refusal.
  args["desconocida"] = {1, 2, 3};
  auto r = llamar(tabla, ap.app, {"probar_tipos", args});
  ASSERT_TRUE(std::holds_alternative<Json>(r)) << error_de(r);
  EXPECT_TRUE(std::get<Json>(r)["quizas"].is_null());
}

TEST_F(Despachador, UnknownNamesAreNotHandled) {
  // Names match exactly: a different capital, a trailing space or an empty name finds nothing. The
  // dispatcher then returns false and leaves the responder unused, so answering is up to the
  // caller.
  for (const char* nombre : {"Probar_tipos", "probar_tipos ", "", "nope"}) {
    bool respondido = false;
    EXPECT_FALSE(
        despachar_comando(tabla, {nombre, Json::object()}, Respondedor([&](Respuesta) { respondido = true; }), ap.app));
    EXPECT_FALSE(respondido);
  }
  EXPECT_EQ(no_encontrado("Nombre_equipo").texto, "Command Nombre_equipo not found");
}

TEST_F(Despachador, BytesPayloadWhereAKeyIsExpected) {
  // A body of bytes has no keys to look up, so the first declared key fails with its own wording
  // instead of "missing required key".
  Llamada l{"probar_tipos", PeticionCruda{{1, 2}, {}}};
  EXPECT_EQ(error_de(llamar(tabla, ap.app, l)),
            "invalid args `texto` for command `probar_tipos`: command probar_tipos expected a value for key texto but "
            "the IPC call used a bytes payload");
}

TEST_F(Despachador, RawRequestReachesItsCommand) {
  Llamada l{"probar_crudo", PeticionCruda{{1, 2, 3}, {{"x-url", "https://s/x"}}}};
  // The body has three bytes, hence the ":3" after the header's value.
  EXPECT_EQ(std::get<Json>(llamar(tabla, ap.app, l)), "https://s/x:3");
}

TEST_F(Despachador, ChannelArgument) {
  EXPECT_EQ(std::get<Json>(llamar(tabla, ap.app, {"probar_canal", Json{{"canal", "__CHANNEL__:42"}}})), "42");
  for (Json malo : {Json("42"), Json(42), Json("__CHANNEL__:")}) {
    // Strings are quoted in the message without their JSON quotes and other values as dumped, so
    // the text "42" and the number 42 give the same message. A prefix with no ID after it is
    // refused as well.
    auto texto = malo.is_string() ? malo.get<std::string>() : volcar(malo);
    EXPECT_EQ(error_de(llamar(tabla, ap.app, {"probar_canal", Json{{"canal", malo}}})),
              "invalid args `canal` for command `probar_canal`: invalid channel value `" + texto +
                  "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST_F(Despachador, MissingStateIsReportedNotCrashed) {
  EXPECT_EQ(
      error_de(llamar(tabla, ap.app, {"probar_estado", Json::object()})),
      "state not managed for field `EstadoNoRegistrado` on command `probar_estado`. You must call `.manage()` before using "
      "this command");
}

TEST_F(Despachador, TaskFailuresAndThrowsBecomeErrorTexts) {
  EXPECT_EQ(error_de(llamar(tabla, ap.app, {"probar_falla", Json::object()})), "No se pudo.");
  EXPECT_EQ(error_de(llamar(tabla, ap.app, {"probar_lanza", Json::object()})), "se rompió");
}

// What the page receives for a failed call: the text unchanged, its kind by name, and its code if any.
TEST_F(Despachador, FailuresKeepTheirKindOnTheWire) {
  struct Caso {
    Llamada llamada;
    Json esperado;
  };
  const std::vector<Caso> casos = {
      {{"probar_falla", Json::object()}, {{"texto", "No se pudo."}, {"clase", "general"}}},
      {{"probar_lanza", Json::object()}, {{"texto", "se rompió"}, {"clase", "interno"}}},
      {{"probar_http", Json::object()},
       {{"texto", "el servicio respondió 503 Service Unavailable"}, {"clase", "http"}, {"codigo", 503}}},
      {{"probar_vencida", Json::object()},
       {{"texto", "URL_VENCIDA: HTTP 403"}, {"clase", "url_vencida"}, {"codigo", 403}}},
      {{"probar_tipos", Json{{"texto", 1}}},
       {{"texto", "invalid args `texto` for command `probar_tipos`: invalid type: integer `1`, expected a string"},
        {"clase", "general"}}},
  };
  for (const auto& c : casos) {
    auto r = llamar(tabla, ap.app, c.llamada);
    ASSERT_TRUE(std::holds_alternative<Error>(r)) << c.llamada.nombre;
    // Whole objects are compared, so a stray "codigo" on a failure that has no code would fail the
    // test too.
    EXPECT_EQ(error_a_json(std::get<Error>(r)), c.esperado) << c.llamada.nombre;
  }
}

TEST(ErrorEnElPuente, EveryKindHasItsOwnNameAndTheCodeOnlyWhenThereIsOne) {
  std::set<std::string_view> vistos;
  for (std::size_t i = 0; i < kNombresClase.size(); ++i) {
    // The index is cast straight to Clase, so kNombresClase must list its names in the enum's
    // order, starting at zero and without gaps.
    const auto clase = static_cast<Clase>(i);
    const auto j = error_a_json(Error{clase, "t", 0});
    // Code 0 means "no code", and the key is then left out altogether.
    EXPECT_EQ(j, (Json{{"texto", "t"}, {"clase", kNombresClase[i]}})) << i;
    // insert() reports false in second when the name is already there, which is how two kinds
    // sharing a name are caught.
    EXPECT_TRUE(vistos.insert(nombre_clase(clase)).second) << nombre_clase(clase) << " names two kinds";
  }
  EXPECT_EQ(error_a_json(error_so(ENOENT))["codigo"], ENOENT);
  EXPECT_EQ(error_a_json(error_so(ENOENT))["clase"], "sistema");
  EXPECT_EQ(error_a_json(no_encontrado("x")), (Json{{"texto", "Command x not found"}, {"clase", "no_encontrado"}}));
}

TEST_F(Despachador, UiCommandsAnswerBeforeReturningAndTasksLater) {
  // Keeps the task spinning until the test lets go, so the "not answered yet" check below does not
  // depend on how fast a thread runs.
  std::atomic<bool> soltar{false};
  tabla.agregar(comando("probar_lento", Modo::Tarea, [&] {
    while (!soltar) std::this_thread::yield();
    return 1;
  }));
  std::promise<Respuesta> tarde;
  // A plain bool is enough because a Ui command answers on the calling thread, before
  // despachar_comando returns.
  bool ui = false;
  despachar_comando(tabla, {"probar_canal", Json{{"canal", "__CHANNEL__:1"}}},
                    Respondedor([&](Respuesta) { ui = true; }), ap.app);
  EXPECT_TRUE(ui);
  despachar_comando(tabla, {"probar_lento", Json::object()},
                    Respondedor([&](Respuesta r) { tarde.set_value(std::move(r)); }), ap.app);
  auto f = tarde.get_future();
  // EXPECT, not ASSERT: leaving the test here would skip the release below while the task still
  // spins on a local variable.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  soltar = true;
  EXPECT_EQ(std::get<Json>(f.get()), 1);
}

// Busy work holds the launcher from its arrival (before a thread takes it) until its answer, however it
// ends; overlapping calls keep it busy until the last one answers.
TEST_F(Despachador, BusyWorkHoldsTheLauncherFromArrivalUntilItAnswers) {
  // Works as a threshold: a call with n ends once soltar reaches n. Setting it to 1 therefore ends
  // only the first call, and 2 ends the second.
  std::atomic<int> soltar{0};
  std::atomic<bool> ocupada_dentro{false};
  tabla.agregar(ocupando(comando("probar_ocupa", Modo::TareaBloqueante, claves("n"), [&](int n, Aplicacion& app) {
    ocupada_dentro = app.ocupacion().ocupada();
    while (soltar < n) std::this_thread::yield();
    return n;
  })));
  tabla.agregar(ocupando(comando("probar_ocupa_lanza", Modo::Tarea, []() -> int { throw std::runtime_error("x"); })));
  tabla.agregar(
      ocupando(comando("probar_ocupa_ui", Modo::Ui, [](Aplicacion& app) { return app.ocupacion().ocupada(); })));
  auto& ocupacion = ap.app.ocupacion();
  EXPECT_FALSE(ocupacion.ocupada());

  std::promise<bool> al_responder_uno, al_responder_dos;
  // The responder samples the busy state at the moment of answering. The first call must see true,
  // because the second still holds its turn; the second must see false, so a turn has to be let go
  // before the answer is sent.
  despachar_comando(tabla, {"probar_ocupa", Json{{"n", 1}}},
                    Respondedor([&](Respuesta) { al_responder_uno.set_value(ocupacion.ocupada()); }), ap.app);
  // Read on the calling thread right after dispatch, so it must hold even if no worker has picked
  // the call up yet.
  EXPECT_TRUE(ocupacion.ocupada()) << "busy as the call arrives";
  despachar_comando(tabla, {"probar_ocupa", Json{{"n", 2}}},
                    Respondedor([&](Respuesta) { al_responder_dos.set_value(ocupacion.ocupada()); }), ap.app);
  soltar = 1;
  EXPECT_TRUE(al_responder_uno.get_future().get()) << "the second call still runs";
  EXPECT_TRUE(ocupacion.ocupada());
  soltar = 2;
  EXPECT_FALSE(al_responder_dos.get_future().get()) << "idle by the time the last call answers";
  EXPECT_TRUE(ocupada_dentro);

  EXPECT_EQ(error_de(llamar(tabla, ap.app, {"probar_ocupa_lanza", Json::object()})), "x");
  EXPECT_FALSE(ocupacion.ocupada()) << "a throw lets go too";
  // The handler itself reports the state, so true means that a Ui command also holds its turn
  // while its body runs.
  EXPECT_EQ(std::get<Json>(llamar(tabla, ap.app, {"probar_ocupa_ui", Json::object()})), true);
  EXPECT_FALSE(ocupacion.ocupada());
  llamar(tabla, ap.app, {"probar_falla", Json::object()});
  EXPECT_FALSE(ocupacion.ocupada()) << "unmarked work never holds it";
}

// Moving hands over the same count: a to b to c is still one turn. Taking d makes two, and moving
// d into c drops c's old one, leaving one. The first soltar() brings it to zero, the second does
// nothing, and the emptied turns must not count down again when the scope ends.
TEST(Ocupacion, ATurnCountsOnceWhereverItIsMoved) {
  Ocupacion o;
  {
    auto a = o.tomar();
    auto b = std::move(a);
    Ocupacion::Turno c;
    c = std::move(b);
    EXPECT_TRUE(o.ocupada());
    auto d = o.tomar();
    c = std::move(d); // the turn c held is let go, d's kept
    EXPECT_TRUE(o.ocupada());
    c.soltar();
    EXPECT_FALSE(o.ocupada());
    c.soltar();
    EXPECT_FALSE(o.ocupada());
  }
  EXPECT_FALSE(o.ocupada());
}

TEST(Respondedor, AnswersOnce) {
  int veces = 0;
  Respondedor r([&](Respuesta) { ++veces; });
  // Copies share the answered state: the copy's later answer is dropped, and the copy knows that r
  // has already answered.
  auto copia = r;
  r(Json(1));
  copia(Json(2));
  EXPECT_EQ(veces, 1);
  EXPECT_TRUE(copia.respondido());
}

TEST(Json, InvalidUtf8NeverBreaksAnAnswer) {
  Json j = std::string("carpeta-\xff\xfe");
  // Each invalid byte becomes one U+FFFD, which is EF BF BD in UTF-8, so two bad bytes give two
  // replacements.
  EXPECT_NO_THROW({ EXPECT_EQ(volcar(j), "\"carpeta-\xEF\xBF\xBD\xEF\xBF\xBD\""); });
}

} // namespace

// A task the system gives no thread for is answered with the refusal, and nothing is left queued that
// would keep the runtime from ending.
TEST_F(Despachador, ATaskWithoutAThreadIsAnsweredWithTheRefusal) {
  auto salida = prueba::en_hijo([&]() -> std::string {
    // The child uses an application of its own because a forked process does not inherit the
    // parent's other threads. It is built before threads are denied, so its construction is not
    // subject to the refusal.
    prueba::AppPrueba otra(carpeta.ruta() / "hijo");
    if (!prueba::negar_hilos_tras(0)) return "no seccomp";
    std::string respuestas;
    for (const char* nombre : {"probar_falla", "probar_lanza"}) {
      std::promise<Respuesta> p;
      despachar_comando(tabla, {nombre, Json::object()}, Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }),
                        otra.app);
      auto f = p.get_future();
      // A bounded wait turns a lost answer into a readable report instead of a child that hangs.
      if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "no answer";
      const auto e = std::get<Error>(f.get());
      // One line per command with kind, code and text. The 11 expected below is EAGAIN on Linux,
      // the errno for a thread that cannot be created.
      respuestas += std::string(nombre_clase(e.clase)) + " " + std::to_string(e.codigo) + " " + e.texto + "\n";
    }
    return respuestas;
  });
  // Skips only when the child ended well and said so itself; a crash still reaches the checks
  // below.
  if (salida.termino_bien && salida.informe == "no seccomp") GTEST_SKIP() << "no seccomp listener here";
  EXPECT_TRUE(salida.termino_bien) << "the process must survive and its runtime end";
  // The refusal is the system's: it keeps that kind and errno, not the body's.
  EXPECT_EQ(salida.informe,
            "sistema 11 No se pudo atender probar_falla: Resource temporarily unavailable (os error 11)\n"
            "sistema 11 No se pudo atender probar_lanza: Resource temporarily unavailable (os error 11)\n");
}

// Busy work the system gives no thread for never ran: it does not leave the launcher busy for good.
TEST_F(Despachador, BusyWorkWithoutAThreadLetsGo) {
  tabla.agregar(ocupando(comando("probar_ocupa_sin_hilo", Modo::TareaBloqueante, [] { return 1; })));
  auto salida = prueba::en_hijo([&]() -> std::string {
    prueba::AppPrueba otra(carpeta.ruta() / "hijo");
    if (!prueba::negar_hilos_tras(0)) return "no seccomp";
    std::promise<Respuesta> p;
    despachar_comando(tabla, {"probar_ocupa_sin_hilo", Json::object()},
                      Respondedor([&](Respuesta r) { p.set_value(std::move(r)); }), otra.app);
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "no answer";
    // An empty error text means that the body ran after all, reported as "answered". Only after a
    // refusal does the busy state decide between "busy" and "idle".
    return error_de(f.get()).empty() ? "answered" : otra.app.ocupacion().ocupada() ? "busy" : "idle";
  });
  if (salida.termino_bien && salida.informe == "no seccomp") GTEST_SKIP() << "no seccomp listener here";
  EXPECT_TRUE(salida.termino_bien);
  EXPECT_EQ(salida.informe, "idle");
}
