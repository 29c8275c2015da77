#include "medios/audio_juego.h"
#include "core/es.h"
#include "platform/procesos.h"
#include "http_prueba.h"
#include "sonido_prueba.h"

#include <gtest/gtest.h>
#include <atomic>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace vq;
using namespace vq::medios;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Stands between this process and the sound server, as a server that hangs when told to: while `retener`
// holds, nothing this process and the server say to each other goes through, and then it goes on as it was.
// Other processes (the games, pactl) are always served.
class Tapon {
public:
  explicit Tapon(std::string destino) : destino_(std::move(destino)) {
    const auto ruta = (carpeta_ / "tapon").string();
    escucha_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto dir = direccion_de(ruta);
    listo_ = escucha_ >= 0 && bind(escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&
             listen(escucha_, 64) == 0;
    direccion_ = "unix:" + ruta;
    hilo_ = std::thread([this] { correr(); });
  }
  ~Tapon() {
    fin_ = true;
    hilo_.join();
    if (escucha_ >= 0) close(escucha_);
  }
  Tapon(const Tapon&) = delete;
  Tapon& operator=(const Tapon&) = delete;
  bool listo() const { return listo_; }
  const std::string& direccion() const { return direccion_; }
  void retener(bool si) { retener_ = si; }

private:
  struct Par {
    int cliente, servidor;
    bool propio; // of this process
  };
  static sockaddr_un direccion_de(const std::string& ruta) {
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    ruta.copy(dir.sun_path, sizeof dir.sun_path - 1);
    return dir;
  }
  void aceptar(std::vector<Par>& pares) {
    int c = accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    ucred quien{};
    socklen_t largo = sizeof quien;
    getsockopt(c, SOL_SOCKET, SO_PEERCRED, &quien, &largo);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto dir = direccion_de(destino_);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
      close(c);
      if (s >= 0) close(s);
      return;
    }
    pares.push_back({c, s, quien.pid == getpid()});
  }
  void correr() {
    std::vector<Par> pares;
    std::vector<char> bloque(1 << 16);
    while (!fin_) {
      std::vector<pollfd> fds{{escucha_, POLLIN, 0}};
      std::vector<std::pair<std::size_t, bool>> de; // for each descriptor polled after the first: its pair, and
                                                    // whether it is the client's end
      for (std::size_t i = 0; i < pares.size(); ++i) {
        if (pares[i].propio && retener_) continue;
        fds.push_back({pares[i].cliente, POLLIN, 0});
        de.emplace_back(i, true);
        fds.push_back({pares[i].servidor, POLLIN, 0});
        de.emplace_back(i, false);
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      std::set<std::size_t> cerrados;
      for (std::size_t k = 1; k < fds.size(); ++k) {
        const auto [i, cliente] = de[k - 1];
        if (!fds[k].revents || cerrados.contains(i)) continue;
        const auto& p = pares[i];
        auto n = read(cliente ? p.cliente : p.servidor, bloque.data(), bloque.size());
        if (n <= 0 || !enviar_todo(cliente ? p.servidor : p.cliente, {bloque.data(), static_cast<std::size_t>(n)}))
          cerrados.insert(i);
      }
      for (auto i = cerrados.rbegin(); i != cerrados.rend(); ++i) {
        close(pares[*i].cliente);
        close(pares[*i].servidor);
        pares.erase(pares.begin() + static_cast<std::ptrdiff_t>(*i));
      }
      if (fds[0].revents & POLLIN) aceptar(pares);
    }
    for (const auto& p : pares) {
      close(p.cliente);
      close(p.servidor);
    }
  }

  prueba::CarpetaTemporal carpeta_;
  std::string destino_, direccion_;
  int escucha_ = -1;
  bool listo_ = false;
  std::atomic<bool> retener_{false}, fin_{false};
  std::thread hilo_;
};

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
  // Another program's sound, on the user's output or on `salida`.
  prueba::Hijo otro_programa(const std::string& salida = "") {
    auto argv = prueba::reproducir(carpeta_ / "1000.raw");
    if (!salida.empty()) argv.push_back("--device=" + salida);
    return prueba::Hijo(argv);
  }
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
  // How many recordings the server holds (ours are the only ones in these tests).
  static std::size_t grabaciones() { return prueba::ServidorSonido::lista("source-outputs").size(); }
  // A sink of its own, as a headset the player may send a game to.
  static std::uint32_t otro_sumidero(const std::string& nombre) {
    if (auto ya = prueba::ServidorSonido::sumidero(nombre)) return *ya;
    EXPECT_EQ(prueba::ejecutar(
                  {"pactl", "load-module", "module-null-sink", "sink_name=" + nombre, "rate=48000", "norewinds=1"}),
              0);
    return prueba::ServidorSonido::sumidero(nombre).value_or(UINT32_MAX);
  }
  // The server's index of the stream played by `pid`.
  static std::optional<std::uint32_t> entrada_de(pid_t pid) {
    for (const auto& e : prueba::ServidorSonido::lista("sink-inputs"))
      if (e["properties"].value("application.process.id", "") == std::to_string(pid))
        return e["index"].get<std::uint32_t>();
    return std::nullopt;
  }
  // A second of what the capture takes, from now on.
  static std::vector<std::uint8_t> escuchar(AudioJuego& audio) {
    (void)audio_juego_tomar(audio);
    std::this_thread::sleep_for(1000ms);
    return audio_juego_tomar(audio);
  }
  // Nothing loaded on the server, and no sink of ours.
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

TEST_F(AudioJuegoPrueba, HearsTheGamesTreeOnlyAndMovesNothing) {
  auto j = juego();
  auto otro = otro_programa();
  auto reproductor = reproductor_de(j.pid());
  ASSERT_NE(reproductor, 0);
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return prueba::ServidorSonido::sumidero_de(otro.pid()); }));

  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(audio) << audio.error().texto;
  // Both streams stay where they play, nothing is loaded and nothing needs a record to be put back.
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(otro.pid()), salida());
  EXPECT_TRUE(nada_nuestro());
  EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));
  EXPECT_EQ(grabaciones(), 1u);
  // The start-up repair leaves a running capture alone.
  ASSERT_TRUE(audio_juego_reparar(datos_));

  (void)audio_juego_tomar(**audio);
  std::this_thread::sleep_for(1500ms);
  auto pcm = audio_juego_tomar(**audio);
  ASSERT_GE(pcm.size(), 192'000u / 2);
  EXPECT_EQ(pcm.size() % 4, 0u);
  double tono = prueba::potencia(pcm, 440), ajeno = prueba::potencia(pcm, 1000);
  EXPECT_GT(tono, 100 * ajeno) << "440 Hz " << tono << ", 1000 Hz " << ajeno;
  EXPECT_GT(tono, 1e12);

  audio->reset();
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  EXPECT_TRUE(nada_nuestro());
  EXPECT_EQ(grabaciones(), 0u);
}

// The player's routing is the player's: the game is recorded on the output it plays on, followed when it moves
// there, and the sound of another program on the same output stays out of the clip.
TEST_F(AudioJuegoPrueba, TheGameIsRecordedWhereverThePlayerSendsIt) {
  const auto auriculares = otro_sumidero("auriculares");
  const auto altavoces = otro_sumidero("altavoces");
  enum class Cambio { Ninguno, Predeterminada, Mover };
  struct Caso {
    const char* nombre;
    const char* salida_juego; // "" plays on the user's output, following it
    const char* salida_otro;
    Cambio cambio; // during the capture
    std::optional<std::uint32_t> termina_en;
  };
  const Caso casos[] = {
      {"the game on an output that is not the default", "auriculares", "salida", Cambio::Ninguno, auriculares},
      {"another program on the game's output", "auriculares", "auriculares", Cambio::Ninguno, auriculares},
      {"the default output changes", "auriculares", "salida", Cambio::Predeterminada, auriculares},
      {"the player moves the game to another program's output", "salida", "auriculares", Cambio::Mover, auriculares},
      // Where a stream that follows the default goes is the server's choice; wherever it is, it is heard.
      {"the game follows the default output as it changes", "", "salida", Cambio::Predeterminada, std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    ASSERT_EQ(prueba::ejecutar({"pactl", "set-default-sink", "salida"}), 0);
    auto j = juego("0", "440", caso.salida_juego);
    auto otro = otro_programa(caso.salida_otro);
    auto reproductor = reproductor_de(j.pid());
    ASSERT_NE(reproductor, 0);
    ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return prueba::ServidorSonido::sumidero_de(otro.pid()); }));
    const auto antes = prueba::ServidorSonido::sumidero_de(reproductor);

    auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
    ASSERT_TRUE(audio) << audio.error().texto;
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), antes);
    EXPECT_TRUE(oye(escuchar(**audio), 440, 1000));

    switch (caso.cambio) {
    case Cambio::Ninguno: break;
    case Cambio::Predeterminada: ASSERT_EQ(prueba::ejecutar({"pactl", "set-default-sink", "altavoces"}), 0); break;
    case Cambio::Mover:
      ASSERT_EQ(prueba::ejecutar({"pactl", "move-sink-input", std::to_string(*entrada_de(reproductor)), "auriculares"}),
                0);
      break;
    }
    // Time for a recording the server ended to be made again.
    std::this_thread::sleep_for(500ms);
    if (caso.termina_en) {
      EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), caso.termina_en);
    }
    EXPECT_TRUE(oye(escuchar(**audio), 440, 1000));
    EXPECT_TRUE(nada_nuestro());

    audio->reset();
    if (caso.termina_en) {
      EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), caso.termina_en);
    }
    EXPECT_EQ(grabaciones(), 0u);
  }
  EXPECT_NE(altavoces, UINT32_MAX);
}

// The game's streams, mixed: a game that plays two sounds at once is heard whole.
TEST_F(AudioJuegoPrueba, AGameWithTwoStreamsIsHeardWhole) {
  const auto dos = carpeta_ / "Juegos" / "tono" / "dos.sh";
  std::ofstream(dos) << "#!/bin/sh\n"
                     << "pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=300 \"$1\" &\n"
                     << "exec pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=300 \"$2\"\n";
  prueba::escribir_tono(carpeta_ / "2000.raw", 2000, 20);
  prueba::Hijo j({"sh", dos.string(), (carpeta_ / "440.raw").string(), (carpeta_ / "1000.raw").string()});
  auto otro = prueba::Hijo(prueba::reproducir(carpeta_ / "2000.raw"));
  ASSERT_TRUE(
      prueba::ServidorSonido::esperar([&] { return prueba::ServidorSonido::lista("sink-inputs").size() == 3; }));
  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(audio) << audio.error().texto;
  EXPECT_EQ(grabaciones(), 2u);
  auto pcm = escuchar(**audio);
  EXPECT_TRUE(oye(pcm, 440, 2000));
  EXPECT_TRUE(oye(pcm, 1000, 2000));

  // One of them ends: its recording goes, and the other is heard alone.
  const auto tono_440 = reproductor_de(j.pid()); // the game's child; the other player is the game itself
  ASSERT_NE(tono_440, 0);
  ::kill(tono_440, SIGKILL);
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return grabaciones() == 1; }));
  EXPECT_TRUE(oye(escuchar(**audio), 1000, 440));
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
  // A data folder not made yet is no trouble: nothing needs a record.
  const auto carpeta = datos_ / "aun_no";
  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), carpeta);
  ASSERT_TRUE(audio) << audio.error().texto;
  // Nothing of the game plays yet: nothing to take (the other program's sound least of all), and the
  // capture keeps running.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(audio_juego_tomar(**audio).empty());

  auto reproductor = reproductor_de(j.pid());
  ASSERT_NE(reproductor, 0);
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return grabaciones() == 1; }));
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  (void)audio_juego_tomar(**audio);
  std::this_thread::sleep_for(1000ms);
  auto pcm = audio_juego_tomar(**audio);
  EXPECT_GT(prueba::potencia(pcm, 440), 100 * prueba::potencia(pcm, 1000));
  EXPECT_GT(prueba::potencia(pcm, 440), 1e12);
  audio->reset();
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  EXPECT_EQ(grabaciones(), 0u);
}

// A launcher killed while it records leaves nothing behind; what an earlier launcher that moved the game's
// streams to a sink of its own left (the stream on that sink, its loopback, the record of where the stream
// was) is put back at the next start.
TEST_F(AudioJuegoPrueba, ALauncherThatDiedIsRepairedAtTheNextStart) {
  const auto otra = otro_sumidero("otra");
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
    // The capture runs in a process of its own that is killed while it records the game.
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
    ASSERT_EQ(linea, "listo");
    EXPECT_EQ(grabaciones(), 1u);
    lanzador.matar(SIGKILL);
    EXPECT_TRUE(prueba::ServidorSonido::esperar([&] { return grabaciones() == 0; }));
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), antes);
    EXPECT_TRUE(nada_nuestro());
    EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));

    // What an earlier launcher left, made by hand as it made it.
    ASSERT_EQ(prueba::ejecutar({"pactl", "load-module", "module-null-sink", "sink_name=velquora_juego", "format=s16le",
                                "rate=48000", "channels=2", "norewinds=1"}),
              0);
    ASSERT_EQ(prueba::ejecutar({"pactl", "load-module", "module-loopback", "source=velquora_juego.monitor",
                                "sink=salida", "latency_msec=40"}),
              0);
    const auto entrada = *entrada_de(reproductor);
    std::ofstream(datos_ / "audio_juego.json") << nlohmann::json{{"movidos", {{entrada, antes}}}}.dump();
    ASSERT_EQ(prueba::ejecutar({"pactl", "move-sink-input", std::to_string(entrada), "velquora_juego"}), 0);
    ASSERT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), nuestro());

    auto r = audio_juego_reparar(datos_);
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), antes);
    EXPECT_TRUE(nada_nuestro());
    EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));
    ASSERT_TRUE(audio_juego_reparar(datos_)); // nothing to do

    // A capture started over such leftovers repairs them first, and hears the game where it plays.
    ASSERT_EQ(prueba::ejecutar({"pactl", "load-module", "module-null-sink", "sink_name=velquora_juego", "format=s16le",
                                "rate=48000", "channels=2", "norewinds=1"}),
              0);
    std::ofstream(datos_ / "audio_juego.json") << nlohmann::json{{"movidos", {{entrada, antes}}}}.dump();
    ASSERT_EQ(prueba::ejecutar({"pactl", "move-sink-input", std::to_string(entrada), "velquora_juego"}), 0);
    auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
    ASSERT_TRUE(audio) << audio.error().texto;
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), antes);
    EXPECT_TRUE(nada_nuestro());
    EXPECT_TRUE(oye(escuchar(**audio), 440, 1000));
    audio->reset();
    EXPECT_EQ(grabaciones(), 0u);
  }
}

// A clip recorded while the replay buffer runs: one recording of the game's stream, the same sound for both,
// until the last of them ends.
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
    ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return grabaciones() == 1; }));
    (void)audio_juego_tomar(**primera);
    EXPECT_TRUE(oye(escuchar(**segunda), 440, 1000));
    EXPECT_TRUE(oye(audio_juego_tomar(**primera), 440, 1000));

    auto& acaba = caso.primera_acaba_antes ? *primera : *segunda;
    auto& sigue = caso.primera_acaba_antes ? *segunda : *primera;
    acaba.reset();
    EXPECT_EQ(grabaciones(), 1u);
    EXPECT_TRUE(oye(escuchar(*sigue), 440, 1000));

    sigue.reset();
    EXPECT_EQ(grabaciones(), 0u);
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
    EXPECT_TRUE(nada_nuestro());
  }
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(otro.pid()), salida());
}

// Two games running at once, each on an output of its own: the replay buffer of one and a clip of the other each
// hear their own game alone, whichever of them ends first or starts again; a process of the first game's own
// tree joins the first.
TEST_F(AudioJuegoPrueba, EachGameIsHeardByItsOwnCapturesAlone) {
  otro_sumidero("auriculares");
  auto j = juego();
  auto k = juego("0", "1000", "auriculares");
  auto reproductor_j = reproductor_de(j.pid()), reproductor_k = reproductor_de(k.pid());
  ASSERT_NE(reproductor_j, 0);
  ASSERT_NE(reproductor_k, 0);
  enum class Orden { TerminaElBuffer, TerminaElClip, ElClipOtraVez };
  struct Caso {
    const char* nombre;
    Orden orden;
  };
  const Caso casos[] = {
      {"the buffer of the first ends while the clip of the second runs", Orden::TerminaElBuffer},
      {"the clip of the second ends while the buffer of the first runs", Orden::TerminaElClip},
      {"the clip of the second is taken again while the buffer runs", Orden::ElClipOtraVez},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto buffer = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
    ASSERT_TRUE(buffer) << buffer.error().texto;
    auto clip = audio_juego_iniciar(static_cast<std::uint32_t>(k.pid()), datos_);
    ASSERT_TRUE(clip) << clip.error().texto;
    auto propia = audio_juego_iniciar(static_cast<std::uint32_t>(reproductor_j), datos_);
    ASSERT_TRUE(propia) << propia.error().texto;
    // One recording of each game's stream, wherever it plays; nothing moved.
    EXPECT_EQ(grabaciones(), 2u);
    (void)audio_juego_tomar(**buffer);
    EXPECT_TRUE(oye(escuchar(**clip), 1000, 440));
    EXPECT_TRUE(oye(audio_juego_tomar(**buffer), 440, 1000));
    EXPECT_TRUE(oye(escuchar(**propia), 440, 1000));
    propia->reset();
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor_j), salida());
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor_k), otro_sumidero("auriculares"));

    auto& acaba = caso.orden == Orden::TerminaElBuffer ? *buffer : *clip;
    auto& sigue = caso.orden == Orden::TerminaElBuffer ? *clip : *buffer;
    acaba.reset();
    // The game no capture hears any more is no longer recorded.
    EXPECT_TRUE(prueba::ServidorSonido::esperar([&] { return grabaciones() == 1; }));
    const bool sigue_el_clip = caso.orden == Orden::TerminaElBuffer;
    EXPECT_TRUE(oye(escuchar(*sigue), sigue_el_clip ? 1000 : 440, sigue_el_clip ? 440 : 1000));
    if (caso.orden == Orden::ElClipOtraVez) {
      auto otra_vez = audio_juego_iniciar(static_cast<std::uint32_t>(k.pid()), datos_);
      ASSERT_TRUE(otra_vez) << otra_vez.error().texto;
      (void)audio_juego_tomar(*sigue);
      EXPECT_TRUE(oye(escuchar(**otra_vez), 1000, 440));
      EXPECT_TRUE(oye(audio_juego_tomar(*sigue), 440, 1000));
    }
    sigue.reset();
    EXPECT_EQ(grabaciones(), 0u);
  }
}

// A server that stops answering holds no start past its bound: the start is refused in time, the set-up it
// began is dropped (what it had asked for, answered late, leaves nothing behind), a capture already running
// goes on once the server answers again, and the next start hears its game.
TEST_F(AudioJuegoPrueba, AServerThatHangsHoldsNoStartPastItsBound) {
  Tapon tapon(servidor_.direccion().substr(std::string("unix:").size()));
  ASSERT_TRUE(tapon.listo());
  prueba::DireccionSonido por_el_tapon(tapon.direccion());
  auto j = juego();
  auto k = juego("0", "1000");
  ASSERT_NE(reproductor_de(j.pid()), 0);
  ASSERT_NE(reproductor_de(k.pid()), 0);
  struct Caso {
    const char* nombre;
    bool otro_juego_grabandose; // when the server stops answering
  };
  const Caso casos[] = {{"the first start", false}, {"while another game is recorded", true}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Resultado<std::unique_ptr<AudioJuego>> primero = std::unique_ptr<AudioJuego>();
    if (caso.otro_juego_grabandose) {
      primero = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
      ASSERT_TRUE(primero) << primero.error().texto;
    }
    tapon.retener(true);
    const auto inicio = std::chrono::steady_clock::now();
    auto colgado = audio_juego_iniciar(static_cast<std::uint32_t>(k.pid()), datos_);
    const auto espera = std::chrono::steady_clock::now() - inicio;
    ASSERT_FALSE(colgado);
    EXPECT_EQ(colgado.error().texto, "El audio del juego no respondió");
    EXPECT_GE(espera, 2500ms);
    EXPECT_LT(espera, 4000ms);
    // The server answers again, late.
    tapon.retener(false);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(grabaciones(), caso.otro_juego_grabandose ? 1u : 0u);
    if (caso.otro_juego_grabandose) {
      EXPECT_TRUE(oye(escuchar(**primero), 440, 1000));
    }

    auto otra_vez = audio_juego_iniciar(static_cast<std::uint32_t>(k.pid()), datos_);
    ASSERT_TRUE(otra_vez) << otra_vez.error().texto;
    EXPECT_TRUE(oye(escuchar(**otra_vez), 1000, 440));
    otra_vez->reset();
    primero->reset();
    EXPECT_EQ(grabaciones(), 0u);
  }
}

// The last capture ending while the next starts: the next either joins before the end or waits for it, then
// sets up again; never a capture left on a recording that is going away.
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
    EXPECT_EQ(grabaciones(), 1u);
    EXPECT_TRUE(oye(escuchar(**siguiente), 440, 1000));
    siguiente->reset();
    EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
    EXPECT_EQ(grabaciones(), 0u);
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
    prueba::ServidorMudo mudo;
    ASSERT_TRUE(mudo.listo());
    setenv("PULSE_SERVER", mudo.direccion().c_str(), 1);
    auto inicio = std::chrono::steady_clock::now();
    auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(getpid()), carpeta.ruta());
    auto espera = std::chrono::steady_clock::now() - inicio;
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().texto, "El audio del juego no respondió");
    EXPECT_GE(espera, 2500ms);
    EXPECT_LT(espera, 4500ms);

    // The start-up repair holding that server: a start still waits no longer than its own bound.
    std::thread reparacion([&] {
      // The set-up that just gave up may still be closing on that server; while it holds it the repair leaves the
      // server to it and answers at once. The repair that gets the server cannot have its answer.
      auto hasta = std::chrono::steady_clock::now() + 10s;
      auto reparado = audio_juego_reparar(carpeta.ruta());
      while (reparado && std::chrono::steady_clock::now() < hasta) {
        std::this_thread::sleep_for(50ms);
        reparado = audio_juego_reparar(carpeta.ruta());
      }
      EXPECT_FALSE(reparado);
    });
    std::this_thread::sleep_for(1s);
    inicio = std::chrono::steady_clock::now();
    audio = audio_juego_iniciar(static_cast<std::uint32_t>(getpid()), carpeta.ruta());
    espera = std::chrono::steady_clock::now() - inicio;
    reparacion.join();
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().texto, "El audio del juego no respondió");
    EXPECT_LT(espera, 4000ms);
  }
  if (anterior) setenv("PULSE_SERVER", anterior->c_str(), 1);
  else unsetenv("PULSE_SERVER");
}

} // namespace
