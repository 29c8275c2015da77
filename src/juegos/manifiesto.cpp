/*
 * Names staged downloads and decodes manifest entries from JSON.
 */
#include "juegos/manifiesto.h"

#include "core/registro_lista.h"

namespace vq {

// For the hash "ab12" the name is "ab12.zst" or "ab12.raw"; the suffix keeps a compressed download
// from being taken for the plain file.
std::string nombre_preparado(const RemoteFile& e) { return e.sha256 + (e.compression == "zstd" ? ".zst" : ".raw"); }

} // namespace vq

vq::Resultado<vq::RemoteFile> vq::Decodificar<vq::RemoteFile>::de(const Json& valor) {
  static constexpr const char* campos[] = {"path", "url", "size", "sha256", "compression", "storedSize"};
  // The 6 must match the length of campos.
  auto objeto = VQ_TRY(registro_como_objeto(valor, campos, 6, "RemoteFile"));
  RemoteFile r;
  return LectorRegistro(objeto, "RemoteFile")
      .campo("path", r.path)
      .campo("url", r.url)
      .campo("size", r.size)
      .campo("sha256", r.sha256)
      .campo("compression", r.compression)
      .campo("storedSize", r.storedSize)
      .terminar(std::move(r));
}
