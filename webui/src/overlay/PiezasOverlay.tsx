// The overlay window's pieces: the open panel over the game and the corner of passing notices.
import { Clock, Gamepad2, Trophy } from "lucide-react";
import type { ReactNode } from "react";
import type { Esquina } from "../nucleo/ajustesApp";
import type { JuegoOverlay } from "../nucleo/contrato";
import type { TablaTextos } from "../textos/app";
import { usarAltoEnRaiz } from "../ui/altoEnRaiz";
import { VistaAvisos } from "../ui/VistaAvisos";
import type { ClaveTextoOverlay } from "./textosOverlay";
import { textoTiempoJuego } from "./tiempoJuego";

/** `children`: what heads the column (the achievements, while the panel is open). */
export function EsquinaAvisos({ posicion, children }: { posicion: Esquina; children?: ReactNode }) {
  return (
    <div className="overlay-esquina" data-esquina={posicion} data-prueba="overlay-avisos">
      {children}
      <VistaAvisos />
    </div>
  );
}

export function CabeceraJuego({
  juego,
  ahora,
  t,
}: {
  juego: JuegoOverlay;
  ahora: number;
  t: TablaTextos<ClaveTextoOverlay>;
}) {
  return (
    <div className="overlay-juego" data-prueba="overlay-juego">
      <Gamepad2 size={28} aria-hidden />
      <div>
        <strong data-prueba="overlay-titulo">{juego.titulo}</strong>
        <small>
          <Clock size={12} aria-hidden />{" "}
          <span data-prueba="overlay-tiempo">{textoTiempoJuego(ahora - juego.inicio)}</span> {t.ovThisSession}
        </small>
      </div>
    </div>
  );
}

interface PropsPanel {
  juego: JuegoOverlay | null;
  ahora: number;
  hora: string;
  atajo: string;
  t: TablaTextos<ClaveTextoOverlay>;
  /** The friends and capture columns, handed in by the window: other areas draw them. */
  amigos?: ReactNode;
  capturas?: ReactNode;
  abrirLauncher(): void;
  volverAlJuego(): void;
}

export function PanelOverlay({
  juego,
  ahora,
  hora,
  atajo,
  t,
  amigos,
  capturas,
  abrirLauncher,
  volverAlJuego,
}: PropsPanel) {
  // The corner's column stands under the header (overlay.css), however many lines it wraps to.
  const cabecera = usarAltoEnRaiz("--alto-cabecera-overlay", true);
  return (
    <div className="overlay-panel" data-prueba="overlay-panel">
      <header ref={cabecera} className="overlay-cabecera" data-prueba="overlay-cabecera">
        <span className="overlay-marca">VELQUORA</span>
        {juego && <CabeceraJuego juego={juego} ahora={ahora} t={t} />}
        <span className="overlay-hora" data-prueba="overlay-hora">
          {hora}
        </span>
        <button type="button" className="btn-secundario" data-prueba="overlay-abrir-launcher" onClick={abrirLauncher}>
          {t.ovOpenLauncher}
        </button>
        <button
          type="button"
          className="btn-instalar overlay-volver"
          data-prueba="overlay-volver"
          onClick={volverAlJuego}
        >
          {t.ovBackToGame} <kbd>{atajo}</kbd>
        </button>
      </header>
      <div className="overlay-cuerpo">
        {amigos && (
          <section className="overlay-tarjeta overlay-amigos glass" data-prueba="overlay-amigos">
            {amigos}
          </section>
        )}
        {capturas}
        <section className="overlay-tarjeta glass" data-prueba="overlay-logros">
          <h3>
            <Trophy size={16} aria-hidden /> {t.ovAchievements}
          </h3>
          <p>{t.ovAchievementsHint}</p>
        </section>
      </div>
    </div>
  );
}
