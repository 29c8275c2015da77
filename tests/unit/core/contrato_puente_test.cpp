// The page declares every command it may call once (webui/src/nucleo/contrato.ts); this compares that
// declaration with the shell's command table both ways, so page and shell cannot drift apart.
#include "raiz_prueba.h"
#include "seguridad/seguro.h"
#include "tabla.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace vq;

namespace {

struct Declaracion {
  std::vector<std::string> en_shell;
  std::vector<std::string> pendientes;
  std::size_t entradas = 0; // every `comando(`/`pendiente(` call in the block, matched or not
};

std::string leer_contrato() {
  std::ifstream f(std::string(prueba::raiz_proyecto) + "/webui/src/nucleo/contrato.ts");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The object literal `export const comandos = { ... };`, one `name: comando<...>()` entry per line.
Declaracion leer_declaracion(const std::string& texto) {
  Declaracion d;
  auto inicio = texto.find("export const comandos = {");
  if (inicio == std::string::npos) return d;
  auto fin = texto.find("\n};", inicio);
  std::string bloque = texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);

  static const std::regex llamada(R"(\b(comando|pendiente)\s*[<(])");
  d.entradas = static_cast<std::size_t>(
      std::distance(std::sregex_iterator(bloque.begin(), bloque.end(), llamada), std::sregex_iterator()));

  static const std::regex entrada(R"re(^\s*"?([A-Za-z0-9_:|]+)"?\s*:\s*(comando|pendiente)\s*[<(])re");
  std::istringstream lineas(bloque);
  for (std::string linea; std::getline(lineas, linea);) {
    std::smatch m;
    if (!std::regex_search(linea, m, entrada)) continue;
    (m[2] == "comando" ? d.en_shell : d.pendientes).push_back(m[1]);
  }
  return d;
}

// Served by the shell window itself (src/shell), not by the command table.
bool es_del_shell_qt(const std::string& nombre) { return nombre.rfind("plugin:", 0) == 0; }

class ContratoPuente : public ::testing::Test {
protected:
  void SetUp() override {
    declaracion_ = leer_declaracion(leer_contrato());
    ASSERT_FALSE(declaracion_.en_shell.empty()) << "no commands read from the page's contract";
    ASSERT_EQ(declaracion_.en_shell.size() + declaracion_.pendientes.size(), declaracion_.entradas)
        << "an entry of the page's contract is not one `name: comando<...>()` per line";
  }
  Declaracion declaracion_;
  TablaComandos tabla_ = tabla_de_comandos();
};

TEST_F(ContratoPuente, EveryCommandThePageDeclaresIsInTheShellsTable) {
  for (const auto& nombre : declaracion_.en_shell) {
    if (es_del_shell_qt(nombre)) continue;
    EXPECT_NE(tabla_.buscar(nombre), nullptr) << nombre << " is declared on the page but the shell lacks it";
  }
}

TEST_F(ContratoPuente, CommandsMarkedNotYetInTheShellAreReallyAbsent) {
  for (const auto& nombre : declaracion_.pendientes) {
    EXPECT_FALSE(es_del_shell_qt(nombre)) << nombre;
    EXPECT_EQ(tabla_.buscar(nombre), nullptr) << nombre << " is in the shell now: declare it with comando<...>()";
  }
}

TEST_F(ContratoPuente, EveryCommandOfTheShellIsDeclaredOnThePage) {
  std::set<std::string> declarados(declaracion_.en_shell.begin(), declaracion_.en_shell.end());
  for (const auto& nombre : tabla_.nombres())
    EXPECT_TRUE(declarados.contains(nombre)) << nombre << " is in the shell but not declared on the page";
}

TEST_F(ContratoPuente, EachNameIsDeclaredOnce) {
  std::vector<std::string> todos = declaracion_.en_shell;
  todos.insert(todos.end(), declaracion_.pendientes.begin(), declaracion_.pendientes.end());
  std::sort(todos.begin(), todos.end());
  EXPECT_EQ(std::adjacent_find(todos.begin(), todos.end()), todos.end());
}

// The page tells a secure store waiting for the keyring by its kind, and shows the shell's own text for it.
TEST_F(ContratoPuente, TheKeyringWaitTextIsTheShells) {
  static const std::regex declarado(R"re(export const LLAVERO_EN_ESPERA = "([^"]*)";)re");
  auto texto = leer_contrato();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(texto, m, declarado)) << "LLAVERO_EN_ESPERA is not declared in the contract";
  EXPECT_EQ(m[1].str(), texto_llavero_en_espera);
}

// Kinds of failure cross the bridge by name: the page's list is the shell's, in the same order.
TEST(ContratoPuenteClases, ThePageKnowsEveryKindTheShellSends) {
  static const std::regex declarada(R"re(export const CLASES_ERROR = \[([^\]]*)\])re");
  auto texto = leer_contrato();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(texto, m, declarada)) << "CLASES_ERROR is not declared in the contract";
  static const std::regex nombre(R"re("([a-z_]+)")re");
  const std::string lista = m[1].str();
  std::vector<std::string> en_pagina;
  for (auto it = std::sregex_iterator(lista.begin(), lista.end(), nombre); it != std::sregex_iterator(); ++it)
    en_pagina.push_back((*it)[1].str());
  EXPECT_EQ(en_pagina, std::vector<std::string>(kNombresClase.begin(), kNombresClase.end()));
}

TEST(ContratoPuenteLectura, ReadsWrappedEntriesAndSkipsComments) {
  const auto d = leer_declaracion(R"(export const comandos = {
  // a comment: comando
  "plugin:window|show": comando(),
  seguro_leer: comando<{ nombre: string }, string | null>(),
  verificar_instalacion: comando<
    { id: string },
    string[]
  >(),
  borrar_partidas: pendiente<{ dir: string }>(),
};
export const eventos = { x: comando() };)");
  EXPECT_EQ(d.en_shell, (std::vector<std::string>{"plugin:window|show", "seguro_leer", "verificar_instalacion"}));
  EXPECT_EQ(d.pendientes, (std::vector<std::string>{"borrar_partidas"}));
  EXPECT_EQ(d.entradas, 4u);
}

} // namespace
