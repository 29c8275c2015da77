#pragma once
// Game folders: the marker-folder rule, manifest paths, measuring, opening, deleting and verifying.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "core/decodificar.h"
#include "core/resultado.h"
#include "juegos/carpetas.h"
#include "platform/escritorio.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Bytes of the files below `carpeta`, leaving out the marker folder of `raiz`. Links are not followed.
std::uint64_t tamano_carpeta(const std::filesystem::path& carpeta, const std::filesystem::path& raiz);

struct ArchivoEsperado {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

// The paths (as given) of the files that are missing, not files, or of another size or digest. Their
// records leave the folder's resume file, so that the next install fetches them again. Refused while an
// install or another verification works on the same folder.
Resultado<std::vector<std::string>> verificar_archivos(const Aplicacion& app, CarpetasEnUso& en_uso,
                                                       const std::string& id, const std::string& dir,
                                                       const std::vector<ArchivoEsperado>& archivos);

void registrar_gestion(TablaComandos& tabla, plataforma::Escritorio& escritorio = plataforma::escritorio_del_sistema());

} // namespace vq

template <> struct vq::Decodificar<vq::ArchivoEsperado> {
  static vq::Resultado<vq::ArchivoEsperado> de(const vq::Json& valor);
};
