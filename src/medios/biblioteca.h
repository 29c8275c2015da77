#pragma once
// The page's commands over the captures on disk: list, path, open or reveal, delete, thumbnail, clip
// bytes, the uploaded mark and the captures folder.
#include "core/comandos.h"
#include "medios/registro.h"
#include "platform/escritorio.h"

#include <vector>

namespace vq {

// Every readable record under the root whose media file is there, newest first.
std::vector<Item> listar_capturas(const Aplicacion& app);

void registrar_biblioteca(TablaComandos& tabla,
                          plataforma::Escritorio& escritorio = plataforma::escritorio_del_sistema());

} // namespace vq
