// The profile picture dialog: the gallery by tabs, the preview, the own picture and its crop step.
import { tituloJuego } from "../../textos/titulosJuegos";
import { Check, Lock } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { createPortal } from "react-dom";
import type { Usuario } from "../../cuenta/sesion";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { textoError } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import { rellenar, usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { textosAvatares, type ClaveTextoAvatares } from "../comun/textosAvatares";
import type { AvatarGaleria, GaleriaAvatares } from "./formasAvatares";
import { rechazoArchivo, TIPOS_IMAGEN, type GaleriaAvataresTienda } from "./galeriaAvatares";
import { Recorte } from "./Recorte";
import { fraccionProgreso, textoProgreso, textoRequisito } from "./requisitos";
import "./avatares.css";

type Textos = TablaTextos<ClaveTextoAvatares>;
type Pestana = "velquora" | "juegos" | "personalizada";

export type OperacionesAvatares = Pick<
  GaleriaAvataresTienda,
  "galeria" | "elegir" | "usarPersonalizado" | "predeterminado" | "subir"
>;

const imagenDe = (a: AvatarGaleria) => a.url ?? a.url64;
const esActual = (g: GaleriaAvatares, a: AvatarGaleria) =>
  g.actual.avatarId === a.id && g.actual.tipo !== "predeterminado" && g.actual.tipo !== "personalizado";

function Requisitos({ a, t, ingles }: { a: AvatarGaleria; t: Textos; ingles: boolean }) {
  if (!a.requisito) return null;
  const progreso = textoProgreso(a.requisito, t, ingles);
  return (
    <span className="av-requisito">
      {textoRequisito(a.requisito, t, ingles)}
      {progreso && ` · ${progreso}`}
    </span>
  );
}

function Cuadricula(props: {
  avatares: readonly AvatarGaleria[];
  g: GaleriaAvatares;
  sel: string | null;
  elegir(a: AvatarGaleria): void;
  t: Textos;
  ingles: boolean;
}) {
  const { avatares, g, sel, elegir, t, ingles } = props;
  return (
    <div className="av-cuadricula">
      {avatares.map((a) => {
        const bloq = !a.desbloqueado;
        const requisito = a.requisito ? textoRequisito(a.requisito, t, ingles) : "";
        const clases = ["av-item", bloq && "bloq", sel === a.id && "sel", esActual(g, a) && "actual"];
        return (
          <button
            key={a.id}
            type="button"
            className={clases.filter(Boolean).join(" ")}
            title={bloq ? `${t.locked}: ${requisito}` : a.nombre}
            aria-pressed={sel === a.id}
            data-prueba={`avatar-${a.id}`}
            onClick={() => elegir(a)}
          >
            <span className="av-imagen">
              {imagenDe(a) && <img src={imagenDe(a)} alt="" loading="lazy" draggable={false} />}
              {bloq && <Lock className="av-candado" size={16} aria-hidden />}
            </span>
            <span className="av-nombre">{a.nombre}</span>
            {bloq && <Requisitos a={a} t={t} ingles={ingles} />}
          </button>
        );
      })}
    </div>
  );
}

interface PropsVista {
  g: GaleriaAvatares;
  sel: AvatarGaleria | null;
  usuario: Usuario;
  sinCambios: boolean;
  ocupado: boolean;
  usar(a: AvatarGaleria): void;
  t: Textos;
  ingles: boolean;
}

function VistaPrevia({ g, sel, usuario, sinCambios, ocupado, usar, t, ingles }: PropsVista) {
  const r = sel?.requisito;
  return (
    <aside className="av-vista" data-prueba="avatar-vista">
      <h3>{t.preview}</h3>
      {sel ? (
        <>
          <span className={`av-vista-imagen${sel.desbloqueado ? "" : " bloq"}`}>
            {imagenDe(sel) && <img src={imagenDe(sel)} alt="" />}
          </span>
          <strong>{sel.nombre}</strong>
          {sel.desbloqueado ? (
            <span className="av-estado ok">
              <Check size={14} aria-hidden /> {t.unlocked}
            </span>
          ) : (
            <span className="av-estado">
              <Lock size={14} aria-hidden /> {r ? textoRequisito(r, t, ingles) : t.locked}
            </span>
          )}
          {!sel.desbloqueado && r?.tipo === "horas" && (
            <span className="av-progreso" data-prueba="avatar-progreso">
              <span className="av-progreso-barra">
                <span className="av-progreso-relleno" style={{ width: `${fraccionProgreso(r)}%` }} />
              </span>
              {textoProgreso(r, t, ingles)}
            </span>
          )}
          {esActual(g, sel) ? (
            <span className="av-estado ok" data-prueba="avatar-es-actual">
              {t.current}
            </span>
          ) : (
            <button
              type="button"
              className="btn-secundario av-principal"
              disabled={!sel.desbloqueado || ocupado || sinCambios}
              data-prueba="avatar-usar"
              onClick={() => usar(sel)}
            >
              {t.use}
            </button>
          )}
        </>
      ) : (
        <>
          <FotoUsuario foto={usuario.avatar} grande />
          <p className="pista">{t.chooseOne}</p>
        </>
      )}
    </aside>
  );
}

export interface PropsDialogoAvatares {
  tienda: OperacionesAvatares;
  usuario: Usuario;
  cerrar(): void;
}

export function DialogoAvatares({ tienda, usuario, cerrar }: PropsDialogoAvatares) {
  const t = usarTabla(textosAvatares);
  const ingles = usarAjustes().language === "en";
  const [g, setG] = useState<GaleriaAvatares | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const [pestana, setPestana] = useState<Pestana>("velquora");
  const [selId, setSelId] = useState<string | null>(null);
  const [recorte, setRecorte] = useState<Blob | null>(null);
  const selector = useRef<HTMLInputElement>(null);
  const caja = useRef<HTMLDivElement>(null);
  const [recargas, setRecargas] = useState(0);
  const abierto = useRef(true);
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });
  useEffect(() => {
    abierto.current = true;
    return () => {
      abierto.current = false;
    };
  }, []);

  // On opening and after each successful action; a good answer clears an earlier failure's text.
  useEffect(() => {
    let vigente = true;
    tienda.galeria().then(
      (nueva) => {
        if (!vigente) return;
        setG(nueva);
        setError(null);
      },
      (e: unknown) => vigente && setError(textoError(e)),
    );
    return () => {
      vigente = false;
    };
  }, [tienda, recargas]);

  // While the crop step is open it is the top layer: Escape and the backdrop leave the gallery alone.
  useEffect(() => {
    if (recorte) return;
    return apilarCapa(() => cerrarActual.current(), { caja: () => caja.current });
  }, [recorte]);

  const correr = async (hacer: () => Promise<void>) => {
    setOcupado(true);
    setError(null);
    try {
      await hacer();
      setRecargas((n) => n + 1);
    } catch (e) {
      if (abierto.current) setError(textoError(e));
    } finally {
      if (abierto.current) setOcupado(false);
    }
  };

  const elegirArchivo = (e: ChangeEvent<HTMLInputElement>) => {
    const archivo = e.target.files?.[0];
    // Cleared, so choosing the same file again still counts as a choice.
    e.target.value = "";
    if (!archivo) return;
    const rechazo = rechazoArchivo(archivo);
    if (rechazo) {
      setError(t[rechazo]);
      return;
    }
    setError(null);
    setRecorte(archivo);
  };

  const todos = g ? [...g.velquora, ...g.juegos.flatMap((j) => j.avatares)] : [];
  const sel = todos.find((a) => a.id === selId) ?? null;
  const sinCambios = g !== null && g.cambiosRestantes <= 0;
  const verificado = usuario.emailVerified !== false;
  const grilla = (avatares: readonly AvatarGaleria[]) =>
    g && <Cuadricula avatares={avatares} g={g} sel={selId} elegir={(a) => setSelId(a.id)} t={t} ingles={ingles} />;

  return createPortal(
    <div
      className="modal-fondo"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !recorte) cerrar();
      }}
    >
      <div
        ref={caja}
        className="av-ventana glass"
        role="dialog"
        aria-modal="true"
        aria-label={t.title}
        tabIndex={-1}
        data-prueba="avatares"
      >
        <header className="av-cabecera">
          <h2>{t.title}</h2>
          {g &&
            (sinCambios ? (
              <span className="av-cambios rojo" data-prueba="avatar-cambios">
                {t.noChanges}
              </span>
            ) : (
              <span className="av-cambios" data-prueba="avatar-cambios">
                {rellenar(t.changesLeft, { n: g.cambiosRestantes })}
              </span>
            ))}
          <button type="button" className="btn-secundario" onClick={cerrar} data-prueba="avatar-cerrar">
            {t.close}
          </button>
        </header>
        {!g ? (
          !error && <p className="pista">{t.loading}</p>
        ) : (
          <div className="av-cuerpo">
            <div className="av-principal-col">
              <div className="av-pestanas" role="tablist">
                {(["velquora", "juegos", "personalizada"] as const).map((p) => (
                  <button
                    key={p}
                    type="button"
                    role="tab"
                    className={`av-pestana${pestana === p ? " on" : ""}`}
                    aria-selected={pestana === p}
                    data-prueba={`avatar-pestana-${p}`}
                    onClick={() => setPestana(p)}
                  >
                    {p === "velquora" ? t.velquora : p === "juegos" ? t.byGame : t.custom}
                  </button>
                ))}
              </div>
              <div className="av-lista" role="tabpanel">
                {pestana === "velquora" && grilla(g.velquora)}
                {pestana === "juegos" &&
                  (g.juegos.length === 0 ? (
                    <p className="pista">{t.noGames}</p>
                  ) : (
                    g.juegos.map((j) => (
                      <section key={j.juego.slug || j.juego.nombre}>
                        <h3>{tituloJuego(j.juego.slug || undefined, j.juego.nombre)}</h3>
                        {grilla(j.avatares)}
                      </section>
                    ))
                  ))}
                {pestana === "personalizada" && (
                  <div className="av-propia" data-prueba="avatar-propia">
                    {g.personalizado && (
                      <div className="av-propia-foto">
                        <img src={g.personalizado.url} alt="" data-prueba="avatar-propia-imagen" />
                        {g.actual.tipo === "personalizado" ? (
                          <span className="av-estado ok">{t.current}</span>
                        ) : (
                          <button
                            type="button"
                            className="btn-secundario av-principal"
                            disabled={ocupado || sinCambios}
                            data-prueba="avatar-usar-propia"
                            onClick={() => void correr(tienda.usarPersonalizado)}
                          >
                            {t.useCustom}
                          </button>
                        )}
                      </div>
                    )}
                    {!verificado ? (
                      <p className="rojo" data-prueba="avatar-verificar">
                        {t.verifyNeeded}
                      </p>
                    ) : (
                      <>
                        <button
                          type="button"
                          className="btn-secundario"
                          disabled={ocupado || sinCambios}
                          data-prueba="avatar-subir"
                          onClick={() => selector.current?.click()}
                        >
                          {t.upload}
                        </button>
                        <input
                          ref={selector}
                          type="file"
                          hidden
                          accept={TIPOS_IMAGEN.join(",")}
                          data-prueba="avatar-archivo"
                          onChange={elegirArchivo}
                        />
                        <p className="pista">{t.uploadHint}</p>
                      </>
                    )}
                  </div>
                )}
              </div>
              {g.actual.tipo !== "predeterminado" && (
                <button
                  type="button"
                  className="enlace"
                  disabled={ocupado}
                  data-prueba="avatar-predeterminado"
                  onClick={() => void correr(tienda.predeterminado)}
                >
                  {t.reset}
                </button>
              )}
            </div>
            <VistaPrevia
              g={g}
              sel={sel}
              usuario={usuario}
              sinCambios={sinCambios}
              ocupado={ocupado}
              usar={(a) => void correr(() => tienda.elegir(a.id))}
              t={t}
              ingles={ingles}
            />
          </div>
        )}
        {error && (
          <p className="rojo" data-prueba="avatar-error">
            {error}
          </p>
        )}
      </div>
      {recorte && (
        <Recorte
          archivo={recorte}
          subir={(imagen) => correr(() => tienda.subir(imagen))}
          fallo={setError}
          terminar={() => {
            setRecorte(null);
            setPestana("personalizada");
          }}
        />
      )}
    </div>,
    document.body,
  );
}
