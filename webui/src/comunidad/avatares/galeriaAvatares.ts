// The avatars store: the dialog's open state, the gallery and the picture operations, and the announcement
// of avatars unlocked since the page last looked (remembered per player, so an account switch neither
// announces another player's old unlocks nor hides real ones).
import type { ClienteApi } from "../../cuenta/clienteApi";
import { caminos } from "../../cuenta/rutas";
import { crearEstado } from "../../nucleo/emisor";
import type { PuenteNativo } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import { rellenar } from "../../textos/idioma";
import { textosAvatares, type ClaveTextoAvatares } from "../comun/textosAvatares";
import { revisarGaleria, revisarSubida, todosLosAvatares, type GaleriaAvatares } from "./formasAvatares";

export const CLAVE_VISTOS = "velquora.avatares.desbloqueados";
/** Largest picture the page sends, in bytes. */
export const MAXIMO_BYTES = 5_242_880;
export const TIPOS_IMAGEN = ["image/png", "image/jpeg", "image/webp"] as const;

export const claveVistos = (usuarioId: string) => `${CLAVE_VISTOS}.${usuarioId}`;

export interface EntornoAvatares {
  clienteApi: ClienteApi;
  almacen: { get<T>(clave: string, predeterminado: T): T; set(clave: string, valor: unknown): boolean };
  usuarioId(): string | null;
  /** The player record again, so every picture of the player follows. */
  refrescarUsuario(): Promise<void>;
  agregarLocal(tipo: string, texto: string, datos: Record<string, unknown>, clave: string): void;
  avisar(texto: string, tipo: "ok", accion: { texto: string; hacer(): void }): void;
  textos(): TablaTextos<ClaveTextoAvatares>;
  /** Puts the bytes at the signed address (the shell's upload command, or the page itself outside the shell). */
  subirArchivo(url: string, tipo: string, bytes: Uint8Array, cabeceras: Record<string, string>): Promise<void>;
}

/** Which choice of file the page refuses before anything is sent: its type, then its size. */
export function rechazoArchivo(archivo: { type: string; size: number }): "notImage" | "tooBig" | null {
  if (!(TIPOS_IMAGEN as readonly string[]).includes(archivo.type)) return "notImage";
  return archivo.size > MAXIMO_BYTES ? "tooBig" : null;
}

export function crearGaleriaAvatares(entorno: EntornoAvatares) {
  const abierta = crearEstado(false);
  // Checks and end-of-play reports run one after the other: each reads the list the previous one wrote.
  let cola: Promise<void> = Promise.resolve();
  const enCola = (paso: () => Promise<void>) => {
    const hecho = cola.then(paso).catch(() => {});
    cola = hecho;
    return hecho;
  };

  const leerVistos = (usuario: string): string[] | null => {
    const v = entorno.almacen.get<unknown>(claveVistos(usuario), null);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : null;
  };

  function anunciar(id: string, nombre: string) {
    entorno.agregarLocal(
      "avatar",
      rellenar(textosAvatares.es.unlockedToast, { n: nombre }),
      { nombre },
      `avatar:${id}`,
    );
    const t = entorno.textos();
    entorno.avisar(rellenar(t.unlockedToast, { n: nombre }), "ok", { texto: t.view, hacer: tienda.abrir });
  }

  async function galeria(): Promise<GaleriaAvatares> {
    return revisarGaleria(await entorno.clienteApi<unknown>(caminos.avatares));
  }

  /** `usuario`: a step of that user's action, refused once someone else is signed in. */
  const enviar = (camino: string, method: string, cuerpo?: unknown, usuario?: string | null) =>
    entorno.clienteApi<unknown>(camino, {
      method,
      ...(cuerpo === undefined ? {} : { body: JSON.stringify(cuerpo) }),
      ...(usuario === undefined ? {} : { usuario }),
    });

  async function yRefrescar<T>(pedido: Promise<T>): Promise<void> {
    await pedido;
    await entorno.refrescarUsuario();
  }

  const tienda = {
    subscribe: abierta.subscribe,
    abierta: abierta.get,
    abrir: () => abierta.set(true),
    cerrar: () => abierta.set(false),
    galeria,
    elegir: (avatarId: string) => yRefrescar(enviar(caminos.avatar, "PUT", { avatarId })),
    usarPersonalizado: () => yRefrescar(enviar(caminos.avatar, "PUT", { personalizado: true })),
    predeterminado: () => yRefrescar(enviar(caminos.avatar, "DELETE")),

    /** The cropped picture: a signed address, the bytes there, then it becomes the player's own picture. */
    async subir(imagen: Blob): Promise<void> {
      const tipo = imagen.type || "image/webp";
      if (imagen.size > MAXIMO_BYTES) throw new Error(entorno.textos().tooBig);
      const usuario = entorno.usuarioId();
      const destino = revisarSubida(
        await enviar(caminos.subidaAvatar, "POST", { bytes: imagen.size, mime: tipo }, usuario),
      );
      const bytes = new Uint8Array(await imagen.arrayBuffer());
      await entorno.subirArchivo(destino.url, tipo, bytes, destino.headers);
      await yRefrescar(enviar(caminos.avatarPropio, "POST", { subidaId: destino.subidaId }, usuario));
    },

    /** Announces every unlocked avatar not seen before; the first look only remembers. Failures are silent. */
    revisarDesbloqueos: () =>
      enCola(async () => {
        const usuario = entorno.usuarioId();
        if (usuario === null) return;
        const desbloqueados = todosLosAvatares(await galeria()).filter((a) => a.desbloqueado);
        // The gallery was the signed-in player's when asked: someone else signed in meanwhile sees nothing.
        if (entorno.usuarioId() !== usuario) return;
        const antes = leerVistos(usuario);
        entorno.almacen.set(claveVistos(usuario), [...new Set(desbloqueados.map((a) => a.id))]);
        if (antes === null) return;
        const vistos = new Set(antes);
        for (const a of desbloqueados) if (!vistos.has(a.id)) anunciar(a.id, a.nombre);
      }),

    /** Avatars an end of play unlocked (its `nuevos`): remembered as seen and each announced once. */
    avataresNuevos: (nuevos: unknown[]) =>
      enCola(async () => {
        const usuario = entorno.usuarioId();
        if (usuario === null) return;
        const vistos = leerVistos(usuario) ?? [];
        const nuevosDeVerdad = new Map<string, string>();
        for (const n of nuevos) {
          if (typeof n !== "object" || n === null) continue;
          const { id, nombre } = n as Record<string, unknown>;
          if (typeof id !== "string" || id === "" || vistos.includes(id)) continue;
          nuevosDeVerdad.set(id, typeof nombre === "string" ? nombre : "");
        }
        entorno.almacen.set(claveVistos(usuario), [...vistos, ...nuevosDeVerdad.keys()]);
        for (const [id, nombre] of nuevosDeVerdad) anunciar(id, nombre);
      }),
  };
  return tienda;
}

export type GaleriaAvataresTienda = ReturnType<typeof crearGaleriaAvatares>;

/**
 * Puts the picture at its signed address: through the shell's upload command (which refuses anything but
 * https and more than 5 MB), or, outside the shell, by the page itself with the address's own headers.
 */
export function subirFotoPropia(
  puente: Pick<PuenteNativo, "esNativo" | "invocar">,
  textos: () => TablaTextos<ClaveTextoAvatares>,
  pedir: typeof fetch = (...a) => fetch(...a),
) {
  return async (url: string, tipo: string, bytes: Uint8Array, cabeceras: Record<string, string>) => {
    if (puente.esNativo) {
      await puente.invocar("subir_archivo", { url, contentType: tipo, datos: Array.from(bytes) });
      return;
    }
    const r = await pedir(url, {
      method: "PUT",
      headers: { ...cabeceras, "Content-Type": tipo },
      body: new Blob([bytes as Uint8Array<ArrayBuffer>]),
    });
    if (!r.ok) throw new Error(rellenar(textos().storageRejected, { status: r.status }));
  };
}
