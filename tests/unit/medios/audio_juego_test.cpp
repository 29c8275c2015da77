#include "medios/audio_juego.h"
#include "platform/procesos.h"
#include "http_prueba.h"
#include "sonido_prueba.h"

#include <gtest/gtest.h>
#include <iostream>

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
    std::ofstream(script_) << "#!/bin/sh\nsleep \"$1\"\npacat --raw --format=s16le --rate=48000 --channels=2 "
                              "--latency-msec=300 \"$2\"\n";
    prueba::escribir_tono(carpeta_ / "440.raw", 440, 20);
    prueba::escribir_tono(carpeta_ / "1000.raw", 1000, 20);
  }

  prueba::Hijo juego(const std::string& espera = "0") {
    return prueba::Hijo({"sh", script_.string(), espera, (carpeta_ / "440.raw").string()});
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
  auto j = juego();
  auto reproductor = reproductor_de(j.pid());
  ASSERT_NE(reproductor, 0);
  // The capture runs in a process of its own that is killed while it holds the game's stream.
  int tubo[2];
  ASSERT_EQ(pipe2(tubo, O_CLOEXEC), 0);
  prueba::Hijo lanzador({prueba::programa_prueba("audio_prueba").string(), std::to_string(j.pid()), datos_.string()},
                        {}, tubo[1]);
  close(tubo[1]);
  std::string linea;
  char c = 0;
  while (read(tubo[0], &c, 1) == 1 && c != '\n') linea += c;
  close(tubo[0]);
  lanzador.matar(SIGKILL);
  ASSERT_EQ(linea, "listo");
  // Left behind: the stream on our sink, the sink, and the record of what was moved.
  ASSERT_TRUE(prueba::ServidorSonido::esperar([&] { return !!prueba::ServidorSonido::sumidero("velquora_juego"); }));
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), prueba::ServidorSonido::sumidero("velquora_juego"));
  ASSERT_TRUE(fs::exists(datos_ / "audio_juego.json"));

  auto r = audio_juego_reparar(datos_);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(prueba::ServidorSonido::sumidero_de(reproductor), salida());
  EXPECT_TRUE(nada_nuestro());
  EXPECT_FALSE(fs::exists(datos_ / "audio_juego.json"));

  // A capture started over leftovers repairs them first, and works.
  ASSERT_TRUE(audio_juego_reparar(datos_)); // nothing to do
  auto audio = audio_juego_iniciar(static_cast<std::uint32_t>(j.pid()), datos_);
  ASSERT_TRUE(audio) << audio.error().texto;
  audio->reset();
  EXPECT_TRUE(nada_nuestro());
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
