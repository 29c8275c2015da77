#pragma once
// libzip's handles as owners, and its error codes as text, for the areas that read archives. Header only:
// include it only from a target that links libzip.
#include <memory>
#include <string>
#include <zip.h>

namespace vq {

struct CerrarZip {
  void operator()(zip_t* z) const { zip_discard(z); } // read only: never writes the archive back
};
struct CerrarEntrada {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ArchivoZip = std::unique_ptr<zip_t, CerrarZip>;
using EntradaZip = std::unique_ptr<zip_file_t, CerrarEntrada>;

inline std::string texto_zip(int codigo) {
  zip_error_t e;
  zip_error_init_with_code(&e, codigo);
  std::string texto = zip_error_strerror(&e);
  zip_error_fini(&e);
  return texto;
}

} // namespace vq
