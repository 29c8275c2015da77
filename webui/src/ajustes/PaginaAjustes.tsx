// The settings page: one column of cards. Cards of other areas (in-game overlay, captures, friends and
// chat, linked phones, social links) are handed in by the frame and stand in their place.
import type { ReactNode } from "react";
import "./ajustes.css";
import { usarSesion, usarSinConexion } from "../cuenta/api";
import { esWindowsPorAgente } from "../cuenta/plataforma";
import { usarTabla } from "../textos/idioma";
import { actualizacionLauncher, controlParental, inicioSistema, seguridadCuenta } from "./servicios";
import { TarjetaSeguridad } from "./TarjetaSeguridad";
import { TarjetaAcerca } from "./TarjetaAcerca";
import { TarjetaParental } from "./TarjetaParental";
import { TarjetaCuenta, TarjetaPerfil } from "./TarjetasCuenta";
import {
  type CelularVinculado,
  TarjetaCarpeta,
  TarjetaCelular,
  TarjetaGeneral,
  TarjetaIdioma,
  TarjetaLimite,
  TarjetaNotificaciones,
} from "./TarjetasPreferencias";
import { textosAjustes } from "./textosAjustes";

export interface PiezasDeOtrasAreas {
  /** Hands the shell's preferences over again after a change (the tray integration's sync). */
  sincronizar: () => void;
  insigniaEdad?: (edad: number) => ReactNode;
  enJuego?: ReactNode;
  capturas?: ReactNode;
  /** Draws a QR image of a text. */
  qr?: (texto: string) => ReactNode;
  amigosChat?: ReactNode;
  /** The phones trusted to install games, and how one is removed. */
  celulares: { vinculados: readonly CelularVinculado[]; quitar: (id: string) => void };
  abrirAvatar?: () => void;
  redes?: ReactNode;
}

export function PaginaAjustes(p: PiezasDeOtrasAreas) {
  const t = usarTabla(textosAjustes);
  const sesion = usarSesion();
  const usuario = sesion?.user;
  const sinConexion = usarSinConexion();
  return (
    <section className="pagina-ajustes" data-prueba="pagina-ajustes">
      <h1 className="titulo-seccion">{t.titulo}</h1>
      <div className="ajustes-columna">
        <TarjetaCarpeta />
        <TarjetaLimite />
        <TarjetaIdioma />
        <TarjetaParental control={controlParental} insignia={p.insigniaEdad} />
        <TarjetaGeneral inicio={inicioSistema} sincronizar={p.sincronizar} windows={esWindowsPorAgente} />
        <TarjetaCelular vinculados={p.celulares.vinculados} quitar={p.celulares.quitar} />
        {p.enJuego}
        {usuario && <TarjetaPerfil usuario={usuario} abrirAvatar={p.abrirAvatar} />}
        {usuario && <TarjetaCuenta usuario={usuario} />}
        {usuario && <TarjetaSeguridad api={seguridadCuenta} sinConexion={sinConexion} qr={p.qr} />}
        {p.amigosChat}
        <TarjetaNotificaciones />
        {p.capturas}
        <TarjetaAcerca buscar={() => actualizacionLauncher.buscar(true)} redes={p.redes} windows={esWindowsPorAgente} />
      </div>
    </section>
  );
}
