#pragma once
// Byte channels a page opened to receive a stream from the shell (a share's frames): the shell's end of
// each, and the ones each page holds, so a command reaches only a channel of the page that called it.
#include "core/resultado.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vq {

// The shell's end of one channel. Every call may come from any thread.
class EmisorBytes {
public:
  virtual ~EmisorBytes() = default;
  // Queues one message, delivered whole and in order. `Clase::Espera`: the page is too far behind, this
  // message was dropped and the channel stays; any other failure: the page's end is gone for good. An empty
  // message (the end of a stream) is never dropped for being behind.
  virtual Hecho enviar(std::vector<std::uint8_t> mensaje) = 0;
};

// The channels one page holds, by the id the page gave each. The shell opens and closes them as the page's
// connections come and go; a command takes one, once.
class CanalesPagina {
public:
  void abrir(const std::string& id, std::shared_ptr<EmisorBytes> emisor);
  void cerrar(const std::string& id);
  // The channel for one command; none when the page holds no channel by that id, or another command took it.
  std::shared_ptr<EmisorBytes> tomar(const std::string& id);

private:
  std::mutex m_;
  std::map<std::string, std::shared_ptr<EmisorBytes>, std::less<>> canales_;
};

} // namespace vq
