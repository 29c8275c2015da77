// The messages of a conversation, direct or group: day lines, bubbles (own to the right, pending, failed
// with Retry and Discard), their time line and the context menu that copies a message. A row draws again
// only when its own message or marks change, so a long history costs nothing when one message arrives.
import { memo, useEffect, useRef, useState } from "react";
import { horaCorta, localeDe } from "../../textos/formato";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import { AdjuntoMensaje, LineaDia, otroDia, TextoConEnlaces } from "./PiezasMensajes";
import type { Adjunto } from "./tiposChat";

/** What a bubble draws of a message; the store's own record, kept as it is. */
export interface MensajeBase {
  id: string;
  texto: string;
  enviado: string;
  adjunto: Adjunto | null;
  pendiente?: boolean;
  error?: string;
}

export interface MensajeVisto {
  m: MensajeBase;
  mio: boolean;
  /** A platform line (groups): centred, no bubble. */
  sistema?: boolean;
  /** Above others' bubbles in groups. */
  autor?: string;
  /** What ends the time line (" · Visto", " · Leído por 2"). */
  marca?: string;
}

export interface TextosBurbujas {
  failed: string;
  retry: string;
  discard: string;
  copyMsg: string;
}

interface Acciones {
  reintentar(id: string): void;
  descartar(id: string): void;
  abrirMenu(v: MensajeVisto, x: number, y: number): void;
}

interface PropsFila extends MensajeVisto {
  diaNuevo: boolean;
  ingles: boolean;
  /** Direct messages turn their https links into buttons; group messages stay plain text. */
  enlaces: boolean;
  t: TextosBurbujas;
  acciones: Acciones;
}

const FilaMensaje = memo(function FilaMensaje({
  m,
  mio,
  sistema,
  autor,
  marca,
  diaNuevo,
  ingles,
  enlaces,
  t,
  acciones,
}: PropsFila) {
  return (
    <div className="cv-fila-mensaje">
      {diaNuevo && <LineaDia enviado={m.enviado} ingles={ingles} />}
      {sistema ? (
        <div className="cv-sistema" data-prueba="mensaje-sistema">
          {m.texto}
        </div>
      ) : (
        <div
          className={`cv-burbuja ${mio ? "mia" : "suya"}${m.pendiente ? " pendiente" : ""}${m.error ? " fallo" : ""}`}
          data-prueba={`burbuja-${m.id}`}
          onContextMenu={(e) => {
            e.preventDefault();
            acciones.abrirMenu({ m, mio, sistema, autor, marca }, e.clientX, e.clientY);
          }}
        >
          {autor && <div className="cv-autor">{autor}</div>}
          {m.adjunto && <AdjuntoMensaje adjunto={m.adjunto} />}
          {m.texto && (
            <div className="cv-texto" data-prueba="burbuja-texto">
              {enlaces ? <TextoConEnlaces texto={m.texto} /> : m.texto}
            </div>
          )}
          <div className="cv-hora" data-prueba="burbuja-hora">
            {horaCorta(m.enviado, localeDe(ingles))}
            {marca}
          </div>
          {m.error && (
            <div className="cv-falla" data-prueba="burbuja-falla">
              {t.failed}: {m.error}{" "}
              <button
                type="button"
                className="enlace"
                onClick={() => acciones.reintentar(m.id)}
                data-prueba="reintentar"
              >
                {t.retry}
              </button>{" "}
              <button type="button" className="enlace" onClick={() => acciones.descartar(m.id)} data-prueba="descartar">
                {t.discard}
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
});

interface PropsBurbujas {
  mensajes: MensajeVisto[];
  ingles: boolean;
  enlaces: boolean;
  t: TextosBurbujas;
  reintentar(id: string): void;
  descartar(id: string): void;
  /** The menu's title and the entries it adds for a message. */
  menu(v: MensajeVisto): { titulo: string; extra: OpcionMenu[] };
  /** A window that draws its own menu for a message answers true (the copy entry is handed to it). */
  menuPropio?(v: MensajeVisto, x: number, y: number, copiar: OpcionMenu): boolean;
}

function copiar(texto: string) {
  const elegido = window.getSelection()?.toString();
  void navigator.clipboard?.writeText(elegido || texto).catch(() => {});
}

export function Burbujas({ mensajes, ingles, enlaces, t, reintentar, descartar, menu, menuPropio }: PropsBurbujas) {
  const [abierto, setAbierto] = useState<{ x: number; y: number; v: MensajeVisto } | null>(null);
  // The rows get one set of actions for the window's life; it reaches the latest handlers.
  const ultimas = useRef({ reintentar, descartar, menuPropio, t });
  useEffect(() => {
    ultimas.current = { reintentar, descartar, menuPropio, t };
  });
  const [acciones] = useState<Acciones>(() => ({
    reintentar: (id) => ultimas.current.reintentar(id),
    descartar: (id) => ultimas.current.descartar(id),
    abrirMenu: (v, x, y) => {
      const copia = { texto: ultimas.current.t.copyMsg, accion: () => copiar(v.m.texto), prueba: "copiar-mensaje" };
      if (!ultimas.current.menuPropio?.(v, x, y, copia)) setAbierto({ x, y, v });
    },
  }));
  const menuAbierto = abierto ? menu(abierto.v) : null;
  return (
    <>
      {mensajes.map((v, i) => (
        <FilaMensaje
          key={v.m.id}
          {...v}
          diaNuevo={otroDia(mensajes[i - 1]?.m.enviado, v.m.enviado)}
          ingles={ingles}
          enlaces={enlaces}
          t={t}
          acciones={acciones}
        />
      ))}
      {abierto && menuAbierto && (
        <MenuContextual
          x={abierto.x}
          y={abierto.y}
          titulo={menuAbierto.titulo}
          cerrar={() => setAbierto(null)}
          opciones={[
            ...(abierto.v.m.texto
              ? [{ texto: t.copyMsg, accion: () => copiar(abierto.v.m.texto), prueba: "copiar-mensaje" }]
              : []),
            ...menuAbierto.extra,
          ]}
        />
      )}
    </>
  );
}
