// The settings cards of the in-game overlay and of screenshots and clips. The settings page places them and
// gives them the preference sync and the captures folder.
import { useMemo, useState, type KeyboardEvent } from "react";
import { ajustesApp, encendidoSalvoFalse, encendidoSoloTrue, usarAjustes, type Esquina } from "../nucleo/ajustesApp";
import { esWindowsPorAgente } from "../cuenta/plataforma";
import { puenteNativo } from "../nucleo/puente";
import { usarTabla } from "../textos/idioma";
import { Casilla, Chips, Pista, Tarjeta } from "../ui/Formulario";
import { ATAJO_CAPTURA, ATAJO_OVERLAY, leerAtajo } from "./atajoTeclado";
import {
  atajoCapturaDe,
  atajoOverlayDe,
  crearGuardadoAtajos,
  type GuardadoAtajos,
  type MensajeAtajo,
} from "./guardadoAtajos";
import { textosOverlay, type ClaveTextoOverlay } from "./textosOverlay";
import "./overlay.css";

interface PropsBoton {
  texto: string;
  aviso: string;
  deshabilitado?: boolean;
  prueba: string;
  alAtajo(atajo: string): void;
}

/** A key cap that, once clicked, takes the next combination pressed on it. */
function BotonAtajo({ texto, aviso, deshabilitado, prueba, alAtajo }: PropsBoton) {
  const [capturando, setCapturando] = useState(false);
  const tecla = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!capturando) return;
    e.preventDefault();
    if (e.key === "Escape") return setCapturando(false);
    const atajo = leerAtajo(e);
    if (!atajo) return;
    setCapturando(false);
    alAtajo(atajo);
  };
  return (
    <button
      type="button"
      className={`boton-atajo${capturando ? " capturando" : ""}`}
      data-prueba={prueba}
      disabled={deshabilitado}
      onClick={() => setCapturando(true)}
      onKeyDown={tecla}
      onBlur={() => setCapturando(false)}
    >
      {capturando ? aviso : <kbd>{texto}</kbd>}
    </button>
  );
}

function LineaMensaje({ mensaje, prueba }: { mensaje: MensajeAtajo | null; prueba: string }) {
  if (!mensaje) return null;
  return (
    <p className={mensaje.tipo === "ok" ? "pista" : "linea-error"} data-prueba={prueba} role="status">
      {mensaje.texto}
    </p>
  );
}

const ESQUINAS: [Esquina, ClaveTextoOverlay][] = [
  ["arriba-izquierda", "topLeft"],
  ["arriba-derecha", "topRight"],
  ["abajo-izquierda", "bottomLeft"],
  ["abajo-derecha", "bottomRight"],
];

/** Saving through the real bridge and settings; `sincronizar` hands the settings to the shell. */
export const usarGuardadoAtajos = function useGuardadoAtajos(sincronizar: () => void): GuardadoAtajos {
  const t = usarTabla(textosOverlay);
  return useMemo(
    () => crearGuardadoAtajos({ ajustes: ajustesApp, puente: puenteNativo, sincronizar, textos: () => t }),
    [sincronizar, t],
  );
};

export function TarjetaEnElJuego({ guardado, sincronizar }: { guardado: GuardadoAtajos; sincronizar(): void }) {
  const a = usarAjustes();
  const t = usarTabla(textosOverlay);
  const [mensaje, setMensaje] = useState<MensajeAtajo | null>(null);
  const activo = encendidoSalvoFalse(a.overlayActivo);
  const avisos = encendidoSalvoFalse(a.overlayAvisos);
  const atajo = atajoOverlayDe(a);
  const posicion = a.overlayPosicion ?? "arriba-derecha";
  const guardar = (s: string) => {
    setMensaje(null);
    void guardado.guardarOverlay(s).then((m) => m && setMensaje(m));
  };
  return (
    <Tarjeta prueba="overlay" titulo={t.cardInGame}>
      <Casilla
        prueba="overlay-activo"
        texto={t.overlayToggle}
        marcada={activo}
        cambiar={(v) => {
          ajustesApp.update({ overlayActivo: v });
          sincronizar();
        }}
      />
      <Pista>{t.overlayHint}</Pista>
      <div className="fila-atajo">
        <span>{t.shortcut}</span>
        <BotonAtajo
          texto={atajo}
          aviso={t.pressCombination}
          deshabilitado={!activo}
          prueba="overlay-atajo"
          alAtajo={guardar}
        />
        {atajo !== ATAJO_OVERLAY && (
          <button
            type="button"
            className="enlace"
            data-prueba="overlay-atajo-defecto"
            onClick={() => guardar(ATAJO_OVERLAY)}
          >
            {t.backToDefault}
          </button>
        )}
      </div>
      <LineaMensaje mensaje={mensaje} prueba="overlay-atajo-mensaje" />
      <Casilla
        prueba="overlay-avisos"
        texto={t.noticesToggle}
        marcada={avisos}
        deshabilitada={!activo}
        cambiar={(v) => ajustesApp.update({ overlayAvisos: v })}
      />
      <div className="fila-atajo">
        <span>{t.noticePosition}</span>
        <Chips
          prueba="overlay-posicion"
          etiqueta={t.noticePosition}
          opciones={ESQUINAS.map(([valor, clave]) => ({ valor, texto: t[clave] }))}
          marcado={(esquina) => esquina === posicion}
          deshabilitados={!activo || !avisos}
          elegir={(esquina) => ajustesApp.update({ overlayPosicion: esquina })}
        />
      </div>
      {/* Only Windows has an exclusive full screen nothing can be drawn over. */}
      {esWindowsPorAgente && <Pista>{t.exclusiveHint}</Pista>}
    </Tarjeta>
  );
}

interface PropsCapturas {
  guardado: GuardadoAtajos;
  sincronizar(): void;
  /** Opens the captures folder (the captures area's). */
  abrirCarpeta: () => void;
}

export function TarjetaCapturas({ guardado, sincronizar, abrirCarpeta }: PropsCapturas) {
  const a = usarAjustes();
  const t = usarTabla(textosOverlay);
  const [mensaje, setMensaje] = useState<MensajeAtajo | null>(null);
  const atajo = atajoCapturaDe(a);
  const guardar = (s: string) => {
    setMensaje(null);
    void guardado.guardarCaptura(s).then((m) => m && setMensaje(m));
  };
  return (
    <Tarjeta prueba="capturas" titulo={t.cardCaptures}>
      <Pista>{t.capturesHint}</Pista>
      <div className="fila-atajo">
        <span>{t.captureShortcut}</span>
        <BotonAtajo texto={atajo === "" ? "—" : atajo} aviso={t.pressKeys} prueba="captura-atajo" alAtajo={guardar} />
        {atajo !== ATAJO_CAPTURA && (
          <button
            type="button"
            className="enlace"
            data-prueba="captura-atajo-defecto"
            onClick={() => guardar(ATAJO_CAPTURA)}
          >
            {t.restoreF12}
          </button>
        )}
        {atajo !== "" && (
          <button type="button" className="enlace" data-prueba="captura-sin-atajo" onClick={() => guardar("")}>
            {t.noShortcut}
          </button>
        )}
      </div>
      <LineaMensaje mensaje={mensaje} prueba="captura-atajo-mensaje" />
      <Casilla
        prueba="clips-buffer"
        texto={t.bufferToggle}
        marcada={encendidoSoloTrue(a.clipsBuffer)}
        cambiar={(v) => {
          ajustesApp.update({ clipsBuffer: v });
          sincronizar();
        }}
      />
      <Pista>{t.bufferHint}</Pista>
      <div>
        <button type="button" className="btn-secundario" data-prueba="capturas-carpeta" onClick={abrirCarpeta}>
          {t.openCapturesFolder}
        </button>
      </div>
    </Tarjeta>
  );
}
