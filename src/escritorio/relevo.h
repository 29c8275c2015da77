#pragma once
// Another launcher taking this one's place: a restart, or the new version after an update. It is asked for
// while the launcher runs and started only once this one has quit fully: its end steps run (clips finished,
// exports and games ended), its lock let go, so the successor's start-up clean-up never meets a file this one
// is still writing, and no second launcher runs beside it.
#include "core/aplicacion.h"
#include "core/resultado.h"
#include "escritorio/instancia.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class Relevo {
public:
  // Starts the successor (its program first) so that it outlives this process.
  using Iniciar = std::function<Hecho(const std::vector<std::string>& argumentos)>;
  explicit Relevo(Iniciar iniciar) : iniciar_(std::move(iniciar)) {}

  // On the UI thread, where calls are dispatched, so no work begins between the check and the quit. Refused
  // with `si_ocupada` while work holds `Aplicacion::ocupacion`, and when the program cannot be run; otherwise
  // the successor is noted and the quit asked for.
  Hecho pedir(Aplicacion& app, std::vector<std::string> argumentos, std::string_view si_ocupada);
  bool pedido() const;

  // The process's end, once the event loop is over: the application's end steps, the lock let go, `soltar`
  // (what else a successor would compete for: the web profile), then the successor, if one was asked for.
  // One that cannot start is told on the console and the lock taken back. Answers the exit status.
  int acabar(Aplicacion& app, Instancia& instancia, const std::function<void()>& soltar, int codigo);

private:
  Iniciar iniciar_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> sucesor_;
};

} // namespace vq
