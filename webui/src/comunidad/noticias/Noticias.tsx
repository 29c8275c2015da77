// The News tab: the front page, or the open article over it. The list is loaded once while the tab is
// shown, so coming back from an article does not load it again; the session's last list stands until it comes.
import { useCallback, useEffect, useRef, useState } from "react";
import { textoError } from "../../nucleo/puente";
import { usarTabla } from "../../textos/idioma";
import type { AmigoMencionable } from "../comun/menciones";
import { textosNoticias } from "../comun/textosNoticias";
import type { PerfilComunidad } from "../comun/tiposChat";
import type { ApiNoticias } from "./apiNoticias";
import { Articulo, type FichaJuego } from "./Articulo";
import type { Nota } from "./formasNoticias";
import type { Seccion } from "./notas";
import { Portada } from "./Portada";
import "./noticias.css";

export interface PropsNoticias {
  api: ApiNoticias;
  /** The list this session's front page last got: drawn until the fresh one comes. */
  guardada?: Nota[] | null;
  /** The open article's id, or null for the front page. */
  noticia: string | null;
  abrir(id: string): void;
  cerrar(): void;
  yo: PerfilComunidad | null;
  amigos: readonly AmigoMencionable[];
  ficha(slug: string): FichaJuego | undefined;
  abrirPerfil(id: string): void;
}

export function Noticias(props: PropsNoticias) {
  const { api, noticia } = props;
  const t = usarTabla(textosNoticias);
  const ingles = t === textosNoticias.en;
  const [notas, setNotas] = useState<Nota[] | null>(props.guardada ?? null);
  const [error, setError] = useState<string | null>(null);
  const [seccion, setSeccion] = useState<Seccion>("todas");
  const [hoy] = useState(() => new Date());

  // Each load answers only if it is still the newest one.
  const pedido = useRef(0);
  const pedir = useCallback(() => {
    const n = ++pedido.current;
    api.lista().then(
      // The same list as the one drawn keeps it: nothing of the front page is drawn again.
      (l) =>
        n === pedido.current && setNotas((antes) => (antes && JSON.stringify(antes) === JSON.stringify(l) ? antes : l)),
      (e) => n === pedido.current && setError(textoError(e)),
    );
  }, [api]);
  // Once while the tab is shown, even when the frame hides and shows the page again.
  useEffect(() => {
    if (pedido.current === 0) pedir();
  }, [pedir]);
  const reintentar = () => {
    setError(null);
    setNotas(null);
    pedir();
  };

  const alCambiarCuentas = useCallback((id: string, cuentas: { meGusta: number; comentarios: number }) => {
    setNotas((l) => {
      if (!l?.some((n) => n.id === id && (n.meGusta !== cuentas.meGusta || n.comentarios !== cuentas.comentarios)))
        return l;
      return l.map((n) => (n.id === id ? { ...n, ...cuentas } : n));
    });
  }, []);

  if (noticia !== null) {
    return (
      <Articulo
        key={noticia}
        api={api}
        id={noticia}
        deLista={notas?.find((n) => n.id === noticia)}
        cerrar={props.cerrar}
        yo={props.yo}
        amigos={props.amigos}
        ficha={props.ficha}
        abrirPerfil={props.abrirPerfil}
        alCambiarCuentas={alCambiarCuentas}
        t={t}
        ingles={ingles}
      />
    );
  }
  return (
    <Portada
      notas={notas}
      error={error}
      reintentar={reintentar}
      abrir={props.abrir}
      seccion={seccion}
      elegirSeccion={setSeccion}
      hoy={hoy}
      t={t}
      ingles={ingles}
    />
  );
}
