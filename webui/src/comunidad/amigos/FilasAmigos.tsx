// A friend as the lists draw them: the photo with its presence dot, the presence line, the row, and the
// friends list that draws only the rows near the view.
import { Gamepad2 } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { usarTabla } from "../../textos/idioma";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { insignia } from "../comun/insignia";
import { MarcaNoEnviado } from "../comun/MarcaNoEnviado";
import { textosChat } from "../comun/textosChat";
import { clasePunto, type Amigo, type Avatar, type Presencia } from "../comun/tiposChat";
import { conMovil, lineasLista, seccionesAmigos, textoPresencia, ventanaLista } from "./vistaAmigos";
import "../comun/comunidad.css";
import "./amigos.css";

export function FotoConPunto({ avatar, punto, grande }: { avatar?: Avatar; punto?: string; grande?: boolean }) {
  return (
    <span className={`foto-punto${grande ? " grande" : ""}`}>
      <FotoUsuario foto={avatar} />
      {punto && <span className={`punto ${punto}`} data-prueba="punto-presencia" data-estado={punto} />}
    </span>
  );
}

export function LineaPresencia({ p }: { p: Presencia }) {
  const t = usarTabla(textosChat);
  return (
    <span className="linea-presencia" data-prueba="presencia">
      {p.juego && p.estado !== "desconectado" && <Gamepad2 size={12} aria-hidden />}
      {textoPresencia(p, t)}
      {conMovil(p) && (
        <span className="movil" role="img" aria-label="📱">
          {" "}
          📱
        </span>
      )}
    </span>
  );
}

interface PropsFila {
  amigo: Amigo;
  /** The list's section the row stands in. */
  seccion?: string;
  /** The chat with this friend holds a message that was not sent. */
  noEnviado?: boolean;
  abrirChat?(id: string): void;
  abrirMenu(amigo: Amigo, x: number, y: number): void;
}

function FilaAmigo({ amigo, seccion, noEnviado, abrirChat, abrirMenu }: PropsFila) {
  const t = usarTabla(textosChat);
  const off = amigo.presencia.estado === "desconectado";
  const menu = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    abrirMenu(amigo, e.clientX, e.clientY);
  };
  return (
    <li
      className={`fila-amigo${off ? " off" : ""}`}
      data-prueba={`amigo-${amigo.id}`}
      data-seccion={seccion}
      tabIndex={0}
      onClick={() => abrirChat?.(amigo.id)}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === "Enter" && e.target === e.currentTarget) abrirChat?.(amigo.id);
      }}
      onContextMenu={menu}
    >
      <FotoConPunto avatar={amigo.avatar} punto={clasePunto(amigo.presencia)} />
      <span className="fila-amigo-texto">
        <strong>{amigo.usuario}</strong>
        <LineaPresencia p={amigo.presencia} />
      </span>
      {noEnviado && <MarcaNoEnviado clase="insignia" />}
      {amigo.noLeidos > 0 && (
        <span className="insignia" data-prueba="no-leidos">
          {insignia(amigo.noLeidos)}
        </span>
      )}
      <button type="button" className="mas" title={t.viewProfile} data-prueba="menu-amigo" onClick={menu}>
        …
      </button>
    </li>
  );
}

export function ListaAmigos({
  amigos,
  noEnviados = [],
  abrirChat,
  abrirMenu,
}: {
  amigos: readonly Amigo[];
  /** The friends whose chat holds a message that was not sent. */
  noEnviados?: readonly string[];
} & Omit<PropsFila, "amigo" | "noEnviado">) {
  const t = usarTabla(textosChat);
  const caja = useRef<HTMLDivElement>(null);
  const [vista, setVista] = useState({ arriba: 0, alto: 600 });
  const lineas = useMemo(() => lineasLista(seccionesAmigos(amigos)), [amigos]);
  const vacia = amigos.length === 0;
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    const medir = () => setVista({ arriba: el.scrollTop, alto: el.clientHeight || 600 });
    medir();
    const observador = new ResizeObserver(medir);
    observador.observe(el);
    return () => observador.disconnect();
  }, [vacia]);
  if (vacia)
    return (
      <p className="tenue vacio-amigos" data-prueba="sin-amigos">
        {t.noFriends}
      </p>
    );
  const { desde, hasta, antes, despues } = ventanaLista(lineas, vista.arriba, vista.alto);
  return (
    <div
      ref={caja}
      className="lista-amigos"
      data-prueba="lista-amigos"
      data-cuantos={amigos.length}
      onScroll={(e) => setVista({ arriba: e.currentTarget.scrollTop, alto: e.currentTarget.clientHeight || 600 })}
    >
      <ul style={{ paddingTop: antes, paddingBottom: despues }}>
        {lineas.slice(desde, hasta).map((l) =>
          l.tipo === "titulo" ? (
            <li key={`t-${l.clave}`} className="titulo-lista-amigos" data-prueba={`seccion-${l.clave}`}>
              {t[l.clave]} ({l.cuantos})
            </li>
          ) : (
            <FilaAmigo
              key={l.amigo.id}
              amigo={l.amigo}
              seccion={l.seccion}
              noEnviado={noEnviados.includes(l.amigo.id)}
              abrirChat={abrirChat}
              abrirMenu={abrirMenu}
            />
          ),
        )}
      </ul>
    </div>
  );
}
