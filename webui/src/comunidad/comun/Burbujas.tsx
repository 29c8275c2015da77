// The messages of a conversation, direct or group: day lines, bubbles (own to the right, pending, failed
// with Retry and Discard), their time line and the context menu that copies a message.
import { useState, type ReactNode } from "react";
import { horaCorta, localeDe } from "../../textos/formato";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import { AdjuntoMensaje, LineaDia, otroDia } from "./PiezasMensajes";
import type { Adjunto } from "./tiposChat";

export interface MensajeVisto {
  id: string;
  texto: string;
  enviado: string;
  adjunto: Adjunto | null;
  pendiente?: boolean;
  error?: string;
  /** A platform line (groups): centred, no bubble. */
  sistema?: boolean;
  mio: boolean;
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

interface PropsBurbujas {
  mensajes: MensajeVisto[];
  ingles: boolean;
  t: TextosBurbujas;
  cuerpo(m: MensajeVisto): ReactNode;
  reintentar(id: string): void;
  descartar(id: string): void;
  /** The menu's title and the entries it adds for a message. */
  menu(m: MensajeVisto): { titulo: string; extra: OpcionMenu[] };
  /** A window that draws its own menu for a message answers true (the copy entry is handed to it). */
  menuPropio?(m: MensajeVisto, x: number, y: number, copiar: OpcionMenu): boolean;
}

function copiar(texto: string) {
  const elegido = window.getSelection()?.toString();
  void navigator.clipboard?.writeText(elegido || texto).catch(() => {});
}

export function Burbujas({ mensajes, ingles, t, cuerpo, reintentar, descartar, menu, menuPropio }: PropsBurbujas) {
  const [abierto, setAbierto] = useState<{ x: number; y: number; m: MensajeVisto } | null>(null);
  const menuAbierto = abierto ? menu(abierto.m) : null;
  return (
    <>
      {mensajes.map((m, i) => (
        <div key={m.id} className="cv-fila-mensaje">
          {otroDia(mensajes[i - 1]?.enviado, m.enviado) && <LineaDia enviado={m.enviado} ingles={ingles} />}
          {m.sistema ? (
            <div className="cv-sistema" data-prueba="mensaje-sistema">
              {m.texto}
            </div>
          ) : (
            <div
              className={`cv-burbuja ${m.mio ? "mia" : "suya"}${m.pendiente ? " pendiente" : ""}${m.error ? " fallo" : ""}`}
              data-prueba={`burbuja-${m.id}`}
              onContextMenu={(e) => {
                e.preventDefault();
                const copia = { texto: t.copyMsg, accion: () => copiar(m.texto), prueba: "copiar-mensaje" };
                if (!menuPropio?.(m, e.clientX, e.clientY, copia)) setAbierto({ x: e.clientX, y: e.clientY, m });
              }}
            >
              {m.autor && <div className="cv-autor">{m.autor}</div>}
              {m.adjunto && <AdjuntoMensaje adjunto={m.adjunto} />}
              {m.texto && (
                <div className="cv-texto" data-prueba="burbuja-texto">
                  {cuerpo(m)}
                </div>
              )}
              <div className="cv-hora" data-prueba="burbuja-hora">
                {horaCorta(m.enviado, localeDe(ingles))}
                {m.marca}
              </div>
              {m.error && (
                <div className="cv-falla" data-prueba="burbuja-falla">
                  {t.failed}: {m.error}{" "}
                  <button type="button" className="enlace" onClick={() => reintentar(m.id)} data-prueba="reintentar">
                    {t.retry}
                  </button>{" "}
                  <button type="button" className="enlace" onClick={() => descartar(m.id)} data-prueba="descartar">
                    {t.discard}
                  </button>
                </div>
              )}
            </div>
          )}
        </div>
      ))}
      {abierto && menuAbierto && (
        <MenuContextual
          x={abierto.x}
          y={abierto.y}
          titulo={menuAbierto.titulo}
          cerrar={() => setAbierto(null)}
          opciones={[
            ...(abierto.m.texto
              ? [{ texto: t.copyMsg, accion: () => copiar(abierto.m.texto), prueba: "copiar-mensaje" }]
              : []),
            ...menuAbierto.extra,
          ]}
        />
      )}
    </>
  );
}
