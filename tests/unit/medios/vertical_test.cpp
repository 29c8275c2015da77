#include "medios/vertical.h"

#include <gtest/gtest.h>

#include <string>

using namespace vq;

// The page reads each phase by `fase` and shows `hecho`/`total` or `progreso`; the keys go out sorted,
// and the analysis sends the integer 0, not 0.0.
TEST(CargasVertical, ListTheirKeysSortedWithTheirValuesAsThePageReadsThem) {
  struct Caso {
    Json carga;
    std::string texto;
  };
  const Caso casos[] = {
      {carga_descargando(0, 70'455'559), R"({"fase":"descargando","hecho":0,"total":70455559})"},
      {carga_descargando(5'000'000'000ULL, 5'000'000'001ULL),
       R"({"fase":"descargando","hecho":5000000000,"total":5000000001})"},
      {carga_instalando(), R"({"fase":"instalando"})"},
      {carga_analizando(), R"({"fase":"analizando","progreso":0})"},
      {carga_exportando(0.0), R"({"fase":"exportando","progreso":0.0})"},
      {carga_exportando(0.5), R"({"fase":"exportando","progreso":0.5})"},
      {carga_exportando(1.0), R"({"fase":"exportando","progreso":1.0})"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.carga.dump(), c.texto);
}
