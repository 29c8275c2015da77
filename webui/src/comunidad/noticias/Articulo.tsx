// One story as an article: headline, byline, picture, body in plain paragraphs, the like button and the
// comments. The story comes from the front page's list when it is there, else alone from the platform.
import { tituloJuego } from "../../textos/titulosJuegos";
import { ArrowLeft, Heart, MessageSquare } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { textoError } from "../../nucleo/puente";
import type { AmigoMencionable } from "../comun/menciones";
import { puedeChatear, type PerfilComunidad } from "../comun/tiposChat";
import type { ApiNoticias } from "./apiNoticias";
import { Comentarios, type Estado } from "./Comentarios";
import type { ComunidadNota, Nota } from "./formasNoticias";
import { fechaLarga, FIRMA_PLATAFORMA, parrafos, textoDe, titularDe } from "./notas";
import { FotoNota, Volanta, type TextosNoticias } from "./Piezas";

/** A title of the catalogue as the article names and opens it. */
export interface FichaJuego {
  estudio?: string;
  abrir(): void;
}

export interface PropsArticulo {
  api: ApiNoticias;
  id: string;
  /** The story as the front page has it, when it does. */
  deLista?: Nota;
  cerrar(): void;
  yo: PerfilComunidad | null;
  amigos: readonly AmigoMencionable[];
  ficha(slug: string): FichaJuego | undefined;
  abrirPerfil(id: string): void;
  /** The front page's copy takes the counts the article learns. */
  alCambiarCuentas(id: string, cuentas: { meGusta: number; comentarios: number }): void;
  t: TextosNoticias;
  ingles: boolean;
}

export function Articulo(props: PropsArticulo) {
  const { api, id, deLista, cerrar, yo, t, ingles, alCambiarCuentas } = props;
  const [sola, setSola] = useState<Nota | "falla" | null>(null);
  const [comunidad, setComunidad] = useState<ComunidadNota | null>(null);
  const [cargadaEn, setCargadaEn] = useState(0);
  const [estado, setEstado] = useState<Estado | null>(null);
  const [dandoLike, setDandoLike] = useState(false);
  const nota = deLista ?? (sola === "falla" ? null : sola);
  const conLista = deLista !== undefined;

  // Each article (its own key) asks once: the frame may hide and show the page again, which runs the
  // effects anew without a new article.
  const pedidaSola = useRef(false);
  useEffect(() => {
    if (conLista || pedidaSola.current) return;
    pedidaSola.current = true;
    api.una(id).then(setSola, () => setSola("falla"));
  }, [api, id, conLista]);

  // Only the newest reload's answer is kept: a slow earlier one never overwrites it. A like answered while
  // a reload was on its way is newer than that reload's answer, and stays over it.
  const pedido = useRef(0);
  const meGustaTras = useRef<{ pedido: number; cambio: Partial<ComunidadNota> } | null>(null);
  const recargar = useCallback(() => {
    const n = ++pedido.current;
    api.comunidad(id).then(
      (c) => {
        if (n !== pedido.current) return;
        const tras = meGustaTras.current;
        setComunidad(tras && tras.pedido >= n ? { ...c, ...tras.cambio } : c);
        setCargadaEn(Date.now());
      },
      (e) => n === pedido.current && setEstado({ tipo: "error", texto: textoError(e) }),
    );
  }, [api, id]);
  useEffect(() => {
    if (pedido.current === 0) recargar();
  }, [recargar]);

  const meGusta = comunidad?.meGusta;
  const comentarios = comunidad?.comentarios;
  useEffect(() => {
    if (meGusta !== undefined && comentarios !== undefined) alCambiarCuentas(id, { meGusta, comentarios });
  }, [id, meGusta, comentarios, alCambiarCuentas]);

  const volver = (
    <button type="button" className="dr-volver" data-prueba="noticia-volver" onClick={cerrar}>
      <ArrowLeft size={16} aria-hidden /> {t.back}
    </button>
  );
  if (sola === "falla" && !deLista) {
    return (
      <article className="dr-articulo" data-prueba="noticia">
        {volver}
        <p className="dr-error" data-prueba="noticia-no-disponible">
          {t.notFound}
        </p>
      </article>
    );
  }
  if (!nota) {
    return (
      <article className="dr-articulo" data-prueba="noticia">
        {volver}
        <p className="dr-aviso">{t.loading}</p>
      </article>
    );
  }

  const puede = puedeChatear(yo);
  const motivo = yo?.suspension ? t.suspended : t.verify;
  const ficha = nota.juego ? props.ficha(nota.juego.slug) : undefined;
  const firma = nota.juego
    ? `${t.by} ${t.team} ${ficha?.estudio ?? tituloJuego(nota.juego.slug, nota.juego.nombre)}`
    : `${t.by} ${FIRMA_PLATAFORMA}`;
  const cuentaMeGusta = comunidad?.meGusta ?? nota.meGusta;

  async function alternarMeGusta() {
    if (!comunidad || dandoLike) return;
    setDandoLike(true);
    try {
      const r = await api.meGusta(id, !comunidad.yoMeGusta);
      meGustaTras.current = { pedido: pedido.current, cambio: r };
      setComunidad((c) => (c ? { ...c, ...r } : c));
      setEstado(null);
    } catch (e) {
      setEstado({ tipo: "error", texto: textoError(e) });
    } finally {
      setDandoLike(false);
    }
  }

  return (
    <article className="dr-articulo" data-prueba="noticia">
      {volver}
      <Volanta nota={nota} t={t} />
      <h2 className="dr-articulo-titular" data-prueba="noticia-titular">
        {titularDe(nota, ingles)}
      </h2>
      <p className="dr-firma" data-prueba="noticia-firma">
        {firma} · {fechaLarga(nota.fecha, ingles)}
      </p>
      <figure className="dr-figura">
        <FotoNota nota={nota} grande perezosa={false} />
      </figure>
      <div className="dr-cuerpo" data-prueba="noticia-cuerpo">
        {parrafos(textoDe(nota, ingles)).map((p, i) => (
          <p key={i} className={i === 0 ? "capitular" : undefined}>
            {p}
          </p>
        ))}
      </div>
      <div className="dr-acciones">
        <button
          type="button"
          className={`dr-megusta${comunidad?.yoMeGusta ? " on" : ""}`}
          disabled={!comunidad || !puede || dandoLike}
          title={puede ? undefined : motivo}
          aria-pressed={comunidad?.yoMeGusta ?? false}
          data-prueba="noticia-megusta"
          onClick={() => void alternarMeGusta()}
        >
          <Heart size={16} aria-hidden fill={comunidad?.yoMeGusta ? "currentColor" : "none"} /> {t.like}{" "}
          {cuentaMeGusta > 0 ? <b>{cuentaMeGusta}</b> : <span>{cuentaMeGusta}</span>}
        </button>
        <span className="dr-cuenta" data-prueba="noticia-cuenta-comentarios">
          <MessageSquare size={16} aria-hidden /> {comunidad?.comentarios ?? nota.comentarios}
        </span>
        {ficha && (
          <button type="button" className="btn-secundario" data-prueba="noticia-ficha" onClick={ficha.abrir}>
            {t.viewPage}
          </button>
        )}
      </div>
      <Comentarios
        api={api}
        notaId={id}
        comunidad={comunidad}
        ahora={cargadaEn}
        cuenta={comunidad?.comentarios ?? nota.comentarios}
        puede={puede}
        motivo={motivo}
        amigos={props.amigos}
        recargar={recargar}
        abrirPerfil={props.abrirPerfil}
        estado={estado}
        setEstado={setEstado}
        t={t}
        ingles={ingles}
      />
    </article>
  );
}
