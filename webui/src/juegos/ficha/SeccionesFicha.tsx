// The sections of a title's page under its gallery: features, news, requirements per platform and
// Android permissions.
import { useEffect, useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { usarTextos, usarTabla, rellenar } from "../../textos/idioma";
import { plataformaActual } from "../../cuenta/plataforma";
import { fecha } from "../../textos/formato";
import type { CatalogGame, Noticia, Requisitos } from "../comun/catalogo";
import { nombrePlataforma } from "../comun/plataformas";
import { Portada } from "../comun/portadas";
import { catalogoJuegos } from "../servicios";
import { textosFicha, type ClaveTextoFicha } from "./textosFicha";
import type { TablaTextos } from "../../textos/app";
import "./ficha.css";

const MODOS: Record<string, ClaveTextoFicha> = {
  un_jugador: "modeSinglePlayer",
  multijugador_local: "modeLocalMultiplayer",
  multijugador_online: "modeOnlineMultiplayer",
  cooperativo_local: "modeLocalCoop",
  cooperativo_online: "modeOnlineCoop",
};
const CONTROLES: Record<string, ClaveTextoFicha> = {
  teclado_mouse: "controlKeyboardMouse",
  mando: "controlFull",
  mando_parcial: "controlPartial",
  tactil: "controlTouch",
};
const FILAS_REQUISITOS: [string, ClaveTextoFicha][] = [
  ["so", "reqOs"],
  ["procesador", "reqProcessor"],
  ["memoria", "reqMemory"],
  ["graficos", "reqGraphics"],
  ["directx", "reqDirectx"],
  ["red", "reqNetwork"],
  ["almacenamiento", "reqStorage"],
  ["notas", "reqNotes"],
];

/** A known value in the language; any other as it came. */
const traducir = (mapa: Record<string, ClaveTextoFicha>, v: string, tj: TablaTextos<ClaveTextoFicha>) =>
  mapa[v] ? tj[mapa[v]] : v;

export function fechaLarga(iso: string | undefined, ingles: boolean): string {
  return iso ? fecha(iso, ingles, { day: "numeric", month: "long", year: "numeric" }) : "";
}
export function Caracteristicas({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const d = juego.details;
  const modos = (d?.modos ?? []).map((m) => traducir(MODOS, m, tj));
  const idiomas = (d?.idiomas ?? []).map((i) => {
    const partes = [i.interfaz && tj.interface, i.audio && "audio", i.subtitulos && tj.subtitles].filter(Boolean);
    return partes.length > 0 ? `${i.idioma} (${partes.join(", ")})` : i.idioma;
  });
  const controles = (d?.controles ?? []).map((c) => traducir(CONTROLES, c, tj));
  if (modos.length + idiomas.length + controles.length === 0) return null;
  const lista = (titulo: string, items: string[]) => (
    <div className="caracteristica">
      <h3>{titulo}</h3>
      {items.length === 0 ? (
        <p className="tenue">{tj.toBeConfirmed}</p>
      ) : (
        <ul>
          {items.map((x) => (
            <li key={x}>{x}</li>
          ))}
        </ul>
      )}
    </div>
  );
  return (
    <section className="ficha-seccion">
      <h2>{tj.features}</h2>
      <div className="caracteristicas">
        {lista(tj.gameModes, modos)}
        {lista(tj.languages, idiomas)}
        {lista(tj.supportedControllers, controles)}
      </div>
    </section>
  );
}

export function NoticiasTitulo({ juego }: { juego: CatalogGame }) {
  const t = usarTextos();
  const ingles = usarAjustes().language === "en";
  const [noticias, setNoticias] = useState<Noticia[]>([]);
  useEffect(() => {
    let vigente = true;
    catalogoJuegos.news(juego.id).then(
      (n) => vigente && setNoticias(Array.isArray(n) ? n : []),
      () => vigente && setNoticias([]),
    );
    return () => {
      vigente = false;
    };
  }, [juego.id]);
  if (noticias.length === 0) return null;
  return (
    <section className="ficha-seccion">
      <h2>{t.news}</h2>
      <div className="noticias-titulo">
        {noticias.map((n, k) => (
          <article key={n.id ?? k} className="noticia-titulo glass">
            {n.imageUrl?.startsWith("https://") ? (
              <img src={n.imageUrl} alt="" />
            ) : (
              <Portada game={juego} forma="horizontal" seed={20 + k} showTitle={false} />
            )}
            <div>
              <h3 data-prueba="noticia-titulo">{n.title}</h3>
              <span className="tenue">{fechaLarga(n.publishedAt, ingles)}</span>
              {n.body && <p>{n.body}</p>}
            </div>
          </article>
        ))}
      </div>
    </section>
  );
}

const lleno = (v: unknown) => typeof v === "string" && v.trim() !== "";

export function RequisitosSistema({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const plataformas = juego.platforms.length > 0 ? juego.platforms : ["windows"];
  const [elegida, setElegida] = useState(plataformas.includes(plataformaActual) ? plataformaActual : plataformas[0]);
  const req = juego.details?.requisitos;
  const sistema = req?.sistemas?.[elegida];
  const minimo: Requisitos = (elegida === "windows" ? req?.minimo : sistema?.minimo) ?? {};
  const recomendado: Requisitos = (elegida === "windows" ? req?.recomendado : sistema?.recomendado) ?? {};
  const soMinimo = sistema?.soMinimo;
  const filas = FILAS_REQUISITOS.filter(([clave]) =>
    elegida === "android" ? ["so", "memoria", "almacenamiento", "notas"].includes(clave) : true,
  ).map(([clave, nombre]) => {
    let etiqueta = tj[nombre];
    if (clave === "so" && elegida === "android") etiqueta = "Android";
    if (clave === "directx" && elegida !== "windows") etiqueta = tj.graphicsApi;
    return { clave, etiqueta };
  });
  const hayValor = filas.some(({ clave }) => lleno(minimo[clave]) || lleno(recomendado[clave]));
  if (!hayValor && !lleno(soMinimo)) return null;
  const columna = (titulo: string, valores: Requisitos) => (
    <div className="requisitos-columna" data-prueba="requisitos-columna">
      <h3>{titulo}</h3>
      <dl>
        {filas.map(({ clave, etiqueta }) => (
          <div key={clave}>
            <dt>{etiqueta}</dt>
            <dd>{lleno(valores[clave]) ? valores[clave] : tj.toBeConfirmed}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
  return (
    <section className="ficha-seccion">
      <h2>{tj.systemRequirements}</h2>
      {plataformas.length > 1 && (
        <div className="chips-plataforma">
          {plataformas.map((p) => (
            <button
              key={p}
              type="button"
              className={`chip${p === elegida ? " activo" : ""}`}
              aria-pressed={p === elegida}
              onClick={() => setElegida(p)}
              data-prueba={`requisitos-${p}`}
            >
              {nombrePlataforma(p)}
            </button>
          ))}
        </div>
      )}
      {lleno(soMinimo) && <p className="tenue">{rellenar(tj.minimumVersion, { soMinimo: String(soMinimo) })}</p>}
      <div className="requisitos">
        {columna(tj.minimum, minimo)}
        {columna(tj.recommended, recomendado)}
      </div>
    </section>
  );
}

export function PermisosAndroid({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const ingles = usarAjustes().language === "en";
  const permisos = juego.android?.permisos ?? [];
  if (!juego.platforms.includes("android") || permisos.length === 0) return null;
  return (
    <section className="ficha-seccion">
      <h2>{tj.androidPermissions}</h2>
      <ul className="permisos" data-prueba="permisos">
        {permisos.map((p) => (
          <li key={p.permiso} className={p.peligroso ? "peligroso" : undefined}>
            {p.peligroso ? "⚠ " : "• "}
            {(ingles ? p.en : p.es) ?? p.permiso}
          </li>
        ))}
      </ul>
    </section>
  );
}
