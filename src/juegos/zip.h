#pragma once
// Unpacking a ZIP archive into a folder, with progress. Every entry is checked before anything is
// written, and no entry can end up outside the target folder.
#include "core/aplicacion.h"
#include "core/comandos.h"
#include "core/resultado.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace vq {

using Reloj = std::function<std::chrono::steady_clock::time_point()>;

// Unpacks `src` into `dest`, sending `extract-progress` under `id`. Stored and deflated entries only,
// each checked by its CRC-32 and held to the size the archive declares for it.
Hecho unzip_with_progress(const std::filesystem::path& src, const std::filesystem::path& dest, const std::string& id,
                          const Aplicacion& app, const Reloj& ahora = std::chrono::steady_clock::now);

void registrar_zip(TablaComandos& tabla);

} // namespace vq
