// The messages of a conversation, direct or group: day lines, bubbles (own to the right, pending, failed
// with Retry and Discard), their time line and the context menu that copies a message. A row draws again
// only when its own message or marks change, so a long history costs nothing when one message arrives.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { horaCorta, localeDe } from "../../textos/formato";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import { AdjuntoMensaje, diaDe, LineaDia, otroDia, TextoConEnlaces } from "./PiezasMensajes";
import { PREFIJO_LOCAL, type Adjunto } from "./tiposChat";

/** What a bubble draws of a message; the store's own record, kept as it is. */
export interface MensajeBase {
  id: string;
  de: string | null;
  /** Group messages: the sender's user name, and `sistema` for the platform's lines. */
  deUsuario?: string | null;
  tipo?: string;
  texto: string;
  enviado: string;
  adjunto: Adjunto | null;
  pendiente?: boolean;
  error?: string;
}

export interface MensajeVisto {
  m: MensajeBase;
  mio: boolean;
  sistema?: boolean;
  autor?: string;
  marca?: string;
}

/** The read mark at the end of one message's time line. */
export interface MarcaLectura {
  id: string;
  texto: string;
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

interface Contexto {
  yo: string | undefined;
  /** Group windows name the sender on others' bubbles. */
  autores: boolean;
  ingles: boolean;
  enlaces: boolean;
  t: TextosBurbujas;
  acciones: Acciones;
}

const BLOQUE = 50;

/**
 * A run of at most 50 rows of one calendar day, counted from the day's first loaded message. Only a run whose
 * messages (or read mark) changed draws again: a message arriving touches the last run alone, an older page
 * put in front the runs of the day it ends in.
 */
const Bloque = memo(
  function Bloque({
    mensajes,
    inicioDia,
    marca,
    c,
  }: {
    mensajes: MensajeBase[];
    inicioDia: boolean;
    marca?: MarcaLectura;
    c: Contexto;
  }) {
    return (
      <>
        {mensajes.map((m, i) => {
          const mio = (c.yo !== undefined && m.de === c.yo) || m.id.startsWith(PREFIJO_LOCAL);
          return (
            <FilaMensaje
              key={m.id}
              m={m}
              mio={mio}
              sistema={m.tipo === "sistema"}
              autor={c.autores && !mio ? (m.deUsuario ?? "—") : undefined}
              marca={marca?.id === m.id ? marca.texto : undefined}
              diaNuevo={i === 0 ? inicioDia : otroDia(mensajes[i - 1].enviado, m.enviado)}
              ingles={c.ingles}
              enlaces={c.enlaces}
              t={c.t}
              acciones={c.acciones}
            />
          );
        })}
      </>
    );
  },
  (a, b) =>
    a.c === b.c &&
    a.inicioDia === b.inicioDia &&
    a.marca === b.marca &&
    a.mensajes.length === b.mensajes.length &&
    a.mensajes.every((m, i) => m === b.mensajes[i]),
);

interface PropsBurbujas {
  mensajes: readonly MensajeBase[];
  yo: string | undefined;
  marca: MarcaLectura | null;
  autores: boolean;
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

export function Burbujas(props: PropsBurbujas) {
  const { mensajes, yo, marca, autores, ingles, enlaces, t, reintentar, descartar, menu, menuPropio } = props;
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
  const c = useMemo<Contexto>(
    () => ({ yo, autores, ingles, enlaces, t, acciones }),
    [yo, autores, ingles, enlaces, t, acciones],
  );
  const bloques: { clave: string; mensajes: MensajeBase[]; inicioDia: boolean }[] = [];
  let enElDia = 0;
  mensajes.forEach((m, i) => {
    const nuevoDia = otroDia(mensajes[i - 1]?.enviado, m.enviado);
    enElDia = nuevoDia ? 0 : enElDia + 1;
    if (enElDia % BLOQUE === 0) {
      bloques.push({ clave: `${diaDe(m.enviado)}:${enElDia}`, mensajes: [], inicioDia: nuevoDia });
    }
    bloques[bloques.length - 1].mensajes.push(m);
  });
  return (
    <>
      {bloques.map((b) => (
        <Bloque
          key={b.clave}
          mensajes={b.mensajes}
          inicioDia={b.inicioDia}
          marca={marca && b.mensajes.some((m) => m.id === marca.id) ? marca : undefined}
          c={c}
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
