/*
 * Guards an id-to-channel map with one mutex, so each stored entry goes to at most one taker.
 */
#include "core/canales.h"

namespace vq {

void CanalesPagina::abrir(const std::string& id, std::shared_ptr<EmisorBytes> emisor) {
  std::lock_guard l(m_);
  // An id already present gets the new channel instead.
  canales_[id] = std::move(emisor);
}

void CanalesPagina::cerrar(const std::string& id) {
  std::lock_guard l(m_);
  canales_.erase(id);
}

std::shared_ptr<EmisorBytes> CanalesPagina::tomar(const std::string& id) {
  std::lock_guard l(m_);
  auto it = canales_.find(id);
  if (it == canales_.end()) return nullptr;
  auto emisor = std::move(it->second);
  canales_.erase(it);
  return emisor;
}

} // namespace vq
