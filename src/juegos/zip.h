#pragma once
// Unpacking a ZIP archive into a folder, with progress. Every entry is checked before anything is
// written, and no entry can end up outside the target folder.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "core/resultado.h"

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vq {

using RelojZip = std::function<std::chrono::steady_clock::time_point()>;

// Bytes free for an unprivileged writer on the file system of the open folder; none when unknown.
using EspacioLibre = std::function<std::optional<std::uint64_t>(int carpeta)>;
std::optional<std::uint64_t> espacio_libre(int carpeta);

// Unpacks `src` into `dest`, sending `extract-progress` under `id`. Stored and deflated entries only,
// each checked by its CRC-32 and held to the size the archive declares for it. Refused before anything
// is written: an archive whose entries share data or declare more than its size can hold. It stops
// when what is still to come no longer fits the free space (by default the folder's; the lambda keeps to the
// descriptor's overload wherever another `espacio_libre` is in sight).
Hecho unzip_with_progress(
    const std::filesystem::path& src, const std::filesystem::path& dest, const std::string& id, const Aplicacion& app,
    const RelojZip& ahora = std::chrono::steady_clock::now,
    const EspacioLibre& libre = [](int carpeta) { return espacio_libre(carpeta); });

void registrar_zip(TablaComandos& tabla);

} // namespace vq
