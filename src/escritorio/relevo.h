#pragma once
// Another launcher taking this one's place: a restart, or the new version after an update. It is asked for
// while the launcher runs and started only once this one has quit: its end steps run (clips finished,
// exports and games ended) and what writes the web profile is gone, so the successor's start-up clean-up
// never meets a file this one is still writing. The lock passes to it without ever being free, so no other
// start can become the first launcher in between; starts handed over meanwhile wait for it.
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
  // Starts the successor (its program first) so that it outlives this process and keeps what it inherits.
  using Iniciar = std::function<Hecho(const std::vector<std::string>& argumentos, const Instancia::Herencia&)>;
  explicit Relevo(Iniciar iniciar) : iniciar_(std::move(iniciar)) {}

  // Refused with `si_ocupada` while work holds `Aplicacion::ocupacion`, and when the program cannot be run;
  // otherwise the launcher is closed to new work in the same step (see core/ocupacion.h), the successor
  // noted and the quit asked for. Asked again once granted, it is granted again.
  Hecho pedir(Aplicacion& app, std::vector<std::string> argumentos, std::string_view si_ocupada);
  bool pedido() const;

  // The process's end, once the event loop is over: no more starts taken over, the application's end steps,
  // `soltar` (what else a successor would compete for: the web profile), then the successor with this lock,
  // if one was asked for; otherwise the lock let go. One that cannot start is told on the console, and this
  // launcher keeps the lock to its end. Answers the exit status.
  int acabar(Aplicacion& app, Instancia& instancia, const std::function<void()>& soltar, int codigo);

private:
  Iniciar iniciar_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> sucesor_;
};

} // namespace vq
