// The messages of a conversation, direct or group: day lines, bubbles (own to the right, pending, failed
// with Retry and Discard), their time line and the context menu that copies a message. Only the rows near
// the view are drawn, and a drawn row draws again only when its own message or marks change, so a long
// history costs what a screenful does when one message arrives.
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type Ref,
} from "react";
import { horaCorta, localeDe } from "../../textos/formato";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import { usarListaVirtual, type ManejoLista } from "./listaVirtual";
import { AdjuntoMensaje, LineaDia, otroDia, TextoConEnlaces } from "./PiezasMensajes";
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
  /** A row's element as it comes and goes, to be measured. */
  medir(clave: string, el: HTMLElement | null): void;
  /** The row holding the focus (null when it leaves), kept drawn while it does. */
  enfocada(clave: string | null): void;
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
  const clave = m.id;
  const alElemento = useCallback((el: HTMLDivElement | null) => acciones.medir(clave, el), [acciones, clave]);
  return (
    <div
      className="cv-fila-mensaje"
      data-fila={clave}
      ref={alElemento}
      onFocus={() => acciones.enfocada(clave)}
      // Focus moving inside the row (Retry to Discard) keeps it pinned; only leaving it lets it go.
      onBlur={(e) => {
        if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) acciones.enfocada(null);
      }}
    >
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
  masViejos(): void;
  /** Drawn above the messages (loading, errors) and below them (who is typing). */
  cabeza?: ReactNode;
  pie?: ReactNode;
  ref?: Ref<ManejoLista>;
}

function copiar(texto: string) {
  const elegido = window.getSelection()?.toString();
  void navigator.clipboard?.writeText(elegido || texto).catch(() => {});
}

export function Burbujas(props: PropsBurbujas) {
  const { mensajes, yo, marca, autores, ingles, enlaces, t, reintentar, descartar, menu, menuPropio } = props;
  const { masViejos, cabeza, pie, ref } = props;
  const [abierto, setAbierto] = useState<{ x: number; y: number; v: MensajeVisto } | null>(null);
  // The rows get one set of actions for the window's life; it reaches the latest handlers.
  const ultimas = useRef({ reintentar, descartar, menuPropio, t });
  useEffect(() => {
    ultimas.current = { reintentar, descartar, menuPropio, t };
  });
  const claves = useMemo(() => mensajes.map((m) => m.id), [mensajes]);
  const {
    caja,
    contenido,
    filas: contenedor,
    inicio,
    fin,
    antes,
    despues,
    medir,
    alDesplazar,
    enfocada,
    alFondo,
    alTecla,
  } = usarListaVirtual(claves, masViejos);
  useImperativeHandle(ref, () => ({ alFondo }), [alFondo]);
  const [acciones] = useState<Acciones>(() => ({
    reintentar: (id) => ultimas.current.reintentar(id),
    descartar: (id) => ultimas.current.descartar(id),
    abrirMenu: (v, x, y) => {
      const copia = { texto: ultimas.current.t.copyMsg, accion: () => copiar(v.m.texto), prueba: "copiar-mensaje" };
      if (!ultimas.current.menuPropio?.(v, x, y, copia)) setAbierto({ x, y, v });
    },
    medir,
    enfocada,
  }));
  const menuAbierto = abierto ? menu(abierto.v) : null;
  const filas: ReactNode[] = [];
  for (let i = inicio; i < fin; i++) {
    const m = mensajes[i];
    const mio = (yo !== undefined && m.de === yo) || m.id.startsWith(PREFIJO_LOCAL);
    filas.push(
      <FilaMensaje
        key={m.id}
        m={m}
        mio={mio}
        sistema={m.tipo === "sistema"}
        autor={autores && !mio ? (m.deUsuario ?? "—") : undefined}
        marca={marca?.id === m.id ? marca.texto : undefined}
        diaNuevo={otroDia(mensajes[i - 1]?.enviado, m.enviado)}
        ingles={ingles}
        enlaces={enlaces}
        t={t}
        acciones={acciones}
      />,
    );
  }
  return (
    <div
      className="cv-mensajes"
      ref={caja}
      onScroll={alDesplazar}
      onKeyDown={alTecla}
      tabIndex={0}
      data-prueba="chat-mensajes"
    >
      <div className="cv-contenido" ref={contenido}>
        {cabeza}
        <div
          className="cv-filas"
          ref={contenedor}
          style={{ paddingTop: antes, paddingBottom: despues }}
          data-prueba="chat-filas"
        >
          {filas}
        </div>
        {pie}
      </div>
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
    </div>
  );
}
