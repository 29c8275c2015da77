// The profile picture dialog: the gallery by tabs, the preview, the own picture and its crop step.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { createPortal } from "react-dom";
import type { Usuario } from "../../cuenta/sesion";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { textoError } from "../../nucleo/puente";
import { rellenar, usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import { textosAvatares } from "../comun/textosAvatares";
import { AvataresPorJuego, Cuadricula } from "./CuadriculaAvatares";
import { FotoPropia } from "./FotoPropia";
import { todosLosAvatares, type AvatarGaleria, type GaleriaAvatares } from "./formasAvatares";
import { rechazoArchivo, type GaleriaAvataresTienda } from "./galeriaAvatares";
import { Recorte } from "./Recorte";
import { VistaPrevia } from "./VistaPreviaAvatar";
import "./avatares.css";

type Pestana = "velquora" | "juegos" | "personalizada";

export type OperacionesAvatares = Pick<
  GaleriaAvataresTienda,
  "galeria" | "elegir" | "usarPersonalizado" | "predeterminado" | "subir"
>;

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

  const todos = g ? todosLosAvatares(g) : [];
  const sel = todos.find((a) => a.id === selId) ?? null;
  const sinCambios = g !== null && g.cambiosRestantes <= 0;
  const comunes = g && { g, sel: selId, elegir: (a: AvatarGaleria) => setSelId(a.id), t, ingles };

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
                {pestana === "velquora" && comunes && <Cuadricula {...comunes} avatares={g.velquora} />}
                {pestana === "juegos" && comunes && <AvataresPorJuego {...comunes} />}
                {pestana === "personalizada" && (
                  <FotoPropia
                    g={g}
                    verificado={usuario.emailVerified !== false}
                    bloqueada={ocupado || sinCambios}
                    usar={() => void correr(tienda.usarPersonalizado)}
                    elegir={elegirArchivo}
                    t={t}
                  />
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
