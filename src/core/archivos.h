#pragma once
#include "core/resultado.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vq {

// Writes the whole content to a fresh temporary sibling, syncs it, and renames it over the target,
// so a reader sees the old file or the new one, never a mix. Two writers never share a temporary. The
// launcher's records are the user's alone unless the caller asks otherwise.
Hecho escribir_atomico(const std::filesystem::path& destino, std::string_view contenido, mode_t modo = 0600);
// The most the temporary's name adds to the target's: ".tmp-", a process id, "-" and a counter.
inline constexpr std::size_t kLargoTemporalAtomico = 5 + 10 + 1 + 20;

enum class Sincronizar : bool { no, si };

// Renames a finished file over `destino` in one step; a folder in the way is an error (EISDIR).
// With Sincronizar::si the destination's folder is synced afterwards, so the new name survives a crash.
// A failure is of kind Sistema with the system's error number (EXDEV: another file system).
Hecho reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino,
                 Sincronizar sincronizar = Sincronizar::si);

// Gives the file its new name, never over anything that already has it (EEXIST); the same kind of
// failures as `reemplazar` otherwise (EXDEV: another file system). Where the file system has no such
// rename (NFS, FUSE) the file gets the new name as a link and loses the old one: for a moment it has both.
// There a failure to let the old name go takes the new one back, unless the old one is known gone (the
// file's last name is then the new one) or cannot be looked at after an unlink that may have done its work:
// that failure is reported with the new name left.
Hecho renombrar_sin_reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino,
                               Sincronizar sincronizar = Sincronizar::si);

// Creates a new file with the content. A name already taken, by a link too, stays as it was (EEXIST):
// nothing is written over or through it. A write cut short removes the file it made.
Hecho escribir_nuevo(const std::filesystem::path& destino, std::string_view contenido);

// The same, with another file's content, synced before it returns; the source stays.
Hecho copiar_nuevo(const std::filesystem::path& origen, const std::filesystem::path& destino);

Resultado<std::string> leer_archivo(const std::filesystem::path& ruta);

// A regular file itself: a link, even to one, is not.
bool es_regular_sin_enlace(const std::filesystem::path& ruta);

// Creates the folder (and parents) and makes sure the last one has exactly `modo`.
Hecho crear_carpeta_privada(const std::filesystem::path& carpeta, mode_t modo = 0700);

} // namespace vq
