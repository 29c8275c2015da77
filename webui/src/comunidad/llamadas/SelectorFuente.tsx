// The share's source picker: the shell's windows or monitors of one kind, each with a preview once it comes.
import { AppWindow, Monitor, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import type { FuenteCompartir } from "../../nucleo/contrato";
import type { TablaTextos } from "../../textos/app";
import { rellenar, usarTabla } from "../../textos/idioma";
import { BotonIcono } from "../../ui/BotonIcono";
import { CajaModal } from "../../ui/CajaModal";
import { textosLlamada, type ClaveTextoLlamada } from "./textosLlamada";
import type { LlamadasVoz } from "./tiposLlamada";
import "../../ui/dialogo.css";
import "./llamadas.css";

/**
 * The shell answers a preview only once its source delivered a frame; one that never does must not hold back
 * the previews after it.
 */
export const ESPERA_VISTA_MS = 4_000;

export type TipoFuente = FuenteCompartir["tipo"];

/** The sources of one kind, running games' windows first, otherwise in the shell's order. */
export const ordenarFuentes = (fuentes: readonly FuenteCompartir[], tipo: TipoFuente): FuenteCompartir[] =>
  fuentes.filter((f) => f.tipo === tipo).sort((a, b) => Number(b.juego) - Number(a.juego));

/** The small line under a source's title: the game mark, then its process or, for a monitor, its size. */
export function lineaFuente(f: FuenteCompartir, t: TablaTextos<ClaveTextoLlamada>): string {
  const linea = f.proceso || rellenar(t.sourceSize, { ancho: f.ancho, alto: f.alto });
  return f.juego ? rellenar(t.sourceGame, { linea }) : linea;
}

/** The preview's text, or null when it failed, came empty or took longer than the bound. */
function vistaConLimite(voz: LlamadasVoz, f: FuenteCompartir, ms: number): Promise<string | null> {
  return new Promise((resolver) => {
    const limite = setTimeout(() => resolver(null), ms);
    const fin = (texto: string | null) => {
      clearTimeout(limite);
      resolver(texto);
    };
    voz.vista({ tipo: f.tipo, id: f.id }).then(
      (texto) => fin(texto || null),
      () => fin(null),
    );
  });
}

export interface PropsSelector {
  tipo: TipoFuente;
  voz: LlamadasVoz;
  elegir: (fuente: FuenteCompartir) => void;
  cerrar: () => void;
  /** Where the keyboard goes back when the picker closes (the share button that opened the menu). */
  volverA?: HTMLElement | null;
}

const claveFuente = (f: Pick<FuenteCompartir, "tipo" | "id">) => `${f.tipo}:${f.id}`;

/** The source picker: the list first, then each preview in turn; closing it stops asking and drops answers. */
export function SelectorFuente({ tipo, voz, elegir, cerrar, volverA }: PropsSelector) {
  const t = usarTabla(textosLlamada);
  const idTitulo = useId();
  const primera = useRef<HTMLButtonElement>(null);
  const [fuentes, setFuentes] = useState<FuenteCompartir[] | null>(null);
  const [vistas, setVistas] = useState<Readonly<Record<string, string>>>({});

  useEffect(() => {
    let abierto = true;
    void (async () => {
      let lista: FuenteCompartir[] = [];
      try {
        lista = ordenarFuentes(await voz.fuentes(), tipo);
      } catch {
        // A list that cannot be read is an empty one.
      }
      if (!abierto) return;
      setFuentes(lista);
      for (const f of lista) {
        const imagen = await vistaConLimite(voz, f, ESPERA_VISTA_MS);
        if (!abierto) return;
        if (imagen) setVistas((v) => ({ ...v, [claveFuente(f)]: imagen }));
      }
    })();
    return () => {
      abierto = false;
    };
  }, [voz, tipo]);

  const hay = fuentes !== null && fuentes.length > 0;
  useEffect(() => {
    if (hay) primera.current?.focus({ preventScroll: true });
  }, [hay]);

  let cuerpo: ReactNode;
  if (fuentes === null)
    cuerpo = (
      <p className="cp-nota tenue" data-prueba="selector-cargando">
        {t.loading}
      </p>
    );
  else if (fuentes.length === 0)
    cuerpo = (
      <p className="cp-nota tenue" data-prueba="selector-vacio">
        {t.noWindows}
      </p>
    );
  else
    cuerpo = (
      <div className="cp-rejilla" data-prueba="selector-fuentes">
        {fuentes.map((f, i) => {
          const vista = vistas[claveFuente(f)];
          return (
            <button
              key={claveFuente(f)}
              ref={i === 0 ? primera : undefined}
              type="button"
              className="cp-fuente"
              title={f.titulo}
              data-prueba="selector-fuente"
              data-fuente={f.id}
              onClick={() => elegir(f)}
            >
              <span className="cp-vista">
                {vista ? (
                  <img src={`data:image/jpeg;base64,${vista}`} alt="" data-prueba="selector-vista" />
                ) : f.tipo === "monitor" ? (
                  <Monitor size={30} aria-hidden />
                ) : (
                  <AppWindow size={30} aria-hidden />
                )}
              </span>
              <b className="cp-fuente-titulo">{f.titulo}</b>
              <small className="tenue cp-fuente-linea">{lineaFuente(f, t)}</small>
            </button>
          );
        })}
      </div>
    );

  return (
    <CajaModal
      cerrar={cerrar}
      volverA={volverA}
      clase="cp-selector glass"
      nombre={{ id: idTitulo }}
      prueba="selector-fuente-dialogo"
      pruebaFondo="selector-fondo"
    >
      <div className="cp-cabecera">
        <h2 id={idTitulo} data-prueba="selector-titulo">
          {tipo === "monitor" ? t.pickMonitor : t.pickWindow}
        </h2>
        <BotonIcono
          className="cp-boton"
          titulo={t.cancel}
          aria-label={t.cancel}
          prueba="selector-cerrar"
          icono={<X size={16} aria-hidden />}
          onClick={cerrar}
        />
      </div>
      {cuerpo}
    </CajaModal>
  );
}
