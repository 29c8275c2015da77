#pragma once
// Reads and writes that finish what they ask for: a signal (EINTR) or a short count only makes them go
// on. For blocking descriptors; a socket read with a time limit polls on its own.
#include "core/resultado.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vq {

// Writes every byte with write(2).
Hecho escribir_todo(int fd, std::string_view datos);

// The same on a socket with send(2), so a peer that has gone is an error and not a SIGPIPE.
Hecho enviar_todo(int fd, std::string_view datos);

// Reads until `bloque` is full or the input ends; the count read is below the block's size only at the end.
Resultado<std::size_t> leer_hasta(int fd, std::span<char> bloque);

// The same from `desde` on with pread(2), leaving the file's position alone.
Resultado<std::size_t> leer_hasta_en(int fd, std::span<char> bloque, std::uint64_t desde);

// Reads until the input ends.
Resultado<std::string> leer_todo(int fd);

} // namespace vq
