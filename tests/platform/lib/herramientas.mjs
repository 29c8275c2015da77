// The media host's copy of the video tool the launcher's vertical export downloads: one archive, given as
// a file by whoever starts the platform (scripts/run.sh zips the system's ffmpeg), served as it is.
// Without it the path answers 404, as a host that publishes no tool.
import { createReadStream, statSync } from "node:fs";
import { ErrorHttp } from "./http.mjs";

export const RUTA_HERRAMIENTA_VIDEO = "/herramientas/ffmpeg-8.1.3-linux64-lgpl.zip";

export function registrarHerramientas(enrutador, _estado, contexto) {
  const archivo = contexto.herramientaVideo;
  enrutador.ruta("GET", RUTA_HERRAMIENTA_VIDEO, () => {
    if (!archivo) throw new ErrorHttp(404, "no_encontrado", "No existe ese archivo.");
    return {
      status: 200,
      cuerpo: createReadStream(archivo),
      cabeceras: { "Content-Type": "application/zip", "Content-Length": String(statSync(archivo).size) },
    };
  });
}
