// The launcher's update manifest and its artefacts. The manifest is the envelope the launcher checks:
// {manifiesto: base64 of the payload's exact bytes, firma: base64 of their Ed25519 signature}, signed
// with the same demo key as the offline pass. Nothing is published until a test says so (404 meanwhile).
import { createHash, sign } from "node:crypto";
import { ErrorHttp } from "./http.mjs";

/**
 * Signs a payload as the update service does. `carga`: the payload object or its exact JSON text.
 * @returns {string} the envelope's JSON text
 */
export function firmarManifiesto(carga, clavePrivada) {
  const bytes = Buffer.from(typeof carga === "string" ? carga : JSON.stringify(carga), "utf8");
  return JSON.stringify({
    manifiesto: bytes.toString("base64"),
    firma: sign(null, bytes, clavePrivada).toString("base64"),
  });
}

export function registrarActualizaciones(enrutador, estado, contexto) {
  const { ruta } = enrutador;
  /** @type {{sobre: string, artefacto: Buffer, objetivo: string} | null} */
  let publicada = null;
  const pedidos = [];

  ruta("GET", "/launcher/latest.json", ({ consulta }) => {
    pedidos.push({ target: consulta.get("target"), arch: consulta.get("arch") });
    if (!publicada || consulta.get("target") !== publicada.objetivo)
      throw new ErrorHttp(404, "sin_version", "No hay una versión publicada para ese destino.");
    return { status: 200, cuerpo: publicada.sobre, cabeceras: { "Content-Type": "application/json" } };
  });

  ruta("GET", "/launcher/artefactos/:nombre", ({ params }) => {
    if (!publicada || params.nombre !== "Velquora.AppImage")
      throw new ErrorHttp(404, "no_encontrado", "No existe ese archivo.");
    return {
      status: 200,
      cuerpo: publicada.artefacto,
      cabeceras: { "Content-Type": "application/octet-stream", "Content-Length": String(publicada.artefacto.length) },
    };
  });

  return {
    control: {
      /**
       * Publishes a launcher version for `objetivo` (linux-x86_64 by default): `artefacto` is the image's
       * bytes, `base` the platform's own address (where the artefact is served).
       */
      publicarLauncher({ version, artefacto, base, notas = "", obligatoria = false, obligatoriaEn = [], venceMs, objetivo = "linux-x86_64" }) {
        const bytes = Buffer.from(artefacto);
        const carga = {
          v: 1,
          version,
          vence: venceMs ?? estado.ahora() + 3_600_000,
          notas,
          obligatoria,
          obligatoriaEn,
          artefactos: {
            [objetivo]: {
              url: `${base}/launcher/artefactos/Velquora.AppImage`,
              tamano: bytes.length,
              sha256: createHash("sha256").update(bytes).digest("hex"),
            },
          },
        };
        publicada = { sobre: firmarManifiesto(carga, contexto.clavePase), artefacto: bytes, objetivo };
      },
      retirarLauncher() {
        publicada = null;
      },
      pedidosActualizacion: () => [...pedidos],
    },
  };
}
