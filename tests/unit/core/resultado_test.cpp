/*
 * Checks the makers of Error values and VQ_TRY, which unwraps a result or returns its error from
 * the enclosing function. The propagation tests build small lambdas around VQ_TRY and look at what
 * comes out; where run counts matter, the lambdas call the fixture's helpers, which count their
 * own runs.
 */
#include "core/resultado.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vq;

namespace {

// Uses EXPECT, so all three fields are reported in one run. A failure points at this helper and
// not at its caller, which is why the looping callers set a SCOPED_TRACE first.
void esperar_igual(const Error& visto, const Error& esperado) {
  EXPECT_EQ(visto.clase, esperado.clase);
  EXPECT_EQ(visto.texto, esperado.texto);
  EXPECT_EQ(visto.codigo, esperado.codigo);
}

TEST(Error, EachMakerGivesItsKindTextAndCode) {
  struct Caso {
    const char* nombre;
    Error hecho;
    Error esperado;
  };
  // A maker given no code leaves it at 0. The system makers keep errno as the code and repeat it
  // in the text: EACCES is 13 on Linux, hence "(os error 13)".
  std::vector<Caso> casos = {
      {"plain text", fallo("sin clase").error(), {Clase::General, "sin clase", 0}},
      {"kind and code", fallo(Clase::Http, "rechazado", 403).error(), {Clase::Http, "rechazado", 403}},
      {"kind without code", fallo(Clase::Integridad, "dañado").error(), {Clase::Integridad, "dañado", 0}},
      {"system error", error_so(EACCES), {Clase::Sistema, "Permission denied (os error 13)", EACCES}},
      {"system failure", fallo_so(ENOENT).error(), {Clase::Sistema, "No such file or directory (os error 2)", ENOENT}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    esperar_igual(c.hecho, c.esperado);
  }
}

// Counts the steps that run, so a step evaluated twice, or one run after a failure, shows.
class Propagacion : public ::testing::Test {
protected:
  int pasos = 0;

  // Move-only, so a value that were copied instead of moved would not build.
  Resultado<std::unique_ptr<int>> puntero(Resultado<int> r) {
    ++pasos;
    // The error is wrapped again because the two Resultado types differ. The count has already
    // gone up, so a failed run counts too.
    if (!r) return std::unexpected(r.error());
    return std::make_unique<int>(*r);
  }
  Hecho paso(Hecho r) {
    ++pasos;
    return r;
  }
};

TEST_F(Propagacion, YieldsTheValueOrNothingAndRunsEachExpressionOnce) {
  auto cuerpo = [&]() -> Resultado<int> {
    auto p = VQ_TRY(puntero(7));
    VQ_TRY(paso({}));
    return *p + 1;
  };
  auto r = cuerpo();
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, 8);
  // One run of each helper; a macro that expanded its argument twice would push this above 2.
  EXPECT_EQ(pasos, 2);
}

TEST_F(Propagacion, AnErrorLeavesAtOnceWithItsKindAndCode) {
  for (const Error& error : {Error{Clase::General, "uno"}, Error{Clase::Http, "dos", 503}, error_so(ENOSPC)}) {
    SCOPED_TRACE(error.texto);
    // The same fixture object serves the whole loop, so without this reset the second round would
    // end at 4.
    pasos = 0;
    int despues = 0;
    // Each from a function whose own value is of another type.
    auto con_valor = [&]() -> Resultado<std::string> {
      auto p = VQ_TRY(puntero(std::unexpected(error)));
      ++despues;
      return std::to_string(*p);
    };
    auto sin_valor = [&]() -> Resultado<int> {
      VQ_TRY(paso(std::unexpected(error)));
      ++despues;
      return 0;
    };
    auto a = con_valor();
    auto b = sin_valor();
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    esperar_igual(a.error(), error);
    esperar_igual(b.error(), error);
    EXPECT_EQ(despues, 0);
    EXPECT_EQ(pasos, 2);
  }
}

TEST_F(Propagacion, ANamedResultIsCopiedAndKeepsItsValue) {
  Resultado<std::string> nombre = std::string("velquora");
  // Captured by reference, so the check after the call sees the very object VQ_TRY was given; a
  // move out of it could leave it empty.
  auto largo = [&]() -> Resultado<std::size_t> { return VQ_TRY(nombre).size(); };
  EXPECT_EQ(largo().value_or(0), 8u);
  EXPECT_EQ(nombre.value_or(""), "velquora");
}

// Inside a lambda the error leaves the lambda only; the function around it goes on.
Resultado<int> envuelve(Hecho interior, bool& siguio) {
  auto lambda = [](Hecho h) -> Hecho {
    VQ_TRY(std::move(h));
    return {};
  };
  auto r = lambda(std::move(interior));
  siguio = true;
  // Both outcomes are successes of the outer function, and both differ from the 0 that value_or
  // would give if the error had escaped.
  return r ? 1 : 2;
}

TEST(PropagacionEnLambda, LeavesOnlyTheLambda) {
  bool siguio = false;
  EXPECT_EQ(envuelve(fallo("x"), siguio).value_or(0), 2);
  EXPECT_TRUE(siguio);
  EXPECT_EQ(envuelve({}, siguio).value_or(0), 1);
}

} // namespace
