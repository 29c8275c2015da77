// What a direct and a group conversation draw alike: day lines, link buttons behind the leave warning,
// attachments in bubbles with their viewer, and the typing mark's clock.
import { Download, File as IconoArchivo, Film, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { fecha, hostDeEnlace, trocearEnlaces } from "../../textos/formato";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Dialogo } from "../../ui/Dialogo";
import { apilarCapa } from "../../ui/capas";
import { nombreVisible, textoTamano } from "./adjuntos";
import { usarServiciosChat } from "./contextoChat";
import { textosAdjuntos } from "./textosAdjuntos";
import type { Adjunto } from "./tiposChat";
import "./chat.css";

// Each sending time's calendar day where the user is, read once: a long history is compared at every draw.
const dias = new Map<string, number>();
export function diaDe(iso: string): number {
  let dia = dias.get(iso);
  if (dia === undefined) {
    const d = new Date(iso);
    dia = d.getFullYear() * 10_000 + d.getMonth() * 100 + d.getDate();
    if (dias.size > 20_000) dias.clear();
    dias.set(iso, dia);
  }
  return dia;
}

/** Two times fall on different calendar days where the user is. */
export function otroDia(a: string | undefined, b: string): boolean {
  return !a || diaDe(a) !== diaDe(b);
}

export function LineaDia({ enviado, ingles }: { enviado: string; ingles: boolean }) {
  const texto = fecha(enviado, ingles, { weekday: "long", day: "numeric", month: "long" });
  return (
    <div className="cv-dia" data-prueba="linea-dia">
      {texto.charAt(0).toUpperCase() + texto.slice(1)}
    </div>
  );
}

/** The leave-Velquora warning before an address from a message is opened. */
export function DialogoSalir({ url, cerrar, abrir }: { url: string; cerrar: () => void; abrir(url: string): void }) {
  const t = usarTabla(textosAdjuntos);
  return (
    <Dialogo
      titulo={t.leaveTitle}
      cerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-secundario" onClick={cerrar} data-prueba="salir-cancelar">
            {t.cancel}
          </button>
          <button
            type="button"
            className="btn-instalar"
            data-prueba="salir-abrir"
            onClick={() => {
              abrir(url);
              cerrar();
            }}
          >
            {rellenar(t.openHost, { host: hostDeEnlace(url) })}
          </button>
        </>
      }
    >
      <p>{t.leaveText}</p>
      <p className="cv-url mono" data-prueba="salir-url">
        {url}
      </p>
    </Dialogo>
  );
}

/** A message's text with its https links as buttons that ask before leaving. */
export function TextoConEnlaces({ texto }: { texto: string }) {
  const { abrirEnlace } = usarServiciosChat();
  const [url, setUrl] = useState<string | null>(null);
  return (
    <>
      {trocearEnlaces(texto).map((s, i) =>
        s.tipo === "link" ? (
          <button
            key={i}
            type="button"
            className="cv-enlace"
            title={s.url}
            data-prueba="enlace-mensaje"
            onClick={() => setUrl(s.url)}
          >
            {s.valor}
          </button>
        ) : (
          <span key={i}>{s.valor}</span>
        ),
      )}
      {url && <DialogoSalir url={url} abrir={abrirEnlace} cerrar={() => setUrl(null)} />}
    </>
  );
}

/** The address an attachment is drawn from: the local file while sending, else the signed one. */
const usarDireccion = function useDireccion(adjunto: Adjunto, miniatura: boolean): string | null | undefined {
  const { subidas } = usarServiciosChat();
  const [direccion, setDireccion] = useState<{ clave: string; url: string | null } | null>(null);
  const clave = `${adjunto.id}:${miniatura}`;
  useEffect(() => {
    if (adjunto.local) return;
    let vigente = true;
    subidas.direccion(adjunto.id, miniatura).then(
      (url) => vigente && setDireccion({ clave, url }),
      () => vigente && setDireccion({ clave, url: null }),
    );
    return () => {
      vigente = false;
    };
  }, [adjunto.id, adjunto.local, miniatura, clave, subidas]);
  if (adjunto.local) return adjunto.local;
  return direccion?.clave === clave ? direccion.url : undefined;
};

function Visor({ adjunto, cerrar }: { adjunto: Adjunto; cerrar: () => void }) {
  const t = usarTabla(textosAdjuntos);
  const { subidas, abrirEnlace } = usarServiciosChat();
  const url = usarDireccion(adjunto, false);
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });
  useEffect(() => apilarCapa(() => cerrarActual.current()), []);
  const nombre = nombreVisible(adjunto.nombre);
  return (
    <div
      className="cv-visor"
      role="dialog"
      aria-label={nombre}
      data-prueba="visor-adjunto"
      onMouseDown={(e) => e.target === e.currentTarget && cerrar()}
    >
      {url ? <img src={url} alt={nombre} /> : <div className="cv-cargando" />}
      <div className="cv-visor-barra glass">
        <span>
          {nombre} · {textoTamano(adjunto.bytes)}
        </span>
        {!adjunto.local && (
          <button
            type="button"
            className="cv-icono"
            title={t.download}
            onClick={() => void subidas.direccion(adjunto.id, false).then(abrirEnlace, () => {})}
          >
            <Download size={16} />
          </button>
        )}
        <button type="button" className="cv-icono" title={t.close} onClick={cerrar} data-prueba="visor-cerrar">
          <X size={16} />
        </button>
      </div>
    </div>
  );
}

function BloqueArchivo({ adjunto, extra }: { adjunto: Adjunto; extra: ReactNode }) {
  return (
    <div className="cv-archivo" data-prueba="adjunto-archivo">
      <IconoArchivo size={20} />
      <div className="cv-archivo-texto">
        <b>{nombreVisible(adjunto.nombre)}</b>
        {extra}
      </div>
    </div>
  );
}

/** An attachment inside a bubble. */
export function AdjuntoMensaje({ adjunto }: { adjunto: Adjunto }) {
  const t = usarTabla(textosAdjuntos);
  const { subidas, abrirEnlace } = usarServiciosChat();
  const [visor, setVisor] = useState(false);
  const [cargada, setCargada] = useState(false);
  const url = usarDireccion(adjunto, adjunto.tipo === "imagen" && adjunto.miniatura);
  if (url === null) return <BloqueArchivo adjunto={adjunto} extra={<span className="tenue">{t.unavailable}</span>} />;
  if (adjunto.tipo === "imagen") {
    const proporcion = adjunto.ancho && adjunto.alto ? `${adjunto.ancho} / ${adjunto.alto}` : undefined;
    return (
      <>
        <button
          type="button"
          className="cv-imagen"
          title={nombreVisible(adjunto.nombre)}
          style={{ aspectRatio: proporcion }}
          data-prueba="adjunto-imagen"
          onClick={() => setVisor(true)}
        >
          {/* The stand-in keeps its height until the picture has its own: a row that collapsed in between
              would pull the view of a reader below it. */}
          {url && (
            <img
              src={url}
              alt=""
              loading="lazy"
              className={cargada ? undefined : "cv-oculta"}
              onLoad={() => setCargada(true)}
            />
          )}
          {!(url && cargada) && <span className="cv-cargando" />}
        </button>
        {visor && <Visor adjunto={adjunto} cerrar={() => setVisor(false)} />}
      </>
    );
  }
  if (adjunto.tipo === "video") {
    return url ? (
      <video className="cv-video" src={url} controls preload="metadata" data-prueba="adjunto-video" />
    ) : (
      <span className="cv-cargando cv-video" />
    );
  }
  return (
    <BloqueArchivo
      adjunto={adjunto}
      extra={
        <span className="cv-archivo-pie">
          <span className="tenue">{textoTamano(adjunto.bytes)}</span>
          {!adjunto.local && (
            <button
              type="button"
              className="cv-icono"
              title={t.download}
              data-prueba="adjunto-descargar"
              onClick={() => void subidas.direccion(adjunto.id, false).then(abrirEnlace, () => {})}
            >
              <Download size={15} />
            </button>
          )}
        </span>
      }
    />
  );
}

export function IconoAdjunto({ tipo }: { tipo: Adjunto["tipo"] }) {
  return tipo === "video" ? <Film size={18} /> : <IconoArchivo size={18} />;
}

/**
 * The time a "typing" mark is read against: it moves on by itself when the latest mark runs out, so the
 * line goes away without waiting for anything else to draw.
 */
export const usarReloj = function useReloj(hasta: number): number {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    const espera = setTimeout(() => setAhora(Date.now()), Math.max(0, hasta - Date.now()) + 20);
    return () => clearTimeout(espera);
  }, [hasta]);
  return ahora;
};
