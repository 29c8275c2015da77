// The launcher's update manifest and its packages, as the update service serves them: the manifest names
// the version, its notes and, per target, the package's address and its signature by the signing tool
// (minisign's text form, all in base64). The demo signs with the same key as the offline pass, under a key
// id made from it. Nothing is published until a test says so (404 meanwhile).
import { createHash, createPublicKey, sign } from "node:crypto";
import { ErrorHttp } from "./http.mjs";

function bytesPublicos(clavePrivada) {
  return Buffer.from(createPublicKey(clavePrivada).export({ format: "jwk" }).x, "base64url");
}

/** The 8-byte key id the demo gives its signing key. */
export function idClave(clavePrivada) {
  return createHash("sha256").update(bytesPublicos(clavePrivada)).digest().subarray(0, 8);
}

/** The public key as the launcher's configuration holds it: base64 of the tool's two-line key text. */
export function clavePublicaActualizaciones(clavePrivada) {
  const id = idClave(clavePrivada);
  const publica = bytesPublicos(clavePrivada);
  const linea = Buffer.concat([Buffer.from("Ed"), id, publica]).toString("base64");
  const hex = Buffer.from(id).reverse().toString("hex").toUpperCase();
  return Buffer.from(`untrusted comment: minisign public key: ${hex}\n${linea}\n`).toString("base64");
}

/**
 * Signs a package as the signing tool does, over its BLAKE2b-512 digest ("ED"), or (`sobreDigesto` false)
 * over its bytes ("Ed"); `id` names another key id than the key's own.
 * @returns {string} the base64 of the four-line signature text
 */
export function firmarPaquete(bytes, clavePrivada, { archivo = "Velquora.AppImage", sobreDigesto = true, id } = {}) {
  const datos = Buffer.from(bytes);
  const mensaje = sobreDigesto ? createHash("blake2b512").update(datos).digest() : datos;
  const firma = sign(null, mensaje, clavePrivada);
  const primera = Buffer.concat([Buffer.from(sobreDigesto ? "ED" : "Ed"), id ?? idClave(clavePrivada), firma]);
  const comentario = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${archivo}`;
  const global = sign(null, Buffer.concat([firma, Buffer.from(comentario)]), clavePrivada);
  const texto =
    "untrusted comment: signature from the update key\n" +
    `${primera.toString("base64")}\ntrusted comment: ${comentario}\n${global.toString("base64")}\n`;
  return Buffer.from(texto).toString("base64");
}

export function registrarActualizaciones(enrutador, estado, contexto) {
  const { ruta } = enrutador;
  /** @type {{manifiesto: string, paquete: Buffer, objetivo: string} | null} */
  let publicada = null;
  const pedidos = [];

  ruta("GET", "/launcher/latest.json", ({ consulta }) => {
    pedidos.push({ target: consulta.get("target"), arch: consulta.get("arch") });
    if (!publicada || consulta.get("target") !== publicada.objetivo)
      throw new ErrorHttp(404, "sin_version", "No hay una versión publicada para ese destino.");
    return { status: 200, cuerpo: publicada.manifiesto, cabeceras: { "Content-Type": "application/json" } };
  });

  ruta("GET", "/launcher/artefactos/:nombre", ({ params }) => {
    if (!publicada || params.nombre !== "Velquora.AppImage")
      throw new ErrorHttp(404, "no_encontrado", "No existe ese archivo.");
    return {
      status: 200,
      cuerpo: publicada.paquete,
      cabeceras: { "Content-Type": "application/octet-stream", "Content-Length": String(publicada.paquete.length) },
    };
  });

  return {
    control: {
      /**
       * Publishes a launcher version for `objetivo` (linux-x86_64 by default): `artefacto` is the image's
       * bytes, `base` the platform's own address (where the package is served). `firma` replaces the
       * package's signature text (to serve a wrong one); `manifiesto` replaces the whole manifest text.
       */
      publicarLauncher({
        version,
        artefacto,
        base,
        notas = "",
        obligatoria = false,
        obligatoriaEn = [],
        objetivo = "linux-x86_64",
        firma,
        manifiesto,
      }) {
        const paquete = Buffer.from(artefacto);
        const cuerpo = {
          version,
          notes: notas,
          pub_date: new Date(estado.ahora()).toISOString(),
          platforms: {
            [objetivo]: {
              signature: firma ?? firmarPaquete(paquete, contexto.clavePase),
              url: `${base}/launcher/artefactos/Velquora.AppImage`,
            },
          },
          obligatoria,
          obligatoriaEn,
        };
        publicada = { manifiesto: manifiesto ?? JSON.stringify(cuerpo), paquete, objetivo };
      },
      retirarLauncher() {
        publicada = null;
      },
      pedidosActualizacion: () => [...pedidos],
    },
  };
}
