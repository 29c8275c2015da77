// The bell in the top bar and its panel: the notification centre's list, cut into days.
import {
  AtSign,
  Bell,
  Check,
  CheckCheck,
  Download,
  FileCheck,
  Gamepad2,
  Heart,
  MessageSquare,
  Newspaper,
  Sparkles,
  Trash2,
  Trophy,
  UserPlus,
  Users,
  X,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { horaDelIdioma } from "../../textos/formato";
import { usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import { alFrente } from "../../ui/flotantes";
import { textosComunidad } from "../comun/textosComunidad";
import { insignia } from "../comun/insignia";
import { centroNotificaciones, chatAmigos, usarNotificaciones } from "../servicios";
import type { EntradaNotificacion, Lugar } from "./centroNotificaciones";
import { lugarDe, porDia, textoEntrada } from "./vistaNotificaciones";
import "../comun/comunidad.css";
import "./notificaciones.css";

const ICONOS: Record<string, LucideIcon> = {
  launcher: Download,
  juego_actualizacion: Gamepad2,
  mensaje: MessageSquare,
  mensaje_grupo: MessageSquare,
  foro_respuesta: MessageSquare,
  medio_comentario: MessageSquare,
  noticia_comentario: MessageSquare,
  grupo: Users,
  solicitud: UserPlus,
  medio_megusta: Heart,
  mencion: AtSign,
  avatar: Sparkles,
  logro: Trophy,
  noticia: Newspaper,
  noticia_revision: Newspaper,
  noticia_nueva: Newspaper,
  envio: FileCheck,
  envio_nuevo: FileCheck,
};

function IconoEntrada({ tipo }: { tipo: string }) {
  const Icono = Object.prototype.hasOwnProperty.call(ICONOS, tipo) ? ICONOS[tipo] : Bell;
  return <Icono size={16} aria-hidden />;
}

export interface PropsCampana {
  /** The maker's web site, where the external places start. */
  sitio: string;
  /** The launcher entry's inline action; absent where the update cannot start from here. */
  instalarLauncher?(): void;
}

function Entrada({
  e,
  sitio,
  ingles,
  cerrarPanel,
  instalarLauncher,
}: {
  e: EntradaNotificacion;
  sitio: string;
  ingles: boolean;
  cerrarPanel(): void;
  instalarLauncher?(): void;
}) {
  const t = usarTabla(textosComunidad);
  const [error, setError] = useState<string | null>(null);
  const abrir = () => {
    if (!e.leida) centroNotificaciones.marcarLeidas([e.id]);
    cerrarPanel();
    const lugar: Lugar | null = lugarDe(e, sitio);
    if (lugar) centroNotificaciones.ir(lugar);
  };
  const solicitudId = typeof e.datos.solicitudId === "string" ? e.datos.solicitudId : null;
  const responder = (aceptar: boolean) => {
    if (!solicitudId) return;
    setError(null);
    chatAmigos.responder(solicitudId, aceptar).then(
      () => centroNotificaciones.marcarLeidas([e.id]),
      (err: unknown) => setError(err instanceof Error ? err.message : String(err)),
    );
  };
  return (
    <li
      className={`entrada-notificacion${e.leida ? "" : " nueva"}`}
      tabIndex={0}
      data-prueba={`notificacion-${e.id}`}
      onClick={abrir}
      onKeyDown={(k: KeyboardEvent) => {
        if (k.key === "Enter" && k.target === k.currentTarget) abrir();
      }}
    >
      <span className="icono-notificacion">
        <IconoEntrada tipo={e.tipo} />
      </span>
      <span className="cuerpo-notificacion">
        <span className="texto-notificacion" data-prueba="texto-notificacion">
          {textoEntrada(e, t, ingles)}
        </span>
        <span className="hora-notificacion tenue">{horaDelIdioma(e.fecha, ingles)}</span>
        {((e.tipo === "solicitud" && !e.leida && solicitudId) || (e.tipo === "launcher" && instalarLauncher)) && (
          <span className="acciones-notificacion" onClick={(ev) => ev.stopPropagation()}>
            {e.tipo === "solicitud" ? (
              <>
                <button
                  type="button"
                  className="enlace"
                  data-prueba="notificacion-aceptar"
                  onClick={() => responder(true)}
                >
                  {t.accept}
                </button>
                <button
                  type="button"
                  className="enlace"
                  data-prueba="notificacion-rechazar"
                  onClick={() => responder(false)}
                >
                  {t.decline}
                </button>
              </>
            ) : (
              <button type="button" className="enlace" data-prueba="notificacion-instalar" onClick={instalarLauncher}>
                {t.installRestart}
              </button>
            )}
          </span>
        )}
        {error && <span className="error-notificacion">{error}</span>}
      </span>
      <button
        type="button"
        className="borrar-notificacion"
        aria-label={t.delete}
        title={t.delete}
        data-prueba="borrar-notificacion"
        onClick={(ev) => {
          ev.stopPropagation();
          centroNotificaciones.borrar(e.id);
        }}
      >
        {e.local ? <X size={14} aria-hidden /> : <Trash2 size={14} aria-hidden />}
      </button>
    </li>
  );
}

export function Campana({ sitio, instalarLauncher }: PropsCampana) {
  const t = usarTabla(textosComunidad);
  const ingles = usarAjustes().language === "en";
  const lista = usarNotificaciones();
  // When the panel opened: its day lines are read against that moment.
  const [abiertaEn, setAbiertaEn] = useState<number | null>(null);
  const abierta = abiertaEn !== null;
  const setAbierta = (v: boolean) => setAbiertaEn(v ? Date.now() : null);
  const caja = useRef<HTMLDivElement>(null);
  const noLeidas = lista.filter((e) => !e.leida).length;

  useEffect(() => {
    if (!abierta) return;
    const fuera = (ev: MouseEvent) => {
      if (!caja.current?.contains(ev.target as Node)) setAbierta(false);
    };
    document.addEventListener("mousedown", fuera, true);
    const quitarCapa = apilarCapa(() => setAbierta(false));
    // Opened, it comes to the front of the floating windows: one it covers gives way.
    const alFondo = alFrente({
      caja: () => caja.current?.querySelector(".panel-campana")?.getBoundingClientRect() ?? null,
      plegar: () => setAbierta(false),
    });
    return () => {
      alFondo();
      document.removeEventListener("mousedown", fuera, true);
      quitarCapa();
    };
  }, [abierta]);

  return (
    <div ref={caja} className="campana">
      <button
        type="button"
        className="redondo glass"
        title={t.bell}
        aria-expanded={abierta}
        data-prueba="campana"
        onClick={() => setAbierta(!abierta)}
      >
        <Bell size={18} aria-hidden />
        {noLeidas > 0 && (
          <span className="insignia insignia-campana" data-prueba="campana-insignia">
            {insignia(noLeidas)}
          </span>
        )}
      </button>
      {abierta && (
        <div className="panel-campana glass" role="dialog" aria-label={t.bell} data-prueba="panel-campana">
          <div className="cabeza-campana">
            <h2>{t.bell}</h2>
            <button
              type="button"
              className="enlace"
              disabled={noLeidas === 0}
              data-prueba="marcar-todas"
              onClick={() => centroNotificaciones.marcarLeidas()}
            >
              <CheckCheck size={14} aria-hidden /> {t.markAll}
            </button>
          </div>
          {lista.length === 0 ? (
            <p className="tenue vacio-campana" data-prueba="campana-vacia">
              <Check size={14} aria-hidden /> {t.emptyBell}
            </p>
          ) : (
            <div className="lista-campana">
              {porDia(lista, abiertaEn, t, ingles).map((dia) => (
                <section key={dia.dia}>
                  <h3 className="dia-campana" data-prueba="dia-campana">
                    {dia.dia}
                  </h3>
                  <ul>
                    {dia.entradas.map((e) => (
                      <Entrada
                        key={e.id}
                        e={e}
                        sitio={sitio}
                        ingles={ingles}
                        cerrarPanel={() => setAbierta(false)}
                        instalarLauncher={instalarLauncher}
                      />
                    ))}
                  </ul>
                </section>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
