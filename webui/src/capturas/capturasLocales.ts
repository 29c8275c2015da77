// The user's screenshots and clips kept by the shell: the list, thumbnails, open, reveal and delete,
// taking a screenshot, and the upload to the community with its progress.
import {
  esObjeto,
  lista,
  numero,
  numeroOpcional,
  respuestaInvalida,
  texto,
  urlHttp,
  type Crudo,
} from "../cuenta/formas";
import { meGustaDe, type TipoMedio } from "../cuenta/publico";
import { caminos } from "../cuenta/rutas";
import type { EstadoCapturas, ItemCaptura } from "../nucleo/contrato";
import { crearEmisor } from "../nucleo/emisor";
import type { PuenteNativo } from "../nucleo/puente";
import { rellenar } from "../textos/idioma";
import type { TablaTextos } from "../textos/app";
import type { TipoAviso } from "../ui/avisos";
import type { ClaveCapturas } from "./textosCapturas";
import { textoDuracion } from "./formatoCapturas";
import {
  medioDe as medioComunidadDe,
  paginaGaleriaDe,
  type MedioComunidad,
  type OrdenGaleria,
  type PaginaGaleria,
} from "./formasGaleria";

export type Visibilidad = "publico" | "amigos" | "privado";

export interface DatosSubida {
  titulo: string;
  visibilidad: Visibilidad;
}

/** What the platform answers for a new media record and its two signed upload addresses. */
interface PedidoSubida {
  id: string;
  subida: { url: string };
  miniatura: { url: string };
}

/** A record as the shell lists it; one without its id, game, kind or file is dropped. */
function itemCapturaDe(v: Crudo): ItemCaptura | null {
  const id = texto(v.id);
  const juego = texto(v.juego);
  const tipo = texto(v.tipo);
  const archivo = texto(v.archivo);
  if (!id || !juego || !tipo || !archivo) return null;
  return {
    id,
    juego,
    tipo,
    archivo,
    miniatura: texto(v.miniatura) ?? "",
    ancho: numero(v.ancho),
    alto: numero(v.alto),
    duracionMs: numeroOpcional(v.duracionMs) ?? null,
    bytes: numero(v.bytes),
    miniaturaBytes: numero(v.miniaturaBytes),
    creado: numero(v.creado),
    subido: texto(v.subido) ?? null,
  };
}

function pedidoSubidaDe(v: unknown): PedidoSubida {
  const id = esObjeto(v) ? texto(v.id) : undefined;
  const subida = esObjeto(v) && esObjeto(v.subida) ? urlHttp(v.subida.url) : undefined;
  const miniatura = esObjeto(v) && esObjeto(v.miniatura) ? urlHttp(v.miniatura.url) : undefined;
  if (!id || !subida || !miniatura) throw respuestaInvalida();
  return { id, subida: { url: subida }, miniatura: { url: miniatura } };
}

function medioDe(v: unknown): { id: string } {
  const id = esObjeto(v) ? texto(v.id) : undefined;
  if (!id) throw respuestaInvalida();
  return { id };
}

function cuotaDe(v: unknown): { usado: number; limite: number } {
  if (!esObjeto(v) || numeroOpcional(v.usado) === undefined || numeroOpcional(v.limite) === undefined)
    throw respuestaInvalida();
  return { usado: v.usado as number, limite: v.limite as number };
}

/** The recording state as the shell reports it; a clip or buffer entry without its seconds makes it unusable. */
function estadoCapturasDe(v: unknown): EstadoCapturas {
  if (!esObjeto(v)) throw respuestaInvalida();
  const enCurso = (e: unknown) => {
    if (e === null || e === undefined) return null;
    const segundos = esObjeto(e) ? numeroOpcional(e.segundos) : undefined;
    if (!esObjeto(e) || segundos === undefined) throw respuestaInvalida();
    return { juego: texto(e.juego) ?? "", segundos, error: texto(e.error) ?? null };
  };
  const clip = enCurso(v.clip);
  const buffer = enCurso(v.buffer);
  return {
    clip,
    buffer: buffer && { juego: buffer.juego, segundos: buffer.segundos },
    atajo: texto(v.atajo) ?? null,
  };
}

function progresoDe(v: unknown): { id: string; enviado: number; total: number } | null {
  if (!esObjeto(v)) return null;
  const id = texto(v.id);
  const enviado = numeroOpcional(v.enviado);
  const total = numeroOpcional(v.total);
  return id && enviado !== undefined && total !== undefined ? { id, enviado, total } : null;
}

export interface EntornoCapturas {
  puente: Pick<PuenteNativo, "esNativo" | "invocar" | "escuchar">;
  clienteApi: <T = unknown>(ruta: string, opciones?: { method?: string; body?: string }) => Promise<T>;
}

export function crearCapturasLocales({ puente, clienteApi }: EntornoCapturas) {
  const emisor = crearEmisor();
  let locales: readonly ItemCaptura[] = [];
  let subiendo: ReadonlyMap<string, number> = new Map();
  const miniaturas = new Map<string, Promise<string>>();

  function ponerProgreso(id: string, valor: number | null) {
    const nuevo = new Map(subiendo);
    if (valor === null) nuevo.delete(id);
    else nuevo.set(id, valor);
    subiendo = nuevo;
    emisor.emit();
  }

  async function recargar(): Promise<void> {
    if (!puente.esNativo) return;
    locales = await puente
      .invocar("capturas_listar")
      .then((v) => lista(v, itemCapturaDe))
      .catch(() => []);
    emisor.emit();
  }

  const clave = (item: ItemCaptura) => `${item.juego}/${item.id}`;

  return {
    subscribe: emisor.subscribe,
    locales: () => locales,
    subiendo: () => subiendo,
    recargar,

    /** Asked once per game and id for the page's whole life, a failure included. */
    miniatura(item: ItemCaptura): Promise<string> {
      let p = miniaturas.get(clave(item));
      if (!p) {
        p = puente
          .invocar("captura_miniatura", { juego: item.juego, id: item.id })
          .then((v) => (typeof v === "string" ? v : Promise.reject(respuestaInvalida())));
        miniaturas.set(clave(item), p);
      }
      return p;
    },
    abrir: (item: ItemCaptura, carpeta = false) =>
      puente.invocar("captura_abrir", { juego: item.juego, id: item.id, carpeta }),
    abrirCarpeta: () => puente.invocar("capturas_abrir_carpeta"),
    async borrarLocal(item: ItemCaptura): Promise<void> {
      await puente.invocar("captura_borrar", { juego: item.juego, id: item.id });
      await recargar();
    },
    capturar: () => puente.invocar("captura_pantalla"),
    /** Starts a clip of the game's window, or stops the one recording. */
    alternarClip: () => puente.invocar("clip_alternar"),
    /** Saves the replay buffer's last 30 s as a clip; the clip itself is announced by an event. */
    guardarUltimos: () => puente.invocar("buffer_guardar"),
    estado: async () => estadoCapturasDe(await puente.invocar("capturas_estado")),
    /** The community space used and allowed, in bytes. */
    cuota: async () => cuotaDe(await clienteApi<unknown>("/medios/mios")),

    async subir(item: ItemCaptura, { titulo, visibilidad }: DatosSubida): Promise<unknown> {
      const cuerpo: Record<string, unknown> = {
        juego: item.juego,
        tipo: item.tipo,
        bytes: item.bytes,
        miniaturaBytes: item.miniaturaBytes,
        ancho: item.ancho,
        alto: item.alto,
      };
      if (item.tipo === "clip") cuerpo.duracionMs = item.duracionMs;
      if (titulo.trim() !== "") cuerpo.titulo = titulo.trim();
      cuerpo.visibilidad = visibilidad;
      const pedido = pedidoSubidaDe(
        await clienteApi<unknown>("/medios/subida", { method: "POST", body: JSON.stringify(cuerpo) }),
      );
      ponerProgreso(item.id, 0);
      try {
        await puente.invocar("captura_subir", {
          juego: item.juego,
          id: item.id,
          url: pedido.subida.url,
          urlMiniatura: pedido.miniatura.url,
        });
        const medio = medioDe(await clienteApi<unknown>(caminos.completarMedio(pedido.id), { method: "POST" }));
        await puente.invocar("captura_marcar_subida", { juego: item.juego, id: item.id, medio: medio.id });
        await recargar();
        return medio;
      } finally {
        ponerProgreso(item.id, null);
      }
    },

    // The public gallery of a game's community.
    galeria: async (juego: string, tipo: TipoMedio, orden: OrdenGaleria, pagina: number): Promise<PaginaGaleria> =>
      paginaGaleriaDe(await clienteApi<unknown>(caminos.galeria(juego, tipo, orden, pagina))),
    detalle: async (id: string): Promise<MedioComunidad> =>
      medioComunidadDe(await clienteApi<unknown>(caminos.medio(id))),
    meGusta: async (id: string, si: boolean) =>
      meGustaDe(await clienteApi<unknown>(caminos.meGustaMedio(id), { method: si ? "PUT" : "DELETE" })),
    async comentar(id: string, texto: string): Promise<void> {
      await clienteApi(caminos.comentariosMedio(id), { method: "POST", body: JSON.stringify({ texto }) });
    },
    async borrarComentario(id: string): Promise<void> {
      await clienteApi(caminos.comentarioMedio(id), { method: "DELETE" });
    },
    async reportar(id: string, motivo: string): Promise<void> {
      await clienteApi(caminos.reportarMedio(id), { method: "POST", body: JSON.stringify({ motivo }) });
    },
    async reportarComentario(id: string, motivo: string): Promise<void> {
      await clienteApi(caminos.reportarComentarioMedio(id), { method: "POST", body: JSON.stringify({ motivo }) });
    },
    async borrarSubido(id: string): Promise<void> {
      await clienteApi(caminos.medio(id), { method: "DELETE" });
    },

    /**
     * Listens to the shell's capture events; answers the function that stops both listeners. A listener that
     * shows no list (the overlay window) passes `recargar: false`, sparing the game a listing per capture.
     */
    async escucharCapturas(
      callback: (tipo: string, datos: unknown) => void,
      { recargar: conLista = true }: { recargar?: boolean } = {},
    ): Promise<() => void> {
      const parar = await Promise.all([
        puente.escuchar("capturas", ({ payload }) => {
          if (!esObjeto(payload) || typeof payload.tipo !== "string") return;
          if (conLista && (payload.tipo === "captura" || payload.tipo === "clip")) void recargar();
          callback(payload.tipo, payload.datos);
        }),
        puente.escuchar("captura-subida", ({ payload }) => {
          const progreso = progresoDe(payload);
          // Progress that comes after its upload ended would leave a bar behind for good.
          if (!progreso || !subiendo.has(progreso.id)) return;
          const { id, enviado, total } = progreso;
          ponerProgreso(id, total <= 0 ? 0 : Math.min(1, Math.max(0, enviado / total)));
        }),
      ]);
      return () => parar.forEach((p) => p());
    },
  };
}

export type CapturasLocales = ReturnType<typeof crearCapturasLocales>;

/** The toast of a capture event, or none. */
export function avisoCaptura(
  tipo: string,
  datos: unknown,
  t: TablaTextos<ClaveCapturas>,
): { texto: string; tipo: TipoAviso } | null {
  if (tipo === "captura") return { texto: t.saved, tipo: "ok" };
  if (tipo === "clip") {
    const ms = esObjeto(datos) ? numeroOpcional(datos.duracionMs) : undefined;
    return { texto: rellenar(t.clipSaved, { d: textoDuracion(ms) }), tipo: "ok" };
  }
  if (tipo === "clip-grabando") return { texto: t.recording, tipo: "ok" };
  // The buffer did not start: its work folder's name is taken by something not the launcher's, or the shell says why.
  if (tipo === "buffer" && esObjeto(datos) && datos.activo === false) {
    if (typeof datos.carpeta === "string")
      return { texto: rellenar(t.bufferForeign, { c: datos.carpeta }), tipo: "alerta" };
    if (typeof datos.error === "string" && datos.error !== "")
      return { texto: rellenar(t.bufferFailed, { e: datos.error }), tipo: "alerta" };
    return null;
  }
  // Only a message is shown: anything else would read as "[object Object]".
  if (tipo === "error") return typeof datos === "string" && datos !== "" ? { texto: datos, tipo: "alerta" } : null;
  return null;
}

/**
 * A listener that hands every capture event with a toast text to `avisar`, in the language of the moment and
 * without an action: the overlay window's news of the hotkey's screenshots and of capture errors.
 */
export function avisosDeCapturas(
  capturas: Pick<CapturasLocales, "escucharCapturas">,
  textos: () => TablaTextos<ClaveCapturas>,
) {
  return (avisar: (texto: string, tipo: TipoAviso) => void): Promise<() => void> =>
    capturas.escucharCapturas(
      (tipo, datos) => {
        const aviso = avisoCaptura(tipo, datos, textos());
        if (aviso) avisar(aviso.texto, aviso.tipo);
      },
      { recargar: false },
    );
}
