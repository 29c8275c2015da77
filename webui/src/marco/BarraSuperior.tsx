import { ChevronLeft, ChevronRight, Download, Share2 } from "lucide-react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { usarSinConexion } from "../cuenta/api";
import { direccionParaCompartir, vistaJuegos } from "../juegos/vistaJuegos";
import { navegacion, necesitaConexion, usarEstadoNavegacion, type Seccion } from "../nucleo/navegacion";
import type { ClaveTextoApp } from "../textos/app";
import { usarTextos } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { Campana } from "../comunidad/notificaciones/Campana";
import { actualizacionLauncher } from "../ajustes/servicios";
import { sitioWeb } from "../nucleo/config";
import { LlamadaEnCabecera } from "./LlamadasMarco";

const PESTANAS: { seccion: Seccion; texto: ClaveTextoApp }[] = [
  { seccion: "tienda", texto: "store" },
  { seccion: "biblioteca", texto: "library" },
  { seccion: "comunidad", texto: "community" },
];

/** Copies the address to share and says so; the address shows either way. */
async function compartir(direccion: string, copiado: string, noCopiado: string) {
  try {
    await navigator.clipboard.writeText(direccion);
    avisar(`${copiado} ${direccion}`, "ok");
  } catch {
    avisar(`${noCopiado} ${direccion}`, "alerta");
  }
}

export function BarraSuperior() {
  const t = usarTextos();
  const { lugares, cursor } = usarEstadoNavegacion();
  const sinConexion = usarSinConexion();
  const actual = lugares[cursor];
  const ingles = usarAjustes().language === "en";
  return (
    <header className="topbar" data-arrastre data-prueba="barra-superior">
      <div className="flechas">
        <button
          type="button"
          className="flecha"
          title={`${t.back} (Alt+←)`}
          data-prueba="atras"
          disabled={cursor === 0}
          onClick={navegacion.atras}
        >
          <ChevronLeft size={22} aria-hidden />
        </button>
        <button
          type="button"
          className="flecha"
          title={`${t.forward} (Alt+→)`}
          data-prueba="adelante"
          disabled={cursor >= lugares.length - 1}
          onClick={navegacion.adelante}
        >
          <ChevronRight size={22} aria-hidden />
        </button>
      </div>
      <nav className="pestanas">
        {PESTANAS.map(({ seccion, texto }) => {
          const apagada = sinConexion && necesitaConexion(seccion);
          return (
            <button
              key={seccion}
              type="button"
              className={`pestana${actual.v === seccion ? " activa" : ""}`}
              data-prueba="pestana-superior"
              aria-current={actual.v === seccion ? "page" : undefined}
              disabled={apagada}
              title={apagada ? t.notAvailableOffline : undefined}
              onClick={() => navegacion.seccion(seccion)}
            >
              {t[texto]}
            </button>
          );
        })}
      </nav>
      <div className="topbar-espacio" />
      <LlamadaEnCabecera />
      <div className="botones-redondos">
        {!sinConexion && <Campana sitio={sitioWeb()} instalarLauncher={() => void actualizacionLauncher.instalar()} />}
        <button
          type="button"
          className="redondo glass"
          title={t.shareLink}
          data-prueba="compartir-pagina"
          onClick={() => void compartir(direccionParaCompartir(actual, ingles), t.linkCopied, t.linkNotCopied)}
        >
          <Share2 size={18} aria-hidden />
        </button>
        <button
          type="button"
          className="redondo glass"
          data-alterna-descargas
          title={sinConexion ? t.notAvailableOffline : t.activeDownloads}
          disabled={sinConexion}
          onClick={vistaJuegos.alternarDescargas}
        >
          <Download size={18} aria-hidden />
        </button>
      </div>
    </header>
  );
}
