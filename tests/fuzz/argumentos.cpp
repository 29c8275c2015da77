// Fuzzes the command surface with arbitrary argument objects: decoding must answer every call exactly
// once, with a value or an error text, and never crash or throw.
#include "core/comandos.h"
#include "tabla.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct SinVentanas : vq::Anfitrion {
  void emitir(std::string_view, const vq::Json&) override {}
  void en_ui(std::function<void()> f) override { f(); }
  void mostrar_ventana_principal() override {}
  void salir(int, std::string_view) override {}
};

// Commands whose bodies are harmless to run against a scratch folder: the decoding is what is fuzzed.
const char* const kComandos[] = {"espacio_libre", "nombre_equipo", "sistema_actual", "actualizar_solo"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  static SinVentanas anfitrion;
  static vq::Aplicacion app(vq::Configuracion{},
                            vq::Rutas::del_usuario("fuzz", "fuzz",
                                                   [](const char*) {
                                                     return std::optional<std::string>("/tmp/velquora-fuzz");
                                                   }),
                            anfitrion);
  static const vq::TablaComandos tabla = vq::tabla_de_comandos();
  if (largo == 0) return 0;
  std::string texto(reinterpret_cast<const char*>(datos) + 1, largo - 1);
  const char* nombre = kComandos[datos[0] % (sizeof kComandos / sizeof *kComandos)];
  auto args = vq::leer_json(texto);
  if (args.is_discarded()) return 0;
  int respuestas = 0;
  vq::despachar_comando(tabla, vq::Llamada{nombre, args}, vq::Respondedor([&](vq::Respuesta r) {
                          ++respuestas;
                          if (auto* j = std::get_if<vq::Json>(&r)) (void)vq::volcar(*j);
                        }),
                        app);
  if (respuestas != 1) std::abort();
  return 0;
}
