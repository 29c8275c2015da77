/*
 * Measures, opens, deletes and verifies game folders for the page's commands. Verification
 * reserves the folder, compares each expected file by kind, size and then digest, and reports
 * progress after each one. The paths that fail are both the answer and the records to strike from
 * the resume file, which ties a check to the next install.
 */
#include "juegos/gestion.h"

#include "core/registro_lista.h"
#include "core/sha256.h"
#include "juegos/carpetas.h"

#include <cerrno>
#include <sys/stat.h>

namespace vq {

namespace fs = std::filesystem;

std::uint64_t tamano_carpeta(const fs::path& carpeta, const fs::path& raiz) {
  std::error_code ec;
  // equivalent compares the folders themselves, not their spelling. The marker folder is left out
  // only when the walk starts at the root; on an error the result is false and nothing is left
  // out.
  bool es_raiz = fs::equivalent(carpeta, raiz, ec);
  std::uint64_t total = 0;
  recorrer_sin_enlaces(carpeta, es_raiz ? kCarpetaMarcador : nullptr, [&](int, const char*, const struct stat& st) {
    if (S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
  });
  return total;
}

Resultado<std::vector<std::string>> verificar_archivos(const Aplicacion& app, CarpetasEnUso& en_uso,
                                                       const std::string& id, const std::string& dir,
                                                       const std::vector<ArchivoEsperado>& archivos) {
  VQ_TRY(es_instalacion(dir));
  // The reservation is a local, so it is held until the function returns and also covers the
  // rewrite of the resume file.
  auto reserva = VQ_TRY(en_uso.reservar(dir));
  std::vector<std::string> malos;
  std::uint64_t hechos = 0;
  for (const auto& a : archivos) {
    ++hechos;
    // A path that cannot be joined ends the whole check with an error; it is not listed as a bad
    // file.
    auto ruta = VQ_TRY(join_manifest_path(dir, a.path));
    struct stat st {};
    // Only regular files are read: a pipe or device would block the check or never end.
    bool bueno =
        ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == a.size;
    // The digest is the costly part, so it is computed only when kind and size already match. A
    // file that cannot be read counts as bad.
    if (bueno) {
      auto sha = sha256_archivo_hex(ruta);
      bueno = sha && mismo_sha256(*sha, a.sha256);
    }
    if (!bueno) malos.push_back(a.path);
    // Good and bad files both advance the count, so the last event has "hechos" equal to "total".
    // An empty list sends no event.
    app.emitir("verify-progress", Json{{"id", id}, {"hechos", hechos}, {"total", archivos.size()}});
  }
  if (!malos.empty()) {
    if (auto mapa = load_progress(dir)) {
      for (const auto& m : malos) mapa->erase(m);
      (void)save_progress(dir, *mapa); // the answer is the list whatever becomes of the file
    }
  }
  return malos;
}

void registrar_gestion(TablaComandos& t, plataforma::Escritorio& escritorio) {
  t.agregar(comando("tamano_instalacion", Modo::TareaBloqueante, claves("dir"),
                    [](const std::string& dir) -> Resultado<std::uint64_t> {
                      VQ_TRY(es_instalacion(dir));
                      return tamano_carpeta(dir, dir);
                    }));
  t.agregar(
      comando("abrir_carpeta", Modo::TareaBloqueante, claves("dir"), [&escritorio](const std::string& dir) -> Hecho {
        VQ_TRY(es_instalacion(dir));
        // The class and code of the desktop's error are passed on; only the text gains a prefix.
        if (auto r = escritorio.abrir_carpeta(dir); !r)
          return fallo(r.error().clase, "No se pudo abrir el Explorador: " + r.error().texto, r.error().codigo);
        return {};
      }));
  t.agregar(comando("delete_partial_install", Modo::Ui, claves("dir"),
                    [](const std::string& dir) { return borrar_instalacion(dir); }));
  t.agregar(ocupando(comando("verificar_instalacion", Modo::TareaBloqueante, claves("id", "dir", "archivos"),
                             [](const std::string& id, const std::string& dir,
                                const std::vector<ArchivoEsperado>& archivos, Aplicacion& app, CarpetasEnUso& en_uso) {
                               return verificar_archivos(app, en_uso, id, dir, archivos);
                             })));
}

} // namespace vq

vq::Resultado<vq::ArchivoEsperado> vq::Decodificar<vq::ArchivoEsperado>::de(const Json& valor) {
  static constexpr const char* campos[] = {"path", "size", "sha256"};
  auto objeto = VQ_TRY(registro_como_objeto(valor, campos, 3, "ArchivoEsperado"));
  ArchivoEsperado a;
  return LectorRegistro(objeto, "ArchivoEsperado")
      .campo("path", a.path)
      .campo("size", a.size)
      .campo("sha256", a.sha256)
      .terminar(std::move(a));
}
