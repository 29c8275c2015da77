#pragma once
// A loopback HTTP/1.1 file server for download tests: ranges, scripted failures (status codes, cut and
// stalled bodies, wrong ranges, redirects), pacing, and a log of what was asked.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq::prueba {

// How one answer behaves; an empty script serves the file normally.
struct Guion {
  int estado = 0;                     // non-zero: answer this status with an empty body
  bool ignorar_rango = false;         // answer 200 with the whole file even when a range was asked
  std::optional<std::string> rango;   // Content-Range to send in place of the true one
  std::optional<std::uint64_t> largo; // Content-Length to announce in place of the true one
  std::uint64_t cortar_tras = std::numeric_limits<std::uint64_t>::max(); // close after this many body bytes
  bool detener = false;                // instead of closing at `cortar_tras`, stall until liberar()
  bool sin_largo = false;              // no Content-Length: the close ends the body
  bool fragmentado = false;            // chunked transfer coding; a cut leaves the last chunk unfinished
  std::string redirigir;               // answer 302 to this address
  std::uint64_t bytes_por_segundo = 0; // pace the body
};

struct PeticionVista {
  std::string ruta;
  std::optional<std::string> rango; // the Range header, as sent
};

class ServidorHttp {
public:
  ServidorHttp();
  ~ServidorHttp();

  std::string url(const std::string& ruta) const;
  void poner(const std::string& ruta, std::string contenido);
  void poner_archivo(const std::string& ruta, const std::filesystem::path& archivo);
  // The next requests of `ruta` take these scripts in order; later ones are served normally.
  void guion(const std::string& ruta, std::vector<Guion> siguientes);
  // Every request of `ruta` takes this script.
  void guion_fijo(const std::string& ruta, Guion g);
  void liberar(); // lets every stalled answer go on (it then closes the connection)
  std::vector<PeticionVista> peticiones();
  std::size_t peticiones_de(const std::string& ruta);
  int maximo_simultaneas() const { return maximo_; }
  // Blocks until `n` answers are stalled (bounded).
  bool esperar_detenidas(int n);

private:
  struct Recurso {
    std::shared_ptr<const std::string> datos;
    std::filesystem::path archivo;
    std::uint64_t largo = 0;
  };
  void aceptar();
  void atender(int fd);
  bool responder(int fd, const std::string& ruta, const std::optional<std::string>& rango);
  bool enviar_cuerpo(int fd, const Recurso& r, std::uint64_t desde, std::uint64_t hasta, const Guion& g);

  int escucha_ = -1;
  int puerto_ = 0;
  std::atomic<bool> parando_{false};
  std::thread aceptador_;
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::map<std::string, Recurso> recursos_;
  std::map<std::string, std::deque<Guion>> guiones_;
  std::map<std::string, Guion> fijos_;
  std::vector<PeticionVista> vistas_;
  std::vector<std::thread> conexiones_;
  std::vector<int> sockets_;
  int generacion_ = 0; // liberar() moves it on
  int detenidas_ = 0;
  std::atomic<int> activas_{0};
  std::atomic<int> maximo_{0};
};

} // namespace vq::prueba
