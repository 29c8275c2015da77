// A player's profile and the profile picture dialog, bound to the window's stores and navigation.
import { useState } from "react";
import { clienteApi } from "../cuenta/api";
import type { Usuario } from "../cuenta/sesion";
import { DialogoAvatares } from "../comunidad/avatares/DialogoAvatares";
import { crearVistaPerfil } from "../comunidad/perfil/perfil";
import { DialogoPerfil } from "../comunidad/perfil/DialogoPerfil";
import { chatAmigos, conversaciones, galeriaAvatares } from "../comunidad/servicios";
import { navegacion } from "../nucleo/navegacion";

/** The profile of the place's `perfil`; closing it leaves the place. */
export function PerfilDeLugar({ id }: { id: string }) {
  const [vista] = useState(() => crearVistaPerfil({ clienteApi }));
  return (
    <DialogoPerfil
      id={id}
      vista={vista}
      store={chatAmigos}
      abrirChat={conversaciones.abrirChat}
      abrirJam={navegacion.abrirJam}
      cerrar={navegacion.cerrarPerfil}
    />
  );
}

export function AvataresDeSesion({ usuario }: { usuario: Usuario }) {
  return <DialogoAvatares tienda={galeriaAvatares} usuario={usuario} cerrar={galeriaAvatares.cerrar} />;
}
