// Keeps a fault in one part of the window inside that part: the rest stays usable, and the part
// shows what went wrong with a way back.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { rellenar, usarTextos } from "../textos/idioma";
import "./botones.css";
import "./limiteError.css";

interface Props {
  /** The part's name, as the user knows it. */
  area: string;
  /** The way back: what the button says and does before the part is drawn again. */
  volver: { texto: string; accion(): void };
  /** A change of this value (a new place) draws the part again. */
  reinicio?: unknown;
  /** Drawn above the notice, for a part that also held the window's own controls. */
  cabecera?: ReactNode;
  children: ReactNode;
}

interface Estado {
  error: unknown;
  fallo: boolean;
}

const mensajeDe = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

function AvisoError({ area, error, texto, volver }: { area: string; error: unknown; texto: string; volver(): void }) {
  const t = usarTextos();
  return (
    <section className="error-area glass" role="alert" data-prueba="error-area">
      <h2>{rellenar(t.areaFailed, { area })}</h2>
      <p className="tenue">{t.areaFailedHint}</p>
      {mensajeDe(error) && <p className="error-area-detalle">{mensajeDe(error)}</p>}
      <button type="button" className="btn-secundario" data-prueba="error-area-volver" onClick={volver}>
        {texto}
      </button>
    </section>
  );
}

export class LimiteError extends Component<Props, Estado> {
  state: Estado = { error: null, fallo: false };

  static getDerivedStateFromError(error: unknown): Estado {
    return { error, fallo: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`[Velquora] ${this.props.area}:`, error, info.componentStack);
  }

  componentDidUpdate(antes: Props) {
    if (this.state.fallo && !Object.is(antes.reinicio, this.props.reinicio))
      this.setState({ error: null, fallo: false });
  }

  private volver = () => {
    this.props.volver.accion();
    this.setState({ error: null, fallo: false });
  };

  render() {
    if (!this.state.fallo) return this.props.children;
    const { area, volver, cabecera } = this.props;
    return (
      <>
        {cabecera}
        <AvisoError area={area} error={this.state.error} texto={volver.texto} volver={this.volver} />
      </>
    );
  }
}
