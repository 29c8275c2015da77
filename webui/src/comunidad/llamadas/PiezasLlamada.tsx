// What a call looks like: the chat windows' call button, the bar of the call in progress and the calls layer
// (the bar's settings panel is AjustesLlamada's, the ringing cards TarjetaLlamada's, the share controls
// BotonesCompartir's, the screen viewer VisorPantalla's). They read the calls store and call its operations;
// they keep only their own view state (the settings panel open, the ticking clock).
import { Mic, MicOff, Phone, Settings } from "lucide-react";
import { useContext, useEffect, useState } from "react";
import { usarTabla } from "../../textos/idioma";
import { usarAltoEnRaiz } from "../../ui/altoEnRaiz";
import { BotonIcono } from "../../ui/BotonIcono";
import {
  ContextoLlamadas,
  usarDeLlamadas,
  usarEstadoLlamadas,
  usarLlamadas,
  usarPerfilLlamadas,
  type ServiciosLlamadas,
} from "./contextoLlamadas";
import { AjustesLlamada } from "./AjustesLlamada";
import { ControlesCompartir } from "./BotonesCompartir";
import { llamadaAbiertaDe, nombreVisible, otrosEnLlamada, tiempoTranscurrido } from "./nombresLlamada";
import { BotonColgar, TarjetaLlamada } from "./TarjetaLlamada";
import { textosLlamada } from "./textosLlamada";
import type { DestinoLlamada, EstadoLlamadas, LlamadaActual } from "./tiposLlamada";
import { VisorPantalla } from "./VisorPantalla";
import "./llamadas.css";

/** A badge's letter: the name's first, upper case; "?" without a name. */
export const inicialDe = (nombre: string | undefined): string =>
  nombre ? (Array.from(nombre)[0] ?? "?").toLocaleUpperCase() : "?";

function BotonLlamarCon({ s, destino, titulo }: { s: ServiciosLlamadas; destino: DestinoLlamada; titulo?: string }) {
  const t = usarTabla(textosLlamada);
  const abierta = usarDeLlamadas(s, (e) => llamadaAbiertaDe(e, destino));
  const enLlamada = usarDeLlamadas(s, (e) => e.actual !== null);
  const yo = usarPerfilLlamadas(s);
  const enOtra = enLlamada && !abierta;
  if (yo?.llamadas !== true && !abierta) return null;
  return (
    <BotonIcono
      className={`icon-btn ll-llamar${abierta ? " on" : ""}`}
      titulo={titulo ?? ("grupo" in destino ? t.callGroup : t.call)}
      disabled={enOtra}
      prueba="boton-llamar"
      icono={<Phone size={15} aria-hidden />}
      onClick={() => {
        if (!abierta) void s.voz.llamar(destino);
      }}
    />
  );
}

/** The call button of a chat window's header; a window without the calls store offers none. */
export function BotonLlamar({ destino, titulo }: { destino: DestinoLlamada; titulo?: string }) {
  const s = useContext(ContextoLlamadas);
  return s ? <BotonLlamarCon s={s} destino={destino} titulo={titulo} /> : null;
}

/** The status line under the bar's title; the clock ticks while the bar is shown. */
export function RelojLlamada({ actual }: { actual: LlamadaActual }) {
  const t = usarTabla(textosLlamada);
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    const reloj = setInterval(() => setAhora(Date.now()), 1_000);
    return () => clearInterval(reloj);
  }, []);
  let tiempo = "";
  if (actual.fase === "en_curso") {
    tiempo = tiempoTranscurrido(actual.empezo, ahora);
    if (actual.tipo === "grupo")
      tiempo += ` · ${actual.participantes.length}${actual.maximo === undefined ? "" : `/${actual.maximo}`}`;
  }
  // A narrow top bar keeps the time and drops the words before it.
  return (
    <span className="ll-estado tenue" data-prueba="llamada-tiempo">
      {actual.fase === "llamando" ? t.calling : <span data-prueba="llamada-fase">{`${t.inCall} · `}</span>}
      {tiempo}
    </span>
  );
}

/** One person's round badge: speaking, still connecting, muted. */
export function PersonaLlamada({
  nombre,
  titulo,
  habla,
  conectando,
  silenciado,
  prueba,
}: {
  nombre: string | undefined;
  titulo: string;
  habla: boolean;
  conectando: boolean;
  silenciado: boolean;
  prueba: string;
}) {
  return (
    <span
      className={`ll-persona${habla ? " habla" : ""}${conectando ? " conectando" : ""}`}
      title={titulo}
      data-prueba={prueba}
    >
      {inicialDe(nombre)}
      {silenciado && (
        <span className="ll-mute" data-prueba="marca-silencio">
          <MicOff size={9} aria-hidden />
        </span>
      )}
    </span>
  );
}

// Keyed by the call: the settings panel starts closed every time a bar is shown.
function BarraAbierta({
  s,
  e,
  actual,
  enCabecera,
}: {
  s: ServiciosLlamadas;
  e: EstadoLlamadas;
  actual: LlamadaActual;
  enCabecera: boolean;
}) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  // The settings button while its panel is open.
  const [ajustes, setAjustes] = useState<HTMLElement | null>(null);
  const otros = otrosEnLlamada(actual.participantes, yo?.id, e);
  return (
    <section
      role="region"
      aria-label={t.inCall}
      className={`ll-barra glass${enCabecera ? " en-cabecera" : ""}`}
      data-prueba="barra-llamada"
    >
      <div className="ll-titulo">
        <b data-prueba="llamada-titulo">{actual.titulo}</b>
        <RelojLlamada actual={actual} />
      </div>
      <div className="ll-personas">
        <PersonaLlamada
          nombre={yo?.usuario}
          titulo={t.you}
          habla={e.hablandoYo}
          conectando={false}
          silenciado={e.silenciado}
          prueba="persona-yo"
        />
        {otros.map((id) => {
          const r = e.remotos[id];
          const nombre = nombreVisible(r?.usuario);
          const conectado = r?.conectado === true;
          return (
            <PersonaLlamada
              key={id}
              nombre={r?.usuario}
              titulo={conectado ? nombre : `${nombre} (${t.connecting})`}
              habla={r?.hablando === true}
              conectando={!conectado}
              silenciado={r?.silenciado === true}
              prueba={`persona-${id}`}
            />
          );
        })}
      </div>
      <div className="ll-controles">
        <BotonIcono
          className={`ll-control${e.silenciado ? " apagado" : ""}`}
          titulo={e.silenciado ? t.unmute : t.mute}
          prueba="llamada-silenciar"
          icono={e.silenciado ? <MicOff size={16} aria-hidden /> : <Mic size={16} aria-hidden />}
          onClick={() => s.voz.silenciar(!e.silenciado)}
        />
        <ControlesCompartir s={s} e={e} />
        {!s.enOverlay && (
          <BotonIcono
            className={`ll-control${ajustes ? " abierto" : ""}`}
            titulo={t.settings}
            aria-expanded={ajustes !== null}
            prueba="llamada-ajustes"
            icono={<Settings size={16} aria-hidden />}
            onClick={(ev) => {
              const boton = ev.currentTarget;
              setAjustes((a) => (a ? null : boton));
              void s.voz.dispositivos();
            }}
          />
        )}
        <BotonColgar titulo={t.hangUp} prueba="llamada-colgar" alPulsar={() => void s.voz.colgar()} />
      </div>
      {ajustes && !s.enOverlay && <AjustesLlamada s={s} e={e} boton={ajustes} cerrar={() => setAjustes(null)} />}
    </section>
  );
}

/** The bar of the call in progress: inline in the main window's top bar, floating in the overlay. */
export function BarraLlamada({ enCabecera = false }: { enCabecera?: boolean }) {
  const s = usarLlamadas();
  const e = usarEstadoLlamadas(s);
  if (!e.actual) return null;
  return <BarraAbierta key={e.actual.id} s={s} e={e} actual={e.actual} enCabecera={enCabecera} />;
}

/**
 * The calls layer: the floating bar (unless the window shows the bar elsewhere), the remote screen's viewer
 * (not in the overlay) and the column of ringing cards, in list order; in its `arriba` form the column sits
 * under the top bar's right end.
 */
export function CapaLlamadas({ sinBarra = false }: { sinBarra?: boolean }) {
  const s = usarLlamadas();
  const enLlamada = usarDeLlamadas(s, (e) => e.actual !== null);
  const entrantes = usarDeLlamadas(s, (e) => e.entrantes);
  // Under the top bar the chat strip ends below the cards: their height stands on <html> for it.
  const columna = usarAltoEnRaiz("--alto-entrantes", entrantes.length > 0 && sinBarra);
  return (
    <>
      {enLlamada && !sinBarra && <BarraLlamada />}
      {enLlamada && !s.enOverlay && <VisorPantalla s={s} />}
      {entrantes.length > 0 && (
        <div ref={columna} className={`ll-entrantes${sinBarra ? " arriba" : ""}`} data-prueba="entrantes-llamada">
          {entrantes.map((x) => (
            <TarjetaLlamada key={x.id} id={x.id} />
          ))}
        </div>
      )}
    </>
  );
}
