// The page's access to the vertical export of a clip: the tool's state, the clip's bytes to preview, the
// export with its cancel, the exported file opened or copied, and the export's progress.
import { esObjeto, numeroOpcional, respuestaInvalida } from "../cuenta/formas";
import type {
  EstadoVertical,
  ItemCaptura,
  OpcionesVertical,
  ProgresoVertical,
  ResultadoVertical,
} from "../nucleo/contrato";
import type { PuenteNativo } from "../nucleo/puente";

type Clip = Pick<ItemCaptura, "juego" | "id">;

function estadoDe(v: unknown): EstadoVertical {
  if (
    !esObjeto(v) ||
    typeof v.listo !== "boolean" ||
    typeof v.windows !== "boolean" ||
    numeroOpcional(v.bytesDescarga) === undefined
  )
    throw respuestaInvalida();
  return { bytesDescarga: v.bytesDescarga as number, listo: v.listo, windows: v.windows };
}

function resultadoDe(v: unknown): ResultadoVertical {
  const bytes = esObjeto(v) ? numeroOpcional(v.bytes) : undefined;
  const duracionMs = esObjeto(v) ? numeroOpcional(v.duracionMs) : undefined;
  if (!esObjeto(v) || typeof v.ruta !== "string" || bytes === undefined || duracionMs === undefined)
    throw respuestaInvalida();
  return { ruta: v.ruta, bytes, duracionMs };
}

/** A payload of the `vertical` event in one of its four shapes; anything else is null. */
export function progresoDe(v: unknown): ProgresoVertical | null {
  if (!esObjeto(v)) return null;
  const numero = (x: unknown) => numeroOpcional(x);
  switch (v.fase) {
    case "descargando": {
      const hecho = numero(v.hecho);
      const total = numero(v.total);
      return hecho === undefined || total === undefined ? null : { fase: "descargando", hecho, total };
    }
    case "instalando":
      return { fase: "instalando" };
    case "analizando":
    case "exportando": {
      const progreso = numero(v.progreso);
      return progreso === undefined ? null : { fase: v.fase, progreso };
    }
    default:
      return null;
  }
}

export function crearExportacionVertical(puente: Pick<PuenteNativo, "invocar" | "escuchar">) {
  const clip = (item: Clip) => ({ juego: item.juego, id: item.id });
  return {
    estado: async () => estadoDe(await puente.invocar("vertical_estado")),
    /** An object URL of the clip's bytes; the caller revokes it. */
    async video(item: Clip): Promise<string> {
      const bytes: unknown = await puente.invocar("captura_video", clip(item));
      if (!(bytes instanceof Uint8Array)) throw respuestaInvalida();
      return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "video/mp4" }));
    },
    /** Fails with the kind `cancelado` after `cancelar`. */
    exportar: async (item: Clip, opciones: OpcionesVertical) =>
      resultadoDe(await puente.invocar("vertical_exportar", { ...clip(item), opciones })),
    cancelar: () => puente.invocar("vertical_cancelar"),
    /** Opens the exported file, or shows it in its folder. */
    abrir: (item: Clip, carpeta: boolean) => puente.invocar("vertical_abrir", { ...clip(item), carpeta }),
    copiar: (item: Clip) => puente.invocar("vertical_copiar", clip(item)),
    /** Answers the function that stops listening. */
    progreso: (callback: (carga: ProgresoVertical) => void): Promise<() => void> =>
      puente.escuchar("vertical", ({ payload }) => {
        const carga = progresoDe(payload);
        if (carga) callback(carga);
      }),
  };
}

export type ExportacionVertical = ReturnType<typeof crearExportacionVertical>;
