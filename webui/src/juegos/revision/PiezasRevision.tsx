// The pieces of the review page: a submission's card with its seal, data, scan state and actions, the
// card of a test whose submission was resolved, and the risk box shown before a risky install.
import { Pause } from "lucide-react";
import type { ReactNode } from "react";
import type { TablaTextos } from "../../textos/app";
import { formatoTamano } from "../../textos/formato";
import { usarTabla } from "../../textos/idioma";
import { Boton, CancelarConfirmar } from "../../ui/Acciones";
import { Dialogo } from "../../ui/Dialogo";
import { porcentaje, sinTerminar } from "../comun/bibliotecaVista";
import { ListaDatos } from "../comun/ListaDatos";
import type { Envio, PruebaInstalada } from "./buildsRevision";
import type { DownloadEntry } from "../comun/colaDescargas";
import { textosRevision, type ClaveTextoRevision } from "./textosRevision";
import "./revision.css";

type Textos = TablaTextos<ClaveTextoRevision>;

const ESCANEOS: Record<string, { texto: ClaveTextoRevision; color: string }> = {
  limpio: { texto: "scanClean", color: "#22C55E" },
  pendiente: { texto: "scanPending", color: "#7FD3FF" },
  infectado: { texto: "scanInfected", color: "#ff6b6b" },
  sin_escanear: { texto: "scanNotScanned", color: "#F2C14E" },
  deshabilitado: { texto: "scanDisabled", color: "#A9B9CA" },
};

/** The warning a submission needs before it is installed, or null. */
export function riesgoDe(e: Pick<Envio, "estado" | "escaneo" | "requiereConfirmacion">): ClaveTextoRevision | null {
  if (e.estado === "bloqueado" || e.escaneo === "infectado") return "riskMalware";
  if (e.requiereConfirmacion || e.escaneo === "sin_escanear") return "riskNotScanned";
  if (e.escaneo === "pendiente") return "riskPending";
  return null;
}

function sello(estado: string, tj: Textos): string {
  if (estado === "aprobado") return tj.sealApproved;
  if (estado === "bloqueado") return tj.sealBlocked;
  return tj.sealUnderReview;
}

/** The seal of a test whose submission left the review: the state fetched, in capitals. */
export function selloResuelto(estado: string, tj: Textos): string {
  const textos: Record<string, string> = {
    aprobado: tj.resolvedApproved,
    publicado: tj.resolvedPublished,
    rechazado: tj.resolvedRejected,
  };
  return (textos[estado] ?? tj.resolvedGone).toUpperCase();
}

export function TarjetaEnvio({
  envio,
  instalada,
  entrada,
  corriendo,
  instalar,
  probar,
  pausar,
  reanudar,
  desinstalar,
}: {
  envio: Envio;
  instalada?: PruebaInstalada;
  entrada?: DownloadEntry;
  corriendo: boolean;
  instalar(): void;
  probar(): void;
  pausar(): void;
  reanudar(): void;
  desinstalar(): void;
}) {
  const tj = usarTabla(textosRevision);
  const escaneo = ESCANEOS[envio.escaneo];
  let accion: ReactNode;
  if (sinTerminar(entrada) && entrada) {
    const detenida = entrada.phase === "paused" || entrada.phase === "error";
    accion = detenida ? (
      <button type="button" className="btn-instalar" onClick={reanudar} data-prueba="revision-reanudar">
        {entrada.phase === "error" ? tj.retry : tj.resume}
      </button>
    ) : (
      <button type="button" className="btn-instalar" onClick={pausar} data-prueba="revision-pausar">
        <Pause size={14} aria-hidden />
        {`${Math.floor(porcentaje(entrada))}%`}
      </button>
    );
  } else if (instalada) {
    accion = (
      <button
        type="button"
        className="btn-instalar"
        disabled={corriendo}
        onClick={probar}
        data-prueba="revision-probar"
      >
        {corriendo ? tj.reviewPlaying : tj.reviewTest}
      </button>
    );
  } else {
    accion = (
      <button type="button" className="btn-instalar" onClick={instalar} data-prueba="revision-instalar">
        {tj.reviewInstall}
      </button>
    );
  }
  return (
    <article className="revision-tarjeta glass" data-prueba={`envio-${envio.id}`}>
      <span className={`revision-sello sello-${envio.estado || "revision"}`} data-prueba="revision-sello">
        {sello(envio.estado, tj)}
      </span>
      <h3>{envio.nombre}</h3>
      <ListaDatos
        clase="revision-datos"
        filas={[
          [tj.reviewStudio, envio.estudio || "—"],
          [tj.reviewVersion, envio.version],
          [tj.reviewSize, formatoTamano(envio.totalSize)],
          [tj.reviewScan, escaneo ? <span style={{ color: escaneo.color }}>{tj[escaneo.texto]}</span> : envio.escaneo],
        ]}
      />
      {instalada && (
        <p className="tenue" data-prueba="revision-partidas">
          {instalada.savesDir ? tj.reviewSavesSetAside : tj.reviewSavesOwn}
        </p>
      )}
      {entrada?.phase === "error" && entrada.error && <p className="error-texto">{entrada.error}</p>}
      <div className="revision-acciones">
        {accion}
        {instalada && (
          <Boton prueba="revision-desinstalar" peligro desactivado={corriendo} alPulsar={desinstalar}>
            {tj.reviewUninstall}
          </Boton>
        )}
      </div>
    </article>
  );
}

export function TarjetaResuelta({
  prueba,
  estado,
  corriendo,
  borrar,
}: {
  prueba: PruebaInstalada;
  estado: string;
  corriendo: boolean;
  borrar(): void;
}) {
  const tj = usarTabla(textosRevision);
  return (
    <article className="revision-tarjeta glass" data-prueba={`resuelta-${prueba.envioId}`}>
      <span className="revision-sello">{selloResuelto(estado, tj)}</span>
      <h3>{prueba.nombre}</h3>
      <ListaDatos
        clase="revision-datos"
        filas={[
          [tj.reviewStudio, prueba.estudio || "—"],
          [tj.reviewVersion, prueba.version],
        ]}
      />
      <p className="tenue">{tj.reviewResolvedHint}</p>
      <Boton peligro desactivado={corriendo} alPulsar={borrar}>
        {tj.deleteTest}
      </Boton>
    </article>
  );
}

export function DialogoRiesgo({
  riesgo,
  instalar,
  cerrar,
}: {
  riesgo: ClaveTextoRevision;
  instalar(): void;
  cerrar(): void;
}) {
  const tj = usarTabla(textosRevision);
  return (
    <Dialogo
      titulo={tj.beforeInstalling}
      cerrar={cerrar}
      acciones={
        <CancelarConfirmar
          textos={[tj.cancel, tj.acceptRiskInstall]}
          pruebas={[undefined, "riesgo-instalar"]}
          cancelar={cerrar}
          confirmar={instalar}
        />
      }
    >
      <p data-prueba="riesgo-texto">{tj[riesgo]}</p>
    </Dialogo>
  );
}
