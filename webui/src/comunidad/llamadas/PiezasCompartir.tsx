// Screen share on screen: the share menu and its source picker, the chat windows' share button, the call
// bar's share controls and the viewer of someone else's screen. Like the other call pieces they read the calls
// store and keep only their own view state (the open menu and picker, the viewer's size and closed flag).
import {
  AppWindow,
  Expand,
  Eye,
  Gamepad2,
  Gauge,
  Maximize2,
  Minimize2,
  Monitor,
  MonitorPlay,
  ScreenShare,
  ScreenShareOff,
  X,
} from "lucide-react";
import { useContext, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { textoError } from "../../nucleo/puente";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import type { TablaTextos } from "../../textos/app";
import { rellenar, usarTabla } from "../../textos/idioma";
import { avisar } from "../../ui/avisos";
import { apilarCapa } from "../../ui/capas";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import { ContextoLlamadas, usarEstadoLlamadas, usarPerfilLlamadas, type ServiciosLlamadas } from "./contextoLlamadas";
import { llamadaAbiertaDe, nombreVisible } from "./nombresLlamada";
import { textosLlamada, type ClaveTextoLlamada } from "./textosLlamada";
import type { FuenteCompartir } from "../../nucleo/contrato";
import type { DestinoLlamada, EstadoLlamadas, LlamadasVoz, TipoCompartir } from "./tiposLlamada";
import "../../ui/dialogo.css";
import "./llamadas.css";

/** Raised by the bar's watch button: the viewer shows itself again after the user closed it. */
export const EVENTO_VER_PANTALLA = "velquora-ver-pantalla";

/**
 * The shell answers a preview only once its source delivered a frame; one that never does must not hold back
 * the previews after it.
 */
export const ESPERA_VISTA_MS = 4_000;

type Iniciar = (tipo: TipoCompartir, fuente?: FuenteCompartir) => void;
type TipoFuente = FuenteCompartir["tipo"];
type Textos = TablaTextos<ClaveTextoLlamada>;

/** The sources of one kind, running games' windows first, otherwise in the shell's order. */
export const ordenarFuentes = (fuentes: readonly FuenteCompartir[], tipo: TipoFuente): FuenteCompartir[] =>
  fuentes.filter((f) => f.tipo === tipo).sort((a, b) => Number(b.juego) - Number(a.juego));

/** The small line under a source's title: the game mark, then its process or, for a monitor, its size. */
export function lineaFuente(f: FuenteCompartir, t: Textos): string {
  const linea = f.proceso || rellenar(t.sourceSize, { ancho: f.ancho, alto: f.alto });
  return f.juego ? rellenar(t.sourceGame, { linea }) : linea;
}

/** Who else shares a screen in my call; null when nobody does or I do. */
export function otroQueComparte(e: EstadoLlamadas, yo: string | undefined): string | null {
  if (e.pantallaDe === null || e.compartiendo || e.pantallaDe === yo) return null;
  return e.pantallaDe;
}

/** The whole screen: with a single monitor there is nothing to pick. */
async function compartirMonitor(voz: LlamadasVoz, iniciar: Iniciar, elegir: (tipo: TipoFuente) => void) {
  try {
    const monitores = (await voz.fuentes()).filter((f) => f.tipo === "monitor");
    if (monitores.length === 1) iniciar("pantalla", monitores[0]);
    else elegir("monitor");
  } catch (error) {
    avisar(textoError(error));
  }
}

export function opcionesCompartir(
  t: Textos,
  voz: LlamadasVoz,
  iniciar: Iniciar,
  elegir: (tipo: TipoFuente) => void,
): OpcionMenu[] {
  return [
    { texto: t.shareGame, icono: <Gamepad2 size={15} />, accion: () => iniciar("juego"), prueba: "compartir-juego" },
    { texto: t.shareApp, icono: <AppWindow size={15} />, accion: () => elegir("ventana"), prueba: "compartir-app" },
    {
      texto: t.shareScreen,
      icono: <Monitor size={15} />,
      accion: () => void compartirMonitor(voz, iniciar, elegir),
      prueba: "compartir-monitor",
    },
    {
      texto: t.autoQuality,
      icono: <Gauge size={15} />,
      accion: () => {},
      deshabilitada: true,
      separador: true,
      prueba: "compartir-calidad",
    },
  ];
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
  const caja = useRef<HTMLDivElement>(null);
  const primera = useRef<HTMLButtonElement>(null);
  const [fuentes, setFuentes] = useState<FuenteCompartir[] | null>(null);
  const [vistas, setVistas] = useState<Readonly<Record<string, string>>>({});
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });

  useEffect(() => {
    const propia = caja.current;
    const quitar = apilarCapa(() => cerrarActual.current(), { caja: () => propia });
    return () => {
      quitar();
      if (volverA?.isConnected) volverA.focus({ preventScroll: true });
    };
  }, [volverA]);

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

  return createPortal(
    <div
      className="modal-fondo"
      data-prueba="selector-fondo"
      onMouseDown={(ev) => {
        if (ev.target === ev.currentTarget) cerrar();
      }}
    >
      <div
        ref={caja}
        className="cp-selector glass"
        role="dialog"
        aria-modal="true"
        aria-labelledby={idTitulo}
        tabIndex={-1}
        data-prueba="selector-fuente-dialogo"
      >
        <div className="cp-cabecera">
          <h2 id={idTitulo} data-prueba="selector-titulo">
            {tipo === "monitor" ? t.pickMonitor : t.pickWindow}
          </h2>
          <button
            type="button"
            className="cp-boton"
            title={t.cancel}
            aria-label={t.cancel}
            data-prueba="selector-cerrar"
            onClick={cerrar}
          >
            <X size={16} aria-hidden />
          </button>
        </div>
        {cuerpo}
      </div>
    </div>,
    document.body,
  );
}

/**
 * The share menu of one button and the picker it may open; both outlive the click that opened them. `iniciar`
 * receives the choice: the kind, and the source when one was picked.
 */
const usarMenuCompartir = function useMenuCompartir(voz: LlamadasVoz, iniciar: Iniciar) {
  const t = usarTabla(textosLlamada);
  const [menu, setMenu] = useState<{ x: number; y: number; titulo: string } | null>(null);
  const [selector, setSelector] = useState<{ tipo: TipoFuente; volverA: HTMLElement } | null>(null);
  const abridor = useRef<HTMLElement | null>(null);
  const abrir = (boton: HTMLElement, dx: number, titulo: string) => {
    const r = boton.getBoundingClientRect();
    abridor.current = boton;
    setMenu({ x: r.left + dx, y: r.bottom + 6, titulo });
  };
  const elegir = (tipo: TipoFuente) => {
    if (abridor.current) setSelector({ tipo, volverA: abridor.current });
  };
  const vista = (
    <>
      {menu && (
        <MenuContextual
          x={menu.x}
          y={menu.y}
          titulo={menu.titulo}
          opciones={opcionesCompartir(t, voz, iniciar, elegir)}
          cerrar={() => setMenu(null)}
        />
      )}
      {selector && (
        <SelectorFuente
          tipo={selector.tipo}
          voz={voz}
          volverA={selector.volverA}
          cerrar={() => setSelector(null)}
          elegir={(f) => {
            setSelector(null);
            iniciar(f.tipo === "monitor" ? "pantalla" : "aplicacion", f);
          }}
        />
      )}
    </>
  );
  return { abrir, vista };
};

function BotonCompartirCon({ s, destino }: { s: ServiciosLlamadas; destino: DestinoLlamada }) {
  const t = usarTabla(textosLlamada);
  const e = usarEstadoLlamadas(s);
  const yo = usarPerfilLlamadas(s);
  const menu = usarMenuCompartir(s.voz, (tipo, fuente) => void s.voz.compartirCon(destino, tipo, fuente));
  if (yo?.pantalla !== true || s.enOverlay) return null;
  const abierta = llamadaAbiertaDe(e, destino);
  if (abierta && e.compartiendo)
    return (
      <button
        type="button"
        className="icon-btn ll-compartir parar"
        title={t.stopShare}
        data-prueba="boton-dejar-compartir"
        onClick={() => void s.voz.dejarDeCompartir()}
      >
        <ScreenShareOff size={15} aria-hidden />
      </button>
    );
  const enOtra = e.actual !== null && !abierta;
  const otroComparte = abierta && otroQueComparte(e, yo.id) !== null;
  return (
    <>
      <button
        type="button"
        className="icon-btn ll-compartir"
        title={enOtra ? t.busyOther : t.share}
        disabled={enOtra || otroComparte}
        data-prueba="boton-compartir"
        onClick={(ev) => menu.abrir(ev.currentTarget, -140, abierta ? t.share : t.shareAndCall)}
      >
        <ScreenShare size={15} aria-hidden />
      </button>
      {menu.vista}
    </>
  );
}

/** The share button of a chat window's header, beside the call button. */
export function BotonCompartirPantalla({ destino }: { destino: DestinoLlamada }) {
  const s = useContext(ContextoLlamadas);
  return s ? <BotonCompartirCon s={s} destino={destino} /> : null;
}

/** The call bar's stop, share and watch buttons. */
export function ControlesCompartir({ s, e }: { s: ServiciosLlamadas; e: EstadoLlamadas }) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  const menu = usarMenuCompartir(s.voz, (tipo, fuente) => void s.voz.compartir(tipo, fuente));
  const otro = otroQueComparte(e, yo?.id);
  const nombre = otro === null ? "" : nombreVisible(e.remotos[otro]?.usuario);
  return (
    <>
      {e.compartiendo ? (
        <button
          type="button"
          className="ll-control ll-compartiendo"
          title={rellenar(t.both, { a: t.sharing, b: t.stopShare })}
          data-prueba="llamada-dejar-compartir"
          onClick={() => void s.voz.dejarDeCompartir()}
        >
          <ScreenShareOff size={16} aria-hidden />
        </button>
      ) : (
        yo?.pantalla === true &&
        !s.enOverlay && (
          <button
            type="button"
            className="ll-control"
            title={otro === null ? t.share : rellenar(t.whoIsSharing, { nombre, isSharing: t.isSharing })}
            disabled={otro !== null}
            data-prueba="llamada-compartir"
            onClick={(ev) => menu.abrir(ev.currentTarget, -60, t.share)}
          >
            <ScreenShare size={16} aria-hidden />
          </button>
        )
      )}
      {otro !== null && (
        <button
          type="button"
          className="ll-control ll-ver"
          title={
            s.enOverlay
              ? rellenar(t.sentences, {
                  a: rellenar(t.whoIsSharing, { nombre, isSharing: t.isSharing }),
                  b: t.watchInLauncher,
                })
              : rellenar(t.watchWhom, { watch: t.watch, nombre })
          }
          data-prueba="llamada-ver-pantalla"
          onClick={() => {
            if (!s.enOverlay) window.dispatchEvent(new Event(EVENTO_VER_PANTALLA));
          }}
        >
          <Eye size={16} aria-hidden />
        </button>
      )}
      {menu.vista}
    </>
  );
}

/** Full screen for the video; a refusal changes nothing. */
function aPantallaCompleta(video: HTMLVideoElement | null) {
  try {
    void video?.requestFullscreen?.()?.catch(() => {});
  } catch {
    // Refused: the panel stays as it is.
  }
}

/** Someone else's screen in a floating panel; closed, it comes back with the next sharer or the watch button. */
export function VisorPantalla({ s }: { s: ServiciosLlamadas }) {
  const t = usarTabla(textosLlamada);
  const e = usarEstadoLlamadas(s);
  const yo = usarPerfilLlamadas(s);
  const flujo = usarAlmacen(s.voz.subscribePantalla, s.voz.pantallaRemota);
  const video = useRef<HTMLVideoElement>(null);
  const quien = otroQueComparte(e, yo?.id);
  const [cerrado, setCerrado] = useState(false);
  const [grande, setGrande] = useState(false);
  const [previo, setPrevio] = useState(quien);
  if (previo !== quien) {
    setPrevio(quien);
    setCerrado(false);
  }
  useEffect(() => {
    if (video.current) video.current.srcObject = flujo;
  }, [flujo, quien, cerrado]);
  useEffect(() => {
    const ver = () => setCerrado(false);
    window.addEventListener(EVENTO_VER_PANTALLA, ver);
    return () => window.removeEventListener(EVENTO_VER_PANTALLA, ver);
  }, []);
  if (quien === null || cerrado) return null;
  const nombre = nombreVisible(e.remotos[quien]?.usuario);
  return (
    <section
      role="region"
      aria-label={rellenar(t.whoIsSharing, { nombre, isSharing: t.isSharing })}
      className={`cp-visor glass${grande ? " grande" : ""}`}
      data-prueba="visor-pantalla"
    >
      <div className="cp-visor-cabecera">
        <MonitorPlay size={16} aria-hidden className="cp-visor-icono" />
        <div className="cp-visor-quien">
          <b data-prueba="visor-nombre">{nombre}</b>
          <small className="tenue">{t.isSharing}</small>
        </div>
        <button
          type="button"
          className="cp-boton"
          title={grande ? t.smaller : t.bigger}
          data-prueba="visor-tamano"
          onClick={() => setGrande((g) => !g)}
        >
          {grande ? <Minimize2 size={15} aria-hidden /> : <Maximize2 size={15} aria-hidden />}
        </button>
        <button
          type="button"
          className="cp-boton"
          title={t.fullscreen}
          disabled={!flujo}
          data-prueba="visor-completa"
          onClick={() => aPantallaCompleta(video.current)}
        >
          <Expand size={15} aria-hidden />
        </button>
        <button
          type="button"
          className="cp-boton"
          title={t.close}
          data-prueba="visor-cerrar"
          onClick={() => setCerrado(true)}
        >
          <X size={15} aria-hidden />
        </button>
      </div>
      <div className="cp-visor-cuerpo">
        {flujo ? (
          <video
            ref={video}
            className="cp-video"
            muted
            autoPlay
            playsInline
            data-prueba="visor-video"
            onDoubleClick={() => aPantallaCompleta(video.current)}
          />
        ) : (
          <p className="cp-nota tenue" data-prueba="visor-esperando">
            {t.waiting}
          </p>
        )}
      </div>
    </section>
  );
}
