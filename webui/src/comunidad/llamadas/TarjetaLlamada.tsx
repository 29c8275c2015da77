// A ringing call's card, or a call to rejoin after a reload, and the red hang-up button it shares with the bar.
import { Phone, PhoneCall, PhoneOff } from "lucide-react";
import { useState } from "react";
import { usarTabla } from "../../textos/idioma";
import { BotonIcono } from "../../ui/BotonIcono";
import { usarDeLlamadas, usarLlamadas } from "./contextoLlamadas";
import { textosLlamada } from "./textosLlamada";
import "./llamadas.css";

/** The red hang-up button: the bar's, and a ringing card's decline. */
export function BotonColgar({ titulo, prueba, alPulsar }: { titulo: string; prueba: string; alPulsar: () => void }) {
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

/** One ringing call, or a call to rejoin after a reload; nothing once it is gone. */
export function TarjetaLlamada({ id }: { id: string }) {
  const s = usarLlamadas();
  const t = usarTabla(textosLlamada);
  const entrada = usarDeLlamadas(s, (e) => e.entrantes.find((x) => x.id === id));
  const ocupado = usarDeLlamadas(s, (e) => e.actual !== null);
  // In the main window, unseen from the click while the answer is under way. It keeps its box until the call is
  // entered: the column's height, which the page's other floating parts read from <html>, changes then, with the
  // call's own redraw, and not while the page waits for the microphone (a change on <html> restyles the page).
  const [atendiendo, setAtendiendo] = useState(false);
  if (!entrada) return null;
  return (
    <div
      role="alertdialog"
      aria-label={entrada.titulo}
      className="ll-tarjeta glass"
      style={atendiendo ? { visibility: "hidden" } : undefined}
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
            // Still ringing once it ends (an answer already under way ignored this one): shown again. One that
            // entered the call is gone when the views hear of it; a redraw now would be before its peers connect.
            void s.voz.atender(id).finally(() => {
              if (s.voz.estado().entrantes.some((x) => x.id === id)) setAtendiendo(false);
            });
          }}
        >
          <Phone size={15} aria-hidden />
          {entrada.retomar ? t.rejoin : t.answer}
        </button>
      </div>
    </div>
  );
}
