#include "medios/audio_juego.h"
#include "platform/procesos.h"
#include "http_prueba.h"
#include "sonido_prueba.h"

#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace vq;
using namespace vq::medios;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class AudioJuegoPrueba : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(servidor_.listo());
    datos_ = carpeta_ / "datos";
    fs::create_directories(datos_);
    // The game: a program in its own folder that starts the player, so the player is its child.
    const auto juego = carpeta_ / "Juegos" / "tono";
    fs::create_directories(juego);
    script_ = juego / "juego.sh";
    // A third argument names the output it plays to, instead of the user's.
    std::ofstream(script_) << "#!/bin/sh\nsleep \"$1\"\npacat --raw --format=s16le --rate=48000 --channels=2 "
                              "--latency-msec=300 ${3:+\"--device=$3\"} \"$2\"\n";
    prueba::escribir_tono(carpeta_ / "440.raw", 440, 20);
    prueba::escribir_tono(carpeta_ / "1000.raw", 1000, 20);
  }

  prueba::Hijo juego(const std::string& espera = "0", const std::string& tono = "440", const std::string& salida = "") {
    return prueba::Hijo({"sh", script_.string(), espera, (carpeta_ / (tono + ".raw")).string(), salida});
  }
  prueba::Hijo otro_programa() { return prueba::Hijo(prueba::reproducir(carpeta_ / "1000.raw")); }
  // The player is the only stream of the game, a child of the game's shell.
  static pid_t reproductor_de(pid_t juego) {
    pid_t hallado = 0;
    prueba::ServidorSonido::esperar([&] {
      for (const auto& e : prueba::ServidorSonido::lista("sink-inputs")) {
        auto pid = static_cast<pid_t>(std::stoi(e["properties"].value("application.process.id", "0")));
        if (pid != juego && plataforma::en_arbol_de(static_cast<std::uint32_t>(pid), static_cast<std::uint32_t>(juego)))
          hallado = pid;
      }
      return hallado != 0;
    });
    return hallado;
  }
  static std::uint32_t salida() { return *prueba::ServidorSonido::sumidero("salida"); }
  static std::optional<std::uint32_t> nuestro() { return prueba::ServidorSonido::sumidero("velquora_juego"); }
  // How many of our sinks, and of our modules named `modulo`, the server holds.
  static int sumideros_nuestros() {
    int n = 0;
    for (const auto& s : prueba::ServidorSonido::lista("sinks")) n += s.value("name", "") == "velquora_juego";
    return n;
  }
  static int modulos_nuestros(const std::string& modulo) {
    int n = 0;
    for (const auto& m : prueba::ServidorSonido::lista("modules"))
      n += m.value("name", "") == modulo && m.value("argument", "").find("velquora_juego") != std::string::npos;
    return n;
  }
  // The server's index of the stream played by `pid`.
  static std::optional<std::uint32_t> entrada_de(pid_t pid) {
    for (const auto& e : prueba::ServidorSonido::lista("sink-inputs"))
      if (e["properties"].value("application.process.id", "") == std::to_string(pid))
        return e["index"].get<std::uint32_t>();
    return std::nullopt;
  }
  // The streams the crash-repair record lists as moved, each with the sink it came from.
  std::map<std::uint32_t, std::uint32_t> registro() const {
    std::map<std::uint32_t, std::uint32_t> movidos;
    std::ifstream f(datos_ / "audio_juego.json");
    auto j = nlohmann::json::parse(f, nullptr, false);
    if (j.is_object() && j.contains("movidos"))
      for (const auto& par : j["movidos"]) movidos.emplace(par[0].get<std::uint32_t>(), par[1].get<std::uint32_t>());
    return movidos;
  }
  // A second of what the capture takes, from now on.
  static std::vector<std::uint8_t> escuchar(AudioJuego& audio) {
    (void)audio_juego_tomar(audio);
    std::this_thread::sleep_for(1000ms);
    return audio_juego_tomar(audio);
  }
  static bool nada_nuestro() {
    for (const auto& m : prueba::ServidorSonido::lista("modules"))
      if (m.value("argument", "").find("velquora_juego") != std::string::npos) {
        std::cerr << "left behind: " << m.dump() << "\n";
        return false;
      }
    return !prueba::ServidorSonido::sumidero("velquora_juego");
  }

  prueba::CarpetaTemporal carpeta_;
  prueba::ServidorSonido servidor_;
  fs::path datos_, script_;
};

// Each sample follows from the two before it as a sine of `hz` does: a gap or a reordering breaks it.
std::size_t saltos(const std::vector<std::uint8_t>& pcm, double hz) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / 48000);
  std::size_t n = 0;
  auto muestra = [&](std::size_t i) { return static_cast<std::int16_t>(pcm[4 * i] | (pcm[4 * i + 1] << 8)); };
  for (std::size_t i = 2; i < pcm.size() / 4; ++i)
    if (std::abs(muestra(i) - (k * muestra(i - 1) - muestra(i - 2))) > 50) ++n;
  return n;
}

// At least half a second taken, with `hz` loud and `ajeno` a hundred times weaker at most.
::testing::AssertionResult oye(const std::vector<std::uint8_t>& pcm, double hz, double ajeno) {
  double tono = prueba::potencia(pcm, hz), otro = prueba::potencia(pcm, ajeno);
  if (pcm.size() >= 192'000u / 2 && tono > 1e12 && tono > 100 * otro) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << pcm.size() << " bytes, " << hz << " Hz " << tono << ", " << ajeno << " Hz "
                                       << otro;
}

TEST_F(AudioJuegoPrueba, HearsTheGamesTreeOnlyAndPutsItsStreamsBack) {
  auto j = juego();
  auto otro = otro_programa();
  auto reproductor = reproductor_de(j.pid());
  ASSERT_NE(reproductor, 0);
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return prueba::ServidorSonido::sumidero_de(otro.pid()); }));

  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(audio) << audio.error().texto;
  // The game's stream is on our sink; the other program's stays where it was.
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), prueba::ServidorSonido::sumidero("velquora_juego"));
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(otro.pid()), salida());
  EXPECT_TRUE(fs::exists(datos_ / "audio_juego.json"));
  // The start-up repair leaves a running capture alone.
  ASSERT_TRUE(audio_juego_reparar(datos_));
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), prueba::ServidorSonido::sumidero("velquora_juego"));

  (void)audio_juego_tomar(**audio);
  std::this_thread::sleep_for(1500ms);
  auto pcm = audio_juego_tomar(**audio);
  ASSERT_GE(pcm.size(), 192'000u / 2);
  EXPECT_EQ(pcm.size() % 4, 0u);
  double tono = prueba::potencia(pcm, 440), ajeno = prueba::potencia(pcm, 1000);
  EXPECT_GT(tono, 100 * ajeno) << "440 Hz " << tono << ", 1000 Hz " << ajeno;
  EXPECT_GT(tono, 1e12);

  audio->reset();
  // Stopped: the stream is back on the user's output and nothing of ours is left.
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  EXPECT_TRUE(nada_nuestro());
  EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));
}

TEST_F(AudioJuegoPrueba, ThePlayerKeepsHearingTheGameFromTheStart) {
  auto j = juego();
  ASSERT_NE(reproductor_de(j.pid()), 0);
  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(audio) << audio.error().texto;
  // What the user's output plays in the first second of the capture: the game, through our sink.
  auto oido = prueba::salida_de({"timeout", "1", "pacat", "--record", "--raw", "--format=s16le", "--rate=48000",
                                 "--channels=2", "--latency-msec=20", "--device=salida.monitor"});
  std::vector<std::uint8_t> pcm(oido.begin(), oido.end());
  ASSERT_GE(pcm.size(), 192'000u / 2);
  EXPECT_GT(prueba::potencia(pcm, 440), 1e12);
  // Taken as well from the start.
  EXPECT_GT(prueba::potencia(audio_juego_tomar(**audio), 440), 1e12);
}

TEST_F(AudioJuegoPrueba, KeepsTheNewestTwoSecondsInOrderAndGivesEachFrameOnce) {
  auto j = juego();
  ASSERT_NE(reproductor_de(j.pid()), 0);
  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(audio) << audio.error().texto;
  std::this_thread::sleep_for(500ms);
  (void)audio_juego_tomar(**audio); // what came before the game's sound reached us
  // More than two seconds of sound, taking nothing (with room for a machine too busy to keep time).
  std::this_thread::sleep_for(5000ms);
  auto primera = audio_juego_tomar(**audio);
  EXPECT_EQ(primera.size(), kLimiteAudio);
  std::this_thread::sleep_for(300ms);
  auto segunda = audio_juego_tomar(**audio);
  EXPECT_GT(segunda.size(), 192'000u / 10);
  EXPECT_LT(segunda.size(), kLimiteAudio);
  // Taken twice, the two parts join without a gap or a repeat.
  auto todo = primera;
  todo.insert(todo.end(), segunda.begin(), segunda.end());
  EXPECT_EQ(saltos(todo, 440), 0u);
}

TEST_F(AudioJuegoPrueba, FollowsStreamsTheGameStartsLater) {
  auto j = juego("1");
  auto otro = otro_programa();
  // A data folder not made yet is made: nothing is moved without its record.
  const auto carpeta = datos_ / "aun_no";
  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), carpeta);
  ASSERT_TRUE(audio) << audio.error().texto;
  // Nothing of the game plays yet: nothing to take (the other program's sound least of all), and the
  // capture keeps running.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(audio_juego_tomar(**audio).empty());

  auto reproductor = reproductor_de(j.pid());
  ASSERT_NE(reproductor, 0);
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] {
    return prueba::ServidorSonido::sumidero_de(reproductor) == prueba::ServidorSonido::sumidero("velquora_juego");
  }));
  EXPECT_TRUE(fs::exists(carpeta / "audio_juego.json"));
  (void)audio_juego_tomar(**audio);
  std::this_thread::sleep_for(1000ms);
  auto pcm = audio_juego_tomar(**audio);
  EXPECT_GT(prueba::potencia(pcm, 440), 100 * prueba::potencia(pcm, 1000));
  EXPECT_GT(prueba::potencia(pcm, 440), 1e12);
  audio->reset();
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  EXPECT_TRUE(nada_nuestro());
}

TEST_F(AudioJuegoPrueba, ALauncherThatDiedIsRepairedAtTheNextStart) {
  ASSERT_EQ(prueba::ejecutar({"pactl", "load-module", "module-null-sink", "sink_name=otra", "rate=48000"}), 0);
  const auto otra = *prueba::ServidorSonido::sumidero("otra");
  struct Caso {
    const char* nombre;
    const char* capturas; // started in the dying launcher; all but the last ended before it died
    const char* salida;   // where the game plays, "" for the user's output
  };
  const Caso casos[] = {
      {"one capture, the user's output", "1", ""},
      {"a clip ended while the buffer still ran, another output", "2", "otra"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto j = juego("0", "440", caso.salida);
    auto reproductor = reproductor_de(j.pid());
    ASSERT_NE(reproductor, 0);
    const auto antes = *caso.salida ? otra : salida();
    ASSERT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), antes);
    // The capture runs in a process of its own that is killed while it holds the game's stream.
    int tubo[2];
    ASSERT_EQ(pipe2(tubo, O_CLOEXEC), 0);
    prueba::Hijo lanzador({prueba::programa_prueba("audio_prueba").string(), std::to_string(j.pid()), datos_.string(),
                           caso.capturas},
                          {}, tubo[1]);
    close(tubo[1]);
    std::string linea;
    char c = 0;
    while (read(tubo[0], &c, 1) == 1 && c != '\n') linea += c;
    close(tubo[0]);
    lanzador.matar(SIGKILL);
    ASSERT_EQ(linea, "listo");
    // Left behind: the stream on our sink, the sink, and the record of what was moved and from where.
    ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return !!nuestro(); }));
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), nuestro());
    ASSERT_TRUE(fs::exists(datos_ / "audio_juego.json"));
    EXPECT_EQ(registro(), (std::map<std::uint32_t, std::uint32_t>{{*entrada_de(reproductor), antes}}));

    auto r = audio_juego_reparar(datos_);
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), antes);
    EXPECT_TRUE(nada_nuestro());
    EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));

    // A capture started over leftovers repairs them first, and works.
    ASSERT_TRUE(audio_juego_reparar(datos_)); // nothing to do
    auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
    ASSERT_TRUE(audio) << audio.error().texto;
    audio->reset();
    EXPECT_TRUE(nada_nuestro());
  }
}

// A clip recorded while the replay buffer runs: one sink, one loopback, the same sound for both, and the
// game's streams stay ours until the last of them ends.
TEST_F(AudioJuegoPrueba, TwoCapturesOfOneGameShareTheServerUntilTheLastEnds) {
  struct Caso {
    const char* nombre;
    const char* espera; // before the game starts playing
    bool primera_acaba_antes;
  };
  const Caso casos[] = {
      {"the first ends first", "0", true},
      {"the second ends first", "0", false},
      {"the game starts playing after both started", "1", false},
  };
  auto otro = otro_programa();
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return prueba::ServidorSonido::sumidero_de(otro.pid()); }));
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto j = juego(caso.espera);
    const auto pid = static_cast<std::uint32_t>(j.pid());
    auto primera = audio_juego_iniciar(pid, datos_);
    ASSERT_TRUE(primera) << primera.error().texto;
    auto segunda = audio_juego_iniciar(pid, datos_);
    ASSERT_TRUE(segunda) << segunda.error().texto;
    auto reproductor = reproductor_de(j.pid());
    ASSERT_NE(reproductor, 0);
    ASSERT_TRUE(
        prueba::ServidorSonido::esperar([&] { return prueba::ServidorSonido::sumidero_de(reproductor) == nuestro(); }));
    // The player hears the game once.
    EXPECT_EQ(sumideros_nuestros(), 1);
    EXPECT_EQ(modulos_nuestros("module-null-sink"), 1);
    EXPECT_EQ(modulos_nuestros("module-loopback"), 1);
    (void)audio_juego_tomar(**primera);
    EXPECT_TRUE(oye(escuchar(**segunda), 440, 1000));
    EXPECT_TRUE(oye(audio_juego_tomar(**primera), 440, 1000));

    auto& acaba = caso.primera_acaba_antes ? *primera : *segunda;
    auto& sigue = caso.primera_acaba_antes ? *segunda : *primera;
    acaba.reset();
    // Still ours, still recorded for a repair, still heard.
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), nuestro());
    EXPECT_EQ(registro(), (std::map<std::uint32_t, std::uint32_t>{{*entrada_de(reproductor), salida()}}));
    EXPECT_EQ(modulos_nuestros("module-loopback"), 1);
    EXPECT_TRUE(oye(escuchar(*sigue), 440, 1000));

    sigue.reset();
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
    EXPECT_TRUE(nada_nuestro());
    EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));
  }
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(otro.pid()), salida());
}

// Two games running at once: a capture of the second is refused (its clip has no sound) and takes nothing
// from the first; a process of the first game's own tree joins it.
TEST_F(AudioJuegoPrueba, ACaptureOfAnotherGameGetsNoSoundAndLeavesTheFirstAlone) {
  auto j = juego();
  auto k = juego("0", "1000");
  auto reproductor_j = reproductor_de(j.pid()), reproductor_k = reproductor_de(k.pid());
  ASSERT_NE(reproductor_j, 0);
  ASSERT_NE(reproductor_k, 0);
  auto primera = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(primera) << primera.error().texto;

  auto ajena = audio_juego_iniciar(static_cast<std::uint32_t>(k.pid()), datos_);
  ASSERT_FALSE(ajena);
  EXPECT_TRUE(ajena.error().texto.starts_with("Audio del juego: ")) << ajena.error().texto;
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor_k), salida());
  EXPECT_EQ(modulos_nuestros("module-null-sink"), 1);

  auto propia = audio_juego_iniciar(static_cast<std::uint32_t>(reproductor_j), datos_);
  ASSERT_TRUE(propia) << propia.error().texto;
  (void)audio_juego_tomar(**primera);
  EXPECT_TRUE(oye(escuchar(**propia), 440, 1000));
  EXPECT_TRUE(oye(audio_juego_tomar(**primera), 440, 1000));
  primera->reset();
  propia->reset();
  EXPECT_TRUE(nada_nuestro());

  // With the first game's capture over, the second game's is a capture like any.
  auto segunda = audio_juego_iniciar(static_cast<std::uint32_t>(k.pid()), datos_);
  ASSERT_TRUE(segunda) << segunda.error().texto;
  EXPECT_TRUE(oye(escuchar(**segunda), 1000, 440));
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor_j), salida());
}

// The last capture ending while the next starts: the next either joins before the end or waits for the
// server to be put back, then sets it up again; never a capture left on a sink that is going away.
TEST_F(AudioJuegoPrueba, ACaptureStartedAsTheLastOneEndsHearsTheGame) {
  auto j = juego();
  auto reproductor = reproductor_de(j.pid());
  ASSERT_NE(reproductor, 0);
  const auto pid = static_cast<std::uint32_t>(j.pid());
  for (int vez = 0; vez < 4; ++vez) {
    SCOPED_TRACE(vez);
    auto primera = audio_juego_iniciar(pid, datos_);
    ASSERT_TRUE(primera) << primera.error().texto;
    std::thread acaba([&] { primera->reset(); });
    auto siguiente = audio_juego_iniciar(pid, datos_);
    acaba.join();
    ASSERT_TRUE(siguiente) << siguiente.error().texto;
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), nuestro());
    EXPECT_EQ(modulos_nuestros("module-null-sink"), 1);
    EXPECT_EQ(modulos_nuestros("module-loopback"), 1);
    EXPECT_TRUE(fs::exists(datos_ / "audio_juego.json"));
    EXPECT_TRUE(oye(escuchar(**siguiente), 440, 1000));
    siguiente->reset();
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
    EXPECT_TRUE(nada_nuestro());
  }
}

TEST(AudioJuegoSinServidor, NoServerOrOneThatNeverAnswers) {
  prueba::CarpetaTemporal carpeta;
  const char* antes = std::getenv("PULSE_SERVER");
  std::optional<std::string> anterior = antes ? std::optional<std::string>(antes) : std::nullopt;
  {
    setenv("PULSE_SERVER", ("unix:" + (carpeta / "nadie").string()).c_str(), 1);
    auto inicio = std::chrono::steady_clock::now();
    auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(getpid()), carpeta.ruta());
    ASSERT_FALSE(audio);
    EXPECT_TRUE(audio.error().texto.starts_with("Audio del juego: ")) << audio.error().texto;
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    // Nothing can be left on a server that is not there.
    EXPECT_TRUE(audio_juego_reparar(carpeta.ruta()));
  }
  {
    // A socket that takes the connection and never speaks.
    const auto ruta = (carpeta / "mudo").string();
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    ruta.copy(dir.sun_path, sizeof dir.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
    ASSERT_EQ(listen(s, 4), 0);
    setenv("PULSE_SERVER", ("unix:" + ruta).c_str(), 1);
    auto inicio = std::chrono::steady_clock::now();
    auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(getpid()), carpeta.ruta());
    auto espera = std::chrono::steady_clock::now() - inicio;
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().texto, "El audio del juego no respondió");
    EXPECT_GE(espera, 2500ms);
    EXPECT_LT(espera, 4500ms);
    close(s);
  }
  if (anterior) setenv("PULSE_SERVER", anterior->c_str(), 1);
  else unsetenv("PULSE_SERVER");
}

} // namespace
