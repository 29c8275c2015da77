#pragma once
// A PulseAudio server of the test's own: its own runtime and home folders, one socket, and a null sink
// "salida" standing for the user's output (rendering nothing ahead, so its monitor is what is heard now). The test
// process and the programs it starts reach it through PULSE_SERVER; the previous value comes back when the server goes.
#include "app_prueba.h"
#include "procesos_prueba.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq::prueba {

// Where this process's sound goes (PULSE_SERVER) while it lives; the value before comes back after.
class DireccionSonido {
public:
  explicit DireccionSonido(const std::string& direccion) {
    if (const char* antes = std::getenv("PULSE_SERVER")) anterior_ = antes;
    setenv("PULSE_SERVER", direccion.c_str(), 1);
  }
  ~DireccionSonido() {
    if (anterior_) setenv("PULSE_SERVER", anterior_->c_str(), 1);
    else unsetenv("PULSE_SERVER");
  }
  DireccionSonido(const DireccionSonido&) = delete;
  DireccionSonido& operator=(const DireccionSonido&) = delete;

private:
  std::optional<std::string> anterior_;
};

class ServidorSonido {
public:
  ServidorSonido() {
    const auto ejecucion = carpeta_ / "run";
    std::filesystem::create_directories(ejecucion);
    std::filesystem::create_directories(carpeta_ / "home");
    socket_ = (ejecucion / "native").string();
    std::ofstream(carpeta_ / "servidor.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n"
        << "load-module module-null-sink sink_name=salida rate=48000 norewinds=1\n"
        << "set-default-sink salida\n";
    // As root the daemon only warns; --system would need the system's own setup.
    servidor_ = Hijo({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--disable-shm=yes", "-F", (carpeta_ / "servidor.pa").string()},
                     {"HOME=" + (carpeta_ / "home").string(), "XDG_RUNTIME_DIR=" + ejecucion.string()});
    usado_.emplace(direccion());
    for (int i = 0; i < 100 && salida_de({"pactl", "info"}).find("Server String") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~ServidorSonido() { servidor_.matar(SIGTERM); }
  std::string direccion() const { return "unix:" + socket_; }
  bool listo() const { return salida_de({"pactl", "info"}).find("Server String") != std::string::npos; }

  // `pactl -f json list <que>`.
  static nlohmann::json lista(const std::string& que) {
    auto j = nlohmann::json::parse(salida_de({"pactl", "-f", "json", "list", que}), nullptr, false);
    return j.is_array() ? j : nlohmann::json::array();
  }
  // The index of the sink named `nombre`, if there is one.
  static std::optional<std::uint32_t> sumidero(const std::string& nombre) {
    for (const auto& s : lista("sinks"))
      if (s.value("name", "") == nombre) return s["index"].get<std::uint32_t>();
    return std::nullopt;
  }
  // The sink the stream played by process `pid` is on.
  static std::optional<std::uint32_t> sumidero_de(pid_t pid) {
    for (const auto& e : lista("sink-inputs"))
      if (e["properties"].value("application.process.id", "") == std::to_string(pid))
        return e["sink"].get<std::uint32_t>();
    return std::nullopt;
  }
  // Waits up to 5 s for `listo` to hold.
  template <class F> static bool esperar(F listo) {
    for (int i = 0; i < 100; ++i) {
      if (listo()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return static_cast<bool>(listo());
  }

private:
  CarpetaTemporal carpeta_;
  std::string socket_;
  Hijo servidor_;
  std::optional<DireccionSonido> usado_;
};

// A sound server that hangs: its socket takes every connection and never says a word.
class ServidorMudo {
public:
  ServidorMudo() {
    const auto ruta = (carpeta_ / "mudo").string();
    s_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    ruta.copy(dir.sun_path, sizeof dir.sun_path - 1);
    listo_ = s_ >= 0 && bind(s_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 && listen(s_, 64) == 0;
    direccion_ = "unix:" + ruta;
  }
  ~ServidorMudo() {
    if (s_ >= 0) close(s_);
  }
  ServidorMudo(const ServidorMudo&) = delete;
  ServidorMudo& operator=(const ServidorMudo&) = delete;
  bool listo() const { return listo_; }
  const std::string& direccion() const { return direccion_; }

private:
  CarpetaTemporal carpeta_;
  int s_ = -1;
  bool listo_ = false;
  std::string direccion_;
};

// `segundos` of a sine at `hz` as raw 48 kHz s16le stereo, written to `ruta`.
inline void escribir_tono(const std::filesystem::path& ruta, double hz, int segundos) {
  std::ofstream f(ruta, std::ios::binary);
  for (int n = 0; n < 48000 * segundos; ++n) {
    auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * n / 48000));
    f.write(reinterpret_cast<const char*>(&v), 2).write(reinterpret_cast<const char*>(&v), 2);
  }
}

// A player of raw 48 kHz s16le stereo.
inline std::vector<std::string> reproducir(const std::filesystem::path& tono) {
  return {"pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=300", tono.string()};
}

// The power of `hz` in the left channel of interleaved s16le stereo (Goertzel).
inline double potencia(const std::vector<std::uint8_t>& pcm, double hz) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / 48000);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    auto v = static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8));
    double s = v + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

} // namespace vq::prueba
