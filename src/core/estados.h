#pragma once
// The shared state objects: one per component, created at start-up, looked up by type.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace vq {

class Estados {
public:
  template <class T, class... A> T& registrar(A&&... args) {
    auto objeto = std::make_shared<T>(std::forward<A>(args)...);
    std::lock_guard bloqueo(mutex_);
    objetos_[typeid(T)] = objeto;
    return *objeto;
  }

  // Keeps an object made elsewhere (a service the shell provides) under the type `T`.
  template <class T> void adoptar(std::shared_ptr<T> objeto) {
    std::lock_guard bloqueo(mutex_);
    objetos_[typeid(T)] = std::move(objeto);
  }

  // Null when the component was never registered.
  template <class T> T* buscar() const {
    std::lock_guard bloqueo(mutex_);
    auto it = objetos_.find(typeid(T));
    return it == objetos_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> objetos_;
};

} // namespace vq
