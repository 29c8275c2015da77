#pragma once
// What the area's libav users share.
extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace vq {

// libav's own text for one of its error codes.
inline std::string texto_av(int codigo) {
  char texto[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(codigo, texto, sizeof texto);
  return texto;
}

} // namespace vq
