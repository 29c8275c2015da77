#include "app_prueba.h"
#include "core/archivos.h"
#include "core/es.h"
#include "core/sha256.h"
#include "medios/herramienta_video.h"
#include "llamada_prueba.h"
#include "servidor_http_prueba.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void escribir_programa(const fs::path& ruta, const std::string& texto) {
  std::ofstream(ruta) << texto;
  ::chmod(ruta.c_str(), 0755);
}

std::string digesto(const fs::path& ruta) { return sha256_archivo_hex(ruta).value_or(""); }

// Running: neither gone nor a zombie that nobody here can reap.
bool vivo(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string todo;
  if (!std::getline(stat, todo)) return false;
  auto cierre = todo.rfind(')');
  return cierre == std::string::npos || cierre + 2 >= todo.size() || todo[cierre + 2] != 'Z';
}

bool terminado(pid_t pid) {
  for (int i = 0; i < 300 && vivo(pid); ++i) std::this_thread::sleep_for(10ms);
  return !vivo(pid);
}

// The first line the run writes on its output.
std::string primera_linea(int fd) {
  std::string linea;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') linea += c;
  return linea;
}

struct Corrida {
  std::optional<int> fin = {};
  std::string salida = {}, errores = {};
};
Corrida correr(HerramientaVideo& h, const CorridaHerramienta& c) {
  auto p = h.iniciar(c);
  if (!p) return {.errores = p.error().texto};
  Corrida r;
  r.salida = leer_todo((*p)->salida()).value_or("?");
  if ((*p)->errores() >= 0) r.errores = leer_todo((*p)->errores()).value_or("?");
  r.fin = (*p)->esperar();
  return r;
}

TEST(HerramientaVideo, CorreElProgramaConSusArgumentosYFlujos) {
  prueba::CarpetaTemporal carpeta;
  const auto programa = carpeta / "ffmpeg";
  escribir_programa(programa, "#!/bin/sh\nprintf '%s|' \"$@\"; pwd -P; cat; echo mal >&2; exit 3\n");
  auto h = herramienta_instalada(programa, digesto(programa), corridas_herramienta());
  const auto trabajo = fs::canonical(carpeta.ruta());
  struct Caso {
    const char* nombre;
    CorridaHerramienta corrida;
    std::string salida, errores;
  };
  const Caso casos[] = {
      {"arguments whole, its folder, errors read",
       {.argumentos = {"-i", "a b", "$X"}, .carpeta = trabajo, .leer_errores = true},
       "-i|a b|$X|" + trabajo.string() + "\n",
       "mal\n"},
      {"errors sent nowhere", {.argumentos = {"x"}, .carpeta = trabajo}, "x|" + trabajo.string() + "\n", ""},
  };
  for (const auto& k : casos) {
    auto r = correr(*h, k.corrida);
    EXPECT_EQ(r.fin, 3) << k.nombre << ": " << r.errores;
    EXPECT_EQ(r.salida, k.salida) << k.nombre;
    EXPECT_EQ(r.errores, k.errores) << k.nombre;
  }
  auto p = h->iniciar({});
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->errores(), -1);
}

// Whatever stands where the program was, it is not run unless it has the program's digest.
TEST(HerramientaVideo, UnProgramaDistintoNoCorre) {
  prueba::CarpetaTemporal carpeta;
  const auto programa = carpeta / "ffmpeg";
  const auto marca = carpeta / "corrio";
  const std::string bueno = "#!/bin/sh\necho bueno\n";
  const std::string otro = "#!/bin/sh\ntouch '" + marca.string() + "'\n";
  escribir_programa(programa, bueno);
  const auto sha = digesto(programa);
  escribir_programa(carpeta / "otro", otro);
  struct Caso {
    const char* nombre;
    std::function<void()> poner;
    Clase clase;
  };
  const Caso casos[] = {
      {"replaced", [&] { escribir_programa(programa, otro); }, Clase::Integridad},
      {"a link to another", [&] { fs::create_symlink(carpeta / "otro", programa); }, Clase::Integridad},
      {"a link to itself elsewhere",
       [&] {
         escribir_programa(carpeta / "copia", bueno);
         fs::create_symlink(carpeta / "copia", programa);
       },
       Clase::Integridad},
      {"a folder", [&] { fs::create_directory(programa); }, Clase::Integridad},
      {"gone", [] {}, Clase::Sistema},
  };
  for (const auto& k : casos) {
    fs::remove_all(programa);
    k.poner();
    auto p = herramienta_instalada(programa, sha, corridas_herramienta())->iniciar({});
    ASSERT_FALSE(p) << k.nombre;
    EXPECT_EQ(p.error().clase, k.clase) << k.nombre;
    const std::string texto = k.clase == Clase::Integridad
                                  ? "La herramienta de video cambió desde que se bajó: no se usó."
                                  : "No se pudo abrir ffmpeg: " + texto_error_so(ENOENT);
    EXPECT_EQ(p.error().texto, texto) << k.nombre;
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(marca));
}

// A program swapped while runs start is never the one run: each start runs the file it checked.
TEST(HerramientaVideo, UnProgramaCambiadoAlArrancarNoCorre) {
  prueba::CarpetaTemporal carpeta;
  const auto programa = carpeta / "ffmpeg";
  const auto marca = carpeta / "corrio";
  escribir_programa(carpeta / "bueno", "#!/bin/sh\necho bueno\n");
  escribir_programa(carpeta / "malo", "#!/bin/sh\ntouch '" + marca.string() + "'\necho malo\n");
  fs::copy_file(carpeta / "bueno", programa);
  ::chmod(programa.c_str(), 0755);
  auto h = herramienta_instalada(programa, digesto(programa), corridas_herramienta());
  std::atomic<bool> fin{false};
  std::thread cambiador([&] {
    for (int i = 0; !fin; ++i) {
      const auto origen = carpeta / (i % 2 ? "bueno" : "malo");
      fs::copy_file(origen, carpeta / "siguiente", fs::copy_options::overwrite_existing);
      ::chmod((carpeta / "siguiente").c_str(), 0755);
      fs::rename(carpeta / "siguiente", programa);
    }
  });
  int corridas = 0;
  for (int i = 0; i < 150; ++i) {
    auto p = h->iniciar({});
    if (!p) {
      EXPECT_EQ(p.error().clase, Clase::Integridad) << p.error().texto;
      continue;
    }
    ++corridas;
    EXPECT_EQ(leer_todo((*p)->salida()).value_or(""), "bueno\n");
    EXPECT_EQ((*p)->esperar(), 0);
  }
  fin = true;
  cambiador.join();
  EXPECT_GT(corridas, 0);
  EXPECT_FALSE(fs::exists(marca));
}

// A run and what it starts form one group: ending it ends them all, by the run itself or at quit.
TEST(HerramientaVideo, TerminarAcabaConElGrupoEntero) {
  prueba::CarpetaTemporal carpeta;
  const auto programa = carpeta / "ffmpeg";
  escribir_programa(programa, "#!/bin/sh\nsleep 30 &\necho $!\nwait\n");
  const auto corridas = corridas_herramienta();
  auto h = herramienta_instalada(programa, digesto(programa), corridas);
  // Dropping a run still going ends it too.
  {
    pid_t nieto = 0;
    {
      auto p = h->iniciar({});
      ASSERT_TRUE(p);
      nieto = std::stoi(primera_linea((*p)->salida()));
    }
    EXPECT_TRUE(terminado(nieto));
  }
  // The quit comes last: no run starts after it.
  for (bool al_salir : {false, true}) {
    auto p = h->iniciar({});
    ASSERT_TRUE(p) << p.error().texto;
    const pid_t nieto = std::stoi(primera_linea((*p)->salida()));
    EXPECT_TRUE(vivo(nieto));
    if (al_salir) terminar_corridas(*corridas);
    else (*p)->terminar();
    EXPECT_EQ((*p)->esperar(), -SIGKILL) << al_salir;
    EXPECT_EQ((*p)->esperar(), -SIGKILL) << "asked again, the same end";
    EXPECT_TRUE(terminado(nieto)) << al_salir;
    (*p)->terminar(); // once reaped, its id is nobody's of ours: nothing is signalled
  }
  // After the quit, a run that an export was about to start (say its encode, once its analysis was ended)
  // does not start, nor one of a tool made afterwards, as the next export would make it.
  terminar_corridas(*corridas);
  auto despues = herramienta_instalada(programa, digesto(programa), corridas);
  for (auto* herramienta : {h.get(), despues.get()}) {
    auto tarde = herramienta->iniciar({});
    ASSERT_FALSE(tarde);
    EXPECT_EQ(tarde.error().clase, Clase::Cancelado);
  }
  // The quit is its launcher's: a tool that counts its runs elsewhere still starts.
  auto otra = herramienta_instalada(programa, digesto(programa), corridas_herramienta())->iniciar({});
  ASSERT_TRUE(otra) << otra.error().texto;
  EXPECT_TRUE(vivo(std::stoi(primera_linea((*otra)->salida()))));
}

// ---- the download and the unpack ----

const std::string kRuta(kRutaFfmpeg);

// The server's answers: a status, a body cut after some bytes (closed, or stalled until released), paced.
prueba::Guion con_estado(int estado) {
  prueba::Guion g;
  g.estado = estado;
  return g;
}
prueba::Guion cortado(std::uint64_t tras, bool detener) {
  prueba::Guion g;
  g.cortar_tras = tras;
  g.detener = detener;
  return g;
}
prueba::Guion pausado(std::uint64_t bytes_por_segundo, bool sin_largo = false) {
  prueba::Guion g;
  g.bytes_por_segundo = bytes_por_segundo;
  g.sin_largo = sin_largo;
  return g;
}

// A flat archive made with the `zip` tool from files (name, content) and bare folder entries; a name with
// a "/" lands inside a folder of the archive.
fs::path hacer_zip(const fs::path& carpeta, const std::vector<std::pair<std::string, std::string>>& archivos,
                   const std::vector<std::string>& carpetas = {}) {
  static int cuenta = 0;
  const auto fuente = carpeta / ("fuente-" + std::to_string(++cuenta));
  const auto zip = carpeta / ("paquete-" + std::to_string(cuenta) + ".zip");
  std::string nombres;
  for (const auto& c : carpetas) {
    fs::create_directories(fuente / c);
    nombres += " '" + c + "'";
  }
  for (const auto& [nombre, contenido] : archivos) {
    fs::create_directories((fuente / nombre).parent_path());
    std::ofstream(fuente / nombre, std::ios::binary) << contenido;
    nombres += " '" + nombre + "'";
  }
  const std::string orden = "cd '" + fuente.string() + "' && zip -q -X '" + zip.string() + "'" + nombres;
  EXPECT_EQ(std::system(orden.c_str()), 0) << orden;
  return zip;
}

// The tool as the tests serve it: Debian's ffmpeg and a note, zipped flat.
struct Paquete {
  fs::path zip;
  std::string sha256, sha256_programa, bytes;
};
Paquete paquete_real(const fs::path& carpeta) {
  auto programa = leer_archivo("/usr/bin/ffmpeg").value_or("");
  EXPECT_FALSE(programa.empty());
  Paquete p;
  p.zip = hacer_zip(carpeta, {{"ffmpeg", programa}, {"LEEME.txt", "ffmpeg de Debian\n"}});
  p.sha256 = digesto(p.zip);
  Sha256 sha;
  sha.agregar(programa.data(), programa.size());
  p.sha256_programa = sha.terminar_hex();
  return p;
}

struct Evento {
  Json carga;
  std::chrono::steady_clock::time_point cuando;
};

// One download's world: a loopback server, the tools root in a test folder, and what was sent.
struct Mundo {
  prueba::CarpetaTemporal carpeta;
  prueba::ServidorHttp servidor;
  ClienteHttp cliente;
  Paquete paquete = paquete_real(carpeta.ruta());
  fs::path herramientas = carpeta / "Herramientas";
  fs::path destino = herramientas / "ffmpeg-8.1.3";
  fs::path parcial = herramientas / "ffmpeg-8.1.zip.parcial";
  std::atomic<bool> cancelar{false};
  std::mutex cerrojo;
  std::vector<Evento> eventos;
  std::function<void(const Json&)> al_emitir = [](const Json&) {};

  Mundo() { servidor.poner_archivo(kRuta, paquete.zip); }
  DescripcionHerramienta descripcion() const {
    return {servidor.url(kRuta), paquete.sha256, paquete.sha256_programa, 70455559};
  }
  Resultado<fs::path> asegurar(const DescripcionHerramienta& d, LimitesDescarga limites = {}) {
    EmitirVertical emitir = [this](const Json& carga) {
      {
        std::lock_guard l(cerrojo);
        eventos.push_back({carga, std::chrono::steady_clock::now()});
      }
      al_emitir(carga);
    };
    // On a thread of its own, as an export runs: the client's connections for that thread end with it.
    Resultado<fs::path> r = fallo("sin correr");
    std::thread([&] { r = asegurar_ffmpeg(cliente, d, destino, emitir, cancelar, limites); }).join();
    return r;
  }
  Resultado<fs::path> asegurar() { return asegurar(descripcion()); }
  std::vector<Json> de_fase(const std::string& fase) {
    std::lock_guard l(cerrojo);
    std::vector<Json> r;
    for (const auto& e : eventos)
      if (e.carga.value("fase", "") == fase) r.push_back(e.carga);
    return r;
  }
  std::vector<std::string> en_destino() const {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(destino, ec)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST(HerramientaVideo, LaCarpetaDeLaHerramienta) {
  Rutas rutas;
  rutas.base_local = "/home/u/.local/share";
  struct Caso {
    const char* nombre;
    std::optional<std::string> local;
    fs::path base;
    fs::path esperada;
  };
  const Caso casos[] = {
      {"LOCALAPPDATA when set", "/datos", rutas.base_local, "/datos/Velquora Games/Herramientas/ffmpeg-8.1.3"},
      {"an empty one is not set", "", rutas.base_local,
       "/home/u/.local/share/Velquora Games/Herramientas/ffmpeg-8.1.3"},
      {"the local data folder otherwise", std::nullopt, rutas.base_local,
       "/home/u/.local/share/Velquora Games/Herramientas/ffmpeg-8.1.3"},
      {"nowhere rather than a shared folder", std::nullopt, "", ""},
  };
  for (const auto& k : casos) {
    Rutas r = rutas;
    r.base_local = k.base;
    auto entorno = [&](const char* nombre) -> std::optional<std::string> {
      return std::string_view(nombre) == "LOCALAPPDATA" ? k.local : std::nullopt;
    };
    EXPECT_EQ(carpeta_ffmpeg(r, entorno), k.esperada) << k.nombre;
  }
}

TEST(HerramientaVideo, CuandoEstaLista) {
  prueba::CarpetaTemporal carpeta;
  const auto destino = carpeta / "ffmpeg-8.1.3";
  const std::string sha(64, 'a');
  const DescripcionHerramienta d{"", sha, sha, 1};
  struct Caso {
    const char* nombre;
    std::optional<std::string> marcador;
    std::function<void()> programa;
    bool lista;
  };
  auto regular = [&] { escribir_programa(destino / "ffmpeg", "x"); };
  const Caso casos[] = {
      {"marker and program", sha, regular, true},
      {"a line end after the digest", sha + "\n", regular, true},
      {"blanks around it", "  " + sha + " \r\n", regular, true},
      {"the digest in upper case", std::string(64, 'A'), regular, false},
      {"another digest", std::string(64, 'b'), regular, false},
      {"not UTF-8", sha + "\xff", regular, false},
      {"no marker", std::nullopt, regular, false},
      {"no program", sha, [] {}, false},
      {"a folder named ffmpeg", sha, [&] { fs::create_directory(destino / "ffmpeg"); }, false},
      {"a link named ffmpeg", sha,
       [&] {
         escribir_programa(carpeta / "otro", "x");
         fs::create_symlink(carpeta / "otro", destino / "ffmpeg");
       },
       false},
  };
  for (const auto& k : casos) {
    fs::remove_all(destino);
    fs::remove_all(carpeta / "otro");
    fs::create_directories(destino);
    if (k.marcador) std::ofstream(destino / ".verificado", std::ios::binary) << *k.marcador;
    k.programa();
    auto r = verificar_ffmpeg(destino, d);
    EXPECT_EQ(r.has_value(), k.lista) << k.nombre;
    if (r) {
      EXPECT_EQ(*r, destino / "ffmpeg") << k.nombre;
    }
  }
  // A build that describes no tool has none ready, whatever the marker holds.
  fs::remove_all(destino);
  fs::create_directories(destino);
  std::ofstream(destino / ".verificado");
  regular();
  EXPECT_FALSE(verificar_ffmpeg(destino, {}));
}

TEST(HerramientaVideo, LosNombresDelPaquete) {
  prueba::CarpetaTemporal carpeta;
  const auto destino = carpeta / "destino";
  struct Caso {
    const char* nombre;
    std::vector<std::pair<std::string, std::string>> archivos;
    std::vector<std::string> carpetas;
    std::optional<std::string> refusado; // the name told, or none when it unpacks
  };
  const std::string largo80 = std::string(76, 'n') + ".txt";
  const std::string largo81 = std::string(77, 'n') + ".txt";
  const Caso casos[] = {
      {"the program and its notes",
       {{"ffmpeg", "p"}, {"LEEME.txt", "l"}, {"notes.MD", "n"}, {"ffprobe", "q"}},
       {},
       std::nullopt},
      {"a name of 80 characters", {{"ffmpeg", "p"}, {largo80, "l"}}, {}, std::nullopt},
      {"folder entries are skipped", {{"ffmpeg", "p"}}, {"docs"}, std::nullopt},
      {"no ending", {{"ffmpeg", "p"}, {"README", "r"}}, {}, "README"},
      {"a leading dot", {{"ffmpeg", "p"}, {".gitignore", "g"}}, {}, ".gitignore"},
      {"81 characters", {{"ffmpeg", "p"}, {largo81, "l"}}, {}, largo81},
      {"a blank", {{"ffmpeg", "p"}, {"a b.txt", "b"}}, {}, "a b.txt"},
      {"inside a folder", {{"bin/ffmpeg", "p"}}, {}, "bin/ffmpeg"},
      {"the program in upper case", {{"FFMPEG", "p"}}, {}, "FFMPEG"},
      {"a library beside it", {{"ffmpeg", "p"}, {"libavcodec.so.59", "l"}}, {}, "libavcodec.so.59"},
      {"a Windows program", {{"ffmpeg.exe", "p"}}, {}, "ffmpeg.exe"},
  };
  std::atomic<bool> cancelar{false};
  for (const auto& k : casos) {
    auto zip = hacer_zip(carpeta.ruta(), k.archivos, k.carpetas);
    auto r = instalar_ffmpeg(zip, destino, cancelar);
    if (!k.refusado) {
      ASSERT_TRUE(r) << k.nombre << ": " << r.error().texto;
      for (const auto& [nombre, contenido] : k.archivos)
        EXPECT_EQ(leer_archivo(destino / nombre).value_or("?"), contenido) << k.nombre;
      EXPECT_EQ(::access((destino / "ffmpeg").c_str(), X_OK), 0) << k.nombre;
      EXPECT_FALSE(fs::exists(destino / "docs")) << k.nombre;
    } else {
      ASSERT_FALSE(r) << k.nombre;
      EXPECT_EQ(r.error().texto, "Archivo inesperado en ffmpeg: " + *k.refusado) << k.nombre;
    }
  }
  // Only notes: the program is missing; what was unpacked stays, and nothing says it is ready.
  auto zip = hacer_zip(carpeta.ruta(), {{"LEEME.txt", "l"}, {"notes.md", "n"}});
  auto r = instalar_ffmpeg(zip, destino, cancelar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "El paquete de ffmpeg no trae ffmpeg");
  EXPECT_TRUE(fs::exists(destino / "LEEME.txt"));
  // Not an archive at all.
  std::ofstream(carpeta / "basura.zip") << "no es un zip";
  r = instalar_ffmpeg(carpeta / "basura.zip", destino, cancelar);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().texto.starts_with("Zip inválido: ")) << r.error().texto;
}

TEST(HerramientaVideo, SeBajaUnaVezYSuProgramaCorre) {
  Mundo m;
  auto r = m.asegurar();
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, m.destino / "ffmpeg");
  EXPECT_EQ(m.en_destino(), (std::vector<std::string>{".verificado", "LEEME.txt", "ffmpeg"}));
  EXPECT_EQ(leer_archivo(m.destino / ".verificado").value_or(""), m.paquete.sha256);
  EXPECT_FALSE(fs::exists(m.parcial));
  EXPECT_EQ(fs::status(m.herramientas).permissions(), fs::perms::owner_all);
  EXPECT_EQ(m.de_fase("instalando").size(), 1u);
  EXPECT_EQ(m.eventos.back().carga, carga_instalando()) << "nothing is forced after the last piece";
  auto corrida = correr(*herramienta_instalada(*r, m.paquete.sha256_programa, corridas_herramienta()),
                        {.argumentos = {"-version"}});
  EXPECT_EQ(corrida.fin, 0);
  EXPECT_TRUE(corrida.salida.starts_with("ffmpeg version")) << corrida.salida;

  // Ready: nothing is asked for and nothing is sent.
  m.eventos.clear();
  ASSERT_TRUE(m.asegurar());
  EXPECT_EQ(m.servidor.peticiones_de(kRuta), 1u);
  EXPECT_TRUE(m.eventos.empty());

  // A program changed after the install is downloaded again, though the marker still looks right.
  escribir_programa(m.destino / "ffmpeg", "#!/bin/sh\necho otro\n");
  ASSERT_TRUE(verificar_ffmpeg(m.destino, m.descripcion()));
  r = m.asegurar();
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(m.servidor.peticiones_de(kRuta), 2u);
  EXPECT_EQ(digesto(*r), m.paquete.sha256_programa);
}

// "descargando" comes at most every 200 ms, never before the first piece, and tells the announced length,
// else the described size.
TEST(HerramientaVideo, ElProgresoDeLaDescarga) {
  for (bool con_largo : {true, false}) {
    Mundo m;
    const auto tamano = fs::file_size(m.paquete.zip);
    m.servidor.guion(kRuta, {pausado(tamano, !con_largo)});
    const auto desde = std::chrono::steady_clock::now();
    auto r = m.asegurar();
    ASSERT_TRUE(r) << r.error().texto;
    const auto descargando = m.de_fase("descargando");
    ASSERT_GE(descargando.size(), 2u) << con_largo;
    std::uint64_t antes = 0;
    for (const auto& e : descargando) {
      EXPECT_EQ(e["total"], con_largo ? tamano : 70455559u) << con_largo;
      EXPECT_GT(e["hecho"].get<std::uint64_t>(), antes) << con_largo;
      EXPECT_LE(e["hecho"].get<std::uint64_t>(), tamano) << con_largo;
      antes = e["hecho"].get<std::uint64_t>();
      EXPECT_EQ(e, carga_descargando(antes, e["total"].get<std::uint64_t>())) << "its keys only";
    }
    ASSERT_EQ(m.de_fase("instalando").size(), 1u);
    ASSERT_EQ(m.eventos.back().carga, carga_instalando());
    // Each comes over 200 ms after the one before it (the first after the answer) by the code's own clock, whose
    // readings all lie between the request and the moment "instalando" reached the test.
    EXPECT_LT(200ms * static_cast<long>(descargando.size()), m.eventos.back().cuando - desde) << con_largo;
  }
}

TEST(HerramientaVideo, UnaDescargaQueFalla) {
  struct Caso {
    const char* nombre;
    std::vector<prueba::Guion> guion;
    std::function<void(DescripcionHerramienta&)> describir;
    Clase clase;
    std::string texto; // the whole text, or its start when it ends in ": "
    bool queda_parcial;
  };
  auto igual = [](DescripcionHerramienta&) {};
  const Caso casos[] = {
      {"not there",
       {con_estado(404)},
       igual,
       Clase::Http,
       "No se pudo bajar la herramienta de video (404 Not Found)",
       false},
      {"a status without a phrase",
       {con_estado(599)},
       igual,
       Clase::Http,
       "No se pudo bajar la herramienta de video (599 <unknown status code>)",
       false},
      {"another archive",
       {},
       [](DescripcionHerramienta& d) { d.sha256 = std::string(64, '0'); },
       Clase::Integridad,
       "La herramienta de video bajada no es la esperada (SHA-256 distinto): no se usó.",
       false},
      {"a body cut short", {cortado(1000, false)}, igual, Clase::General, "Se cortó la descarga: ", true},
      {"more bytes than the archive has (a host that never ends)",
       {},
       [](DescripcionHerramienta& d) { d.bytes = 1000; },
       Clase::Integridad,
       "La herramienta de video bajada no es la esperada (SHA-256 distinto): no se usó.",
       false},
      {"nobody listening",
       {},
       [](DescripcionHerramienta& d) { d.url = "http://127.0.0.1:1" + kRuta; },
       Clase::General,
       "No se pudo bajar la herramienta de video: ",
       false},
      {"its program is not the described one",
       {},
       [](DescripcionHerramienta& d) { d.sha256_programa = std::string(64, '1'); },
       Clase::Integridad,
       "La herramienta de video bajada no es la esperada (SHA-256 distinto): no se usó.",
       false},
  };
  for (const auto& k : casos) {
    Mundo m;
    // What an earlier install left stays as it was when the download fails.
    fs::create_directories(m.destino);
    std::ofstream(m.destino / "antes.txt") << "antes";
    m.servidor.guion(kRuta, k.guion);
    auto d = m.descripcion();
    k.describir(d);
    auto r = m.asegurar(d);
    ASSERT_FALSE(r) << k.nombre;
    EXPECT_EQ(r.error().clase, k.clase) << k.nombre;
    if (k.texto.ends_with(": ")) {
      EXPECT_TRUE(r.error().texto.starts_with(k.texto)) << k.nombre << ": " << r.error().texto;
    } else {
      EXPECT_EQ(r.error().texto, k.texto) << k.nombre;
    }
    if (k.clase == Clase::Http) {
      EXPECT_EQ(r.error().codigo, k.guion[0].estado) << k.nombre;
    }
    EXPECT_EQ(fs::exists(m.parcial), k.queda_parcial) << k.nombre;
    EXPECT_FALSE(verificar_ffmpeg(m.destino, d)) << k.nombre;
    const bool desempacado = std::string(k.nombre) == "its program is not the described one";
    if (!desempacado) {
      EXPECT_EQ(m.en_destino(), std::vector<std::string>{"antes.txt"}) << k.nombre;
    }
    EXPECT_EQ(m.de_fase("instalando").size(), desempacado ? 1u : 0u) << k.nombre;
  }
  // A build that describes no tool downloads nothing.
  Mundo m;
  auto r = m.asegurar({m.servidor.url(kRuta), "", "", 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No se pudo instalar la herramienta de video");
  EXPECT_EQ(m.servidor.peticiones_de(kRuta), 0u);
}

// A peer that goes quiet ends the download within the limit, and the next one starts afresh.
TEST(HerramientaVideo, UnaDescargaDetenidaTermina) {
  Mundo m;
  const LimitesDescarga limites{300ms, 300ms};
  m.servidor.guion(kRuta, {cortado(1000, true)});
  auto r = m.asegurar(m.descripcion(), limites);
  m.servidor.liberar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "Se cortó la descarga: no llegaron datos en 1 s");
  // Left for the next download to overwrite, beside the tool folder (never in the shared temporary folder).
  EXPECT_TRUE(fs::exists(m.parcial)) << "the archive grows as ffmpeg-8.1.zip.parcial beside the folder";
  r = m.asegurar(m.descripcion(), limites);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_FALSE(fs::exists(m.parcial));

  // A server that takes the connection and never answers.
  int escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dir;
  ASSERT_EQ(::bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(::listen(escucha, 4), 0);
  ASSERT_EQ(::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo), 0);
  auto d = m.descripcion();
  d.url = "http://127.0.0.1:" + std::to_string(ntohs(dir.sin_port)) + kRuta;
  fs::remove_all(m.destino);
  r = m.asegurar(d, limites);
  ::close(escucha);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "No se pudo bajar la herramienta de video: no hubo respuesta en 1 s");
}

// A cancel ends the download or the unpack at once, and leaves neither the archive nor a half tool folder.
TEST(HerramientaVideo, CancelarDuranteLaDescargaYElDesempaque) {
  struct Caso {
    const char* nombre;
    std::vector<prueba::Guion> guion;
    std::string fase; // the event on which the cancel comes
  };
  const Caso casos[] = {
      {"while it downloads", {pausado(100'000)}, "descargando"},
      {"while it unpacks", {}, "instalando"},
      {"while the peer is quiet", {cortado(1000, true)}, ""},
  };
  for (const auto& k : casos) {
    Mundo m;
    m.servidor.guion(kRuta, k.guion);
    m.al_emitir = [&](const Json& carga) {
      if (carga.value("fase", "") == k.fase) m.cancelar = true;
    };
    std::thread cancelar_aparte;
    if (k.fase.empty())
      cancelar_aparte = std::thread([&] {
        if (m.servidor.esperar_detenidas(1)) m.cancelar = true;
      });
    auto r = m.asegurar();
    if (cancelar_aparte.joinable()) cancelar_aparte.join();
    m.servidor.liberar();
    ASSERT_FALSE(r) << k.nombre;
    EXPECT_EQ(r.error().clase, Clase::Cancelado) << k.nombre;
    EXPECT_EQ(r.error().texto, "cancelado") << k.nombre;
    EXPECT_FALSE(fs::exists(m.parcial)) << k.nombre;
    EXPECT_FALSE(fs::exists(m.destino)) << k.nombre;
    // The next one, with no cancel pending, installs.
    m.cancelar = false;
    m.al_emitir = [](const Json&) {};
    ASSERT_TRUE(m.asegurar()) << k.nombre;
  }
}

// The page asks whether the export can run and whether a download comes first; `listo` turns true only
// once an install has finished.
TEST(HerramientaVideo, ElEstadoQueVeLaPagina) {
  Mundo m;
  const std::string local = (m.carpeta / "local").string();
  ::setenv("LOCALAPPDATA", local.c_str(), 1);
  TablaComandos tabla;
  registrar_herramienta_video(tabla);
  prueba::AnfitrionPrueba anfitrion;
  auto con = [&](HerramientaConfigurada h) {
    auto c = prueba::configuracion_prueba();
    const auto url = m.servidor.url(kRuta);
    c.servicios.medios = url.substr(0, url.size() - kRuta.size()) + "/";
    c.herramienta_video = std::move(h);
    return Aplicacion(c, Rutas{}, anfitrion);
  };
  auto estado = [&](Aplicacion& app) {
    return volcar(prueba::json_de(prueba::llamar_comando(tabla, app, "vertical_estado")));
  };

  // Without an archive described, the system's ffmpeg serves, with nothing to download.
  ASSERT_TRUE(ffmpeg_del_sistema()) << "the system's ffmpeg is installed";
  Aplicacion sin_herramienta = con({});
  EXPECT_EQ(estado(sin_herramienta), R"({"bytesDescarga":0,"listo":true,"windows":true})");

  // The archive's true size: a download past it is another archive.
  const auto bytes = fs::file_size(m.paquete.zip);
  const auto no_listo = R"({"bytesDescarga":)" + std::to_string(bytes) + R"(,"listo":false,"windows":true})";
  Aplicacion app = con({m.paquete.sha256, m.paquete.sha256_programa, bytes});
  const auto d = descripcion_herramienta(app.configuracion());
  EXPECT_EQ(d.url, m.servidor.url(kRuta)) << "the media host's address, then the archive's path";
  EXPECT_EQ(carpeta_ffmpeg(app.rutas()), fs::path(local) / "Velquora Games/Herramientas/ffmpeg-8.1.3");
  m.destino = carpeta_ffmpeg(app.rutas());
  m.parcial = m.destino.parent_path() / "ffmpeg-8.1.zip.parcial";
  EXPECT_EQ(estado(app), no_listo);

  // An unpack cut short leaves it not ready.
  m.al_emitir = [&](const Json& carga) {
    if (carga.value("fase", "") == "instalando") m.cancelar = true;
  };
  ASSERT_FALSE(m.asegurar(d));
  EXPECT_EQ(estado(app), no_listo);
  m.cancelar = false;
  m.al_emitir = [](const Json&) {};
  ASSERT_TRUE(m.asegurar(d));
  EXPECT_EQ(estado(app), R"({"bytesDescarga":)" + std::to_string(bytes) + R"(,"listo":true,"windows":true})");
  // The same folder means nothing to a build that describes no tool.
  EXPECT_EQ(estado(sin_herramienta), R"({"bytesDescarga":0,"listo":true,"windows":true})");
  ::unsetenv("LOCALAPPDATA");
}

// The system's ffmpeg is used only where only root can have put it: a program the user (or anyone but root)
// could write or replace is refused, when it is found and again before each run.
TEST(HerramientaVideo, ElFfmpegDelSistemaSoloSiLoPusoRoot) {
  // A folder that only root changes when the tests run as root, wherever the checkout lies: in the system's sticky
  // temporary folder, whose entries of root's nobody else may rename. And one anyone writes.
  struct stat tmp {};
  ASSERT_EQ(::lstat("/tmp", &tmp), 0);
  ASSERT_TRUE(S_ISDIR(tmp.st_mode) && tmp.st_uid == 0 && (tmp.st_mode & S_ISVTX)) << "/tmp is root's and sticky";
  prueba::CarpetaTemporal carpeta_segura("/tmp");
  const fs::path& segura = carpeta_segura.ruta();
  ::chmod(segura.c_str(), 0755);
  prueba::CarpetaTemporal publica;
  ::chmod(publica.ruta().c_str(), 0777);
  auto copia = [](const fs::path& ruta, mode_t modo) {
    fs::copy_file(kFfmpegSistema, ruta, fs::copy_options::overwrite_existing);
    ::chmod(ruta.c_str(), modo);
    return ruta;
  };
  // A folder with its mode, given to another user when `ajena`.
  auto carpeta = [](const fs::path& ruta, mode_t modo, bool ajena) {
    fs::create_directory(ruta);
    ::chmod(ruta.c_str(), modo);
    if (ajena) {
      EXPECT_EQ(::chown(ruta.c_str(), 65534, 65534), 0);
    }
    return ruta;
  };
  const std::string inseguro = "El ffmpeg del sistema se puede modificar sin ser administrador: no se usó.";
  const bool root = ::geteuid() == 0;
  struct Caso {
    const char* nombre;
    fs::path programa;
    std::optional<std::string> error; // none: found
  };
  std::vector<Caso> casos = {
      {"the package manager's", fs::path(kFfmpegSistema), std::nullopt},
      {"missing", segura / "no-esta", "No está instalado ffmpeg: instalá el paquete ffmpeg del sistema para exportar."},
      {"in a folder anyone can write", copia(publica / "ffmpeg", 0755), inseguro},
      {"writable by its group", copia(segura / "grupo", 0775), inseguro},
      {"writable by anyone", copia(segura / "todos", 0757), inseguro},
  };
  fs::create_symlink(publica / "ffmpeg", segura / "enlace");
  casos.push_back({"a link to one in a folder anyone can write", segura / "enlace", inseguro});
  auto ajeno = copia(segura / "ajeno", 0755);
  if (root) {
    ASSERT_EQ(::chown(ajeno.c_str(), 65534, 65534), 0);
  }
  casos.push_back({"owned by another user", ajeno, inseguro});
  if (root) {
    // Root's own copy in root's own folders is as good as the package manager's. A sticky folder of root's keeps
    // root's entries from anyone else, however open it is; not another user's entries, nor another user's folder.
    casos.push_back({"root's copy in root's folders", copia(segura / "propio", 0755), std::nullopt});
    const auto pegajosa = carpeta(segura / "pegajosa", 01777, false);
    casos.push_back(
        {"root's copy in root's sticky folder anyone can write", copia(pegajosa / "propio", 0755), std::nullopt});
    auto de_otro = copia(pegajosa / "de-otro", 0755);
    ASSERT_EQ(::chown(de_otro.c_str(), 65534, 65534), 0);
    casos.push_back({"another user's copy in root's sticky folder", de_otro, inseguro});
    casos.push_back({"in another user's folder in root's sticky folder",
                     copia(carpeta(pegajosa / "suya", 0755, true) / "ffmpeg", 0755), inseguro});
    casos.push_back(
        {"in another user's sticky folder", copia(carpeta(segura / "ajena", 01777, true) / "ffmpeg", 0755), inseguro});
  }

  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto r = ffmpeg_del_sistema(c.programa);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().texto;
      EXPECT_EQ(*r, fs::canonical(c.programa));
      auto corrida = correr(*herramienta_del_sistema(*r, corridas_herramienta()), {.argumentos = {"-version"}});
      EXPECT_EQ(corrida.fin, 0) << corrida.errores;
      EXPECT_TRUE(corrida.salida.starts_with("ffmpeg version")) << corrida.salida;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().texto, *c.error);
    }
  }

  // Found, then made writable: refused before it runs, and nothing runs.
  if (root) {
    auto programa = copia(segura / "luego", 0755);
    escribir_programa(programa, "#!/bin/sh\ntouch '" + (segura / "luego.corrio").string() + "'\n");
    ASSERT_TRUE(ffmpeg_del_sistema(programa));
    auto h = herramienta_del_sistema(programa, corridas_herramienta());
    EXPECT_EQ(correr(*h, {}).fin, 0);
    ASSERT_TRUE(fs::exists(segura / "luego.corrio"));
    fs::remove(segura / "luego.corrio");
    ::chmod(programa.c_str(), 0775);
    auto p = h->iniciar({});
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().texto, inseguro);
    ::chmod(programa.c_str(), 0755);
    ::chmod(segura.c_str(), 0777);
    p = h->iniciar({});
    ASSERT_FALSE(p) << "a folder above it anyone can write";
    EXPECT_EQ(p.error().texto, inseguro);
    EXPECT_FALSE(fs::exists(segura / "luego.corrio"));
    ::chmod(segura.c_str(), 01777);
    EXPECT_EQ(correr(*h, {}).fin, 0) << "made sticky, the folder keeps root's program from anyone else";
    EXPECT_TRUE(fs::exists(segura / "luego.corrio"));
  }
}

} // namespace
} // namespace vq
