// "Revisión": the builds waiting for an administrator's review, each installable into its own folder
// and playable with the player's saves set aside; tests whose submission was resolved can be deleted.
import { useEffect, useState } from "react";
import { textoError } from "../../nucleo/puente";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import { usarTabla } from "../../textos/idioma";
import type { Envio } from "./buildsRevision";
import { DialogoRiesgo, riesgoDe, TarjetaEnvio, TarjetaResuelta } from "./PiezasRevision";
import { buildsRevision, colaDescargas } from "../servicios";
import type { ClaveTextoRevision } from "./textosRevision";
import { textosRevision } from "./textosRevision";
import { usarCola } from "../vistaJuegos";
import "../comun/juegos.css";
import "./revision.css";

const usarRevision = () => {
  return {
    instaladas: usarAlmacen(buildsRevision.subscribe, buildsRevision.installed),
    corriendo: usarAlmacen(buildsRevision.subscribe, buildsRevision.running),
  };
};

export function PaginaRevision() {
  const tj = usarTabla(textosRevision);
  const { instaladas, corriendo } = usarRevision();
  const cola = usarCola();
  const [lista, setLista] = useState<Envio[] | null>(null);
  const [falla, setFalla] = useState("");
  const [estados, setEstados] = useState<Record<string, string>>({});
  const [riesgo, setRiesgo] = useState<{ envio: Envio; texto: ClaveTextoRevision } | null>(null);

  useEffect(() => {
    let vigente = true;
    buildsRevision.list().then(
      (l) => {
        if (!vigente) return;
        setLista(l);
        const fuera = buildsRevision.installed().filter((r) => !l.some((e) => e.id === r.envioId));
        void Promise.all(fuera.map(async (r) => [r.envioId, await buildsRevision.estado(r.envioId)] as const)).then(
          (pares) => vigente && setEstados(Object.fromEntries(pares)),
        );
      },
      (e: unknown) => vigente && setFalla(textoError(e)),
    );
    return () => {
      vigente = false;
    };
  }, []);

  const hacer = (paso: () => Promise<unknown> | unknown) => {
    setFalla("");
    Promise.resolve()
      .then(paso)
      .catch((e: unknown) => setFalla(textoError(e)));
  };
  const instalar = (envio: Envio) => {
    const r = riesgoDe(envio);
    if (r) setRiesgo({ envio, texto: r });
    else hacer(() => buildsRevision.install(envio));
  };
  const resueltas = lista ? instaladas.filter((r) => !lista.some((e) => e.id === r.envioId)) : [];

  return (
    <section className="revision" data-prueba="pagina-revision">
      <h1>{tj.reviewTitle}</h1>
      {falla && (
        <p className="error-texto" role="alert" data-prueba="revision-falla">
          {tj.reviewListFailed} {falla}
        </p>
      )}
      <p className="tenue">{tj.reviewHint}</p>
      {lista && lista.length === 0 && <p className="tenue">{tj.reviewEmpty}</p>}
      <div className="revision-lista">
        {(lista ?? []).map((envio) => {
          const clave = buildsRevision.jobId(envio.id);
          return (
            <TarjetaEnvio
              key={envio.id}
              envio={envio}
              instalada={instaladas.find((r) => r.envioId === envio.id)}
              entrada={cola.find((e) => e.gameId === clave)}
              corriendo={corriendo.has(clave)}
              instalar={() => instalar(envio)}
              probar={() => hacer(() => buildsRevision.play(envio.id))}
              pausar={() => colaDescargas.pause(clave)}
              reanudar={() => colaDescargas.resume(clave)}
              desinstalar={() => hacer(() => buildsRevision.uninstall(envio.id))}
            />
          );
        })}
      </div>
      {resueltas.length > 0 && (
        <>
          <h2>{tj.reviewResolvedHeading}</h2>
          <div className="revision-lista">
            {resueltas.map((r) => (
              <TarjetaResuelta
                key={r.envioId}
                prueba={r}
                estado={estados[r.envioId] ?? ""}
                corriendo={corriendo.has(buildsRevision.jobId(r.envioId))}
                borrar={() => hacer(() => buildsRevision.uninstall(r.envioId))}
              />
            ))}
          </div>
        </>
      )}
      {riesgo && (
        <DialogoRiesgo
          riesgo={riesgo.texto}
          cerrar={() => setRiesgo(null)}
          instalar={() => {
            const { envio } = riesgo;
            setRiesgo(null);
            hacer(() => buildsRevision.install(envio));
          }}
        />
      )}
    </section>
  );
}
