// The media host's copy of the video tool the launcher's vertical export downloads: one archive, given as
// a file by whoever starts the platform (scripts/run.sh zips the system's ffmpeg), served as it is, at the
// platform's storage speed so that its download shows progress. It is read at each request: a test may
// put another archive in its place. Without it the path answers 404, as a host that publishes no tool.
import { readFileSync } from "node:fs";
import { ErrorHttp, flujoLento } from "./http.mjs";

export const RUTA_HERRAMIENTA_VIDEO = "/herramientas/ffmpeg-8.1.3-linux64-lgpl.zip";

export function registrarHerramientas(enrutador, _estado, contexto) {
  const archivo = contexto.herramientaVideo;
  enrutador.ruta("GET", RUTA_HERRAMIENTA_VIDEO, () => {
    if (!archivo) throw new ErrorHttp(404, "no_encontrado", "No existe ese archivo.");
    const datos = readFileSync(archivo);
    return {
      status: 200,
      cuerpo: flujoLento(datos, contexto.almacenBps),
      cabeceras: { "Content-Type": "application/zip", "Content-Length": String(datos.length) },
    };
  });
}
