// What a call looks like: the chat windows' call button, the bar of the call in progress with its settings,
// and the cards of ringing calls (the share controls are BotonesCompartir's, the screen viewer VisorPantalla's). They read
// the calls store and call its operations; they keep only their own view state (the settings panel, the
// ticking clock).
import { Mic, MicOff, Phone, PhoneCall, PhoneOff, Settings } from "lucide-react";
import { useContext, useEffect, useState } from "react";
import { usarTabla } from "../../textos/idioma";
import { BotonIcono } from "../../ui/BotonIcono";
import {
  ContextoLlamadas,
  usarDeLlamadas,
  usarEstadoLlamadas,
  usarLlamadas,
  usarPerfilLlamadas,
  type ServiciosLlamadas,
} from "./contextoLlamadas";
import { ControlesCompartir } from "./BotonesCompartir";
import { llamadaAbiertaDe, nombreVisible, tiempoTranscurrido } from "./nombresLlamada";
import { textosLlamada } from "./textosLlamada";
import type { DestinoLlamada, Dispositivo, EstadoLlamadas, LlamadaActual } from "./tiposLlamada";
import { VisorPantalla } from "./VisorPantalla";
import "./llamadas.css";

/**
 * The participants other than me. Until my profile loads (the overlay's friends store) my own id is not
 * known; only those the mesh made an entry for are surely someone else.
 */
const otrosEnLlamada = (participantes: readonly string[], yo: string | undefined, e: EstadoLlamadas) =>
  participantes.filter((p) => (yo === undefined ? e.remotos[p] !== undefined : p !== yo));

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

/** The red hang-up button: the bar's, and a ringing card's decline. */
function BotonColgar({ titulo, prueba, alPulsar }: { titulo: string; prueba: string; alPulsar: () => void }) {
  return (
    <BotonIcono
      className="ll-control ll-colgar"
      titulo={titulo}
      prueba={prueba}
      icono={<PhoneOff size={16} aria-hidden />}
      onClick={alPulsar}
    />
  );
}

/** Microphone, output and each other participant's volume. */
function CampoDispositivo(p: {
  titulo: string;
  porDefecto: string;
  prueba: string;
  elegido: string | null;
  lista: Dispositivo[];
  elegir: (id: string) => void;
}) {
  return (
    <label className="ll-campo">
      <span>{p.titulo}</span>
      <select value={p.elegido ?? ""} data-prueba={p.prueba} onChange={(ev) => p.elegir(ev.target.value)}>
        <option value="">{p.porDefecto}</option>
        {p.lista.map((m) => (
          <option key={m.id} value={m.id}>
            {m.nombre}
          </option>
        ))}
      </select>
    </label>
  );
}

export function AjustesLlamada({ s, e }: { s: ServiciosLlamadas; e: EstadoLlamadas }) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  const otros = otrosEnLlamada(e.actual?.participantes ?? [], yo?.id, e);
  return (
    <div className="ll-ajustes glass" data-prueba="panel-ajustes-llamada">
      <CampoDispositivo
        titulo={t.mic}
        porDefecto={t.def}
        prueba="elegir-mic"
        elegido={e.mic}
        lista={e.microfonos}
        elegir={(id) => void s.voz.elegirMic(id)}
      />
      {e.salidas.length > 0 && (
        <CampoDispositivo
          titulo={t.output}
          porDefecto={t.def}
          prueba="elegir-salida"
          elegido={e.salida}
          lista={e.salidas}
          elegir={(id) => s.voz.elegirSalida(id)}
        />
      )}
      {otros.map((id) => (
        <label key={id} className="ll-campo">
          <span>{`${nombreVisible(e.remotos[id]?.usuario)} · ${t.volume}`}</span>
          <input
            type="range"
            min={0}
            max={1}
            step={0.05}
            value={e.remotos[id]?.volumen ?? 1}
            data-prueba={`volumen-${id}`}
            onChange={(ev) => s.voz.volumen(id, Number(ev.target.value))}
          />
        </label>
      ))}
    </div>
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
  const [ajustes, setAjustes] = useState(false);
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
            aria-expanded={ajustes}
            prueba="llamada-ajustes"
            icono={<Settings size={16} aria-hidden />}
            onClick={() => {
              setAjustes((a) => !a);
              void s.voz.dispositivos();
            }}
          />
        )}
        <BotonColgar titulo={t.hangUp} prueba="llamada-colgar" alPulsar={() => void s.voz.colgar()} />
      </div>
      {ajustes && !s.enOverlay && <AjustesLlamada s={s} e={e} />}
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

/** One ringing call, or a call to rejoin after a reload; nothing once it is gone. */
export function TarjetaLlamada({ id }: { id: string }) {
  const s = usarLlamadas();
  const t = usarTabla(textosLlamada);
  const entrada = usarDeLlamadas(s, (e) => e.entrantes.find((x) => x.id === id));
  const ocupado = usarDeLlamadas(s, (e) => e.actual !== null);
  // In the main window, gone from the click while the answer is under way: taking it away then, while the
  // page waits for the microphone and the platform, keeps that redraw off the call's first descriptions.
  const [atendiendo, setAtendiendo] = useState(false);
  if (!entrada || atendiendo) return null;
  return (
    <div
      role="alertdialog"
      aria-label={entrada.titulo}
      className="ll-tarjeta glass"
      data-prueba={`tarjeta-llamada-${id}`}
    >
      <span className="ll-icono-sonando">
        <PhoneCall size={18} aria-hidden />
      </span>
      <div className="ll-texto" data-prueba="texto-tarjeta-llamada">
        {entrada.retomar ? (
          <>
            {t.stillIn} <b>{entrada.titulo}</b>
            <small className="tenue">{t.stillInHint}</small>
          </>
        ) : entrada.tipo === "grupo" ? (
          <>
            <b>{entrada.deUsuario}</b> {t.groupCall} <b>{entrada.titulo}</b>
          </>
        ) : (
          <>
            <b>{entrada.deUsuario}</b> {t.incoming}
          </>
        )}
        {ocupado && (
          <small className="tenue" data-prueba="ocupado-tarjeta-llamada">
            {t.busy}
          </small>
        )}
      </div>
      <div className="ll-botones">
        <BotonColgar
          titulo={entrada.retomar ? t.hangUp : t.decline}
          prueba={`llamada-rechazar-${id}`}
          alPulsar={() => void s.voz.rechazar(id)}
        />
        <button
          type="button"
          className="ll-atender"
          title={t.answer}
          data-prueba={`llamada-atender-${id}`}
          onClick={() => {
            // The overlay only forwards the answer, at once: its card goes when the main window's state says.
            if (s.enOverlay) {
              void s.voz.atender(id);
              return;
            }
            setAtendiendo(true);
            // Still ringing once it ends (an answer already under way ignored this one): shown again.
            void s.voz.atender(id).finally(() => setAtendiendo(false));
          }}
        >
          <Phone size={15} aria-hidden />
          {entrada.retomar ? t.rejoin : t.answer}
        </button>
      </div>
    </div>
  );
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
  return (
    <>
      {enLlamada && !sinBarra && <BarraLlamada />}
      {enLlamada && !s.enOverlay && <VisorPantalla s={s} />}
      {entrantes.length > 0 && (
        <div className={`ll-entrantes${sinBarra ? " arriba" : ""}`} data-prueba="entrantes-llamada">
          {entrantes.map((x) => (
            <TarjetaLlamada key={x.id} id={x.id} />
          ))}
        </div>
      )}
    </>
  );
}
