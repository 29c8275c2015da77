import { versionLanzador } from "../../versionLanzador.mjs";
// The one fake shell, kept here in Node, put into Chromium pages as the shell's injected object: the
// page's calls come over to it, and its events (every one the contract declares) go to every page.
import type { Page } from "puppeteer-core";
import { eventos, type CargaDe, type NombreEvento, type RechazoShell } from "../../src/nucleo/contrato";
import type { Servicios } from "../../src/nucleo/puente";
import { crearShellFalso, nulos, type Respuestas } from "../shellFalso";

/** The window's operations that only act: they answer null. */
export const VENTANA_QUE_ACTUA = nulos(
  "plugin:window|minimize",
  "plugin:window|toggle_maximize",
  "plugin:window|close",
  "plugin:window|show",
  "plugin:window|hide",
  "plugin:window|set_focus",
  "plugin:window|start_dragging",
  "plugin:window|start_resize_dragging",
);

/** The secure store, kept in the given map. */
export const almacenSeguro = (seguro: Map<string, string>): Respuestas => ({
  seguro_leer: ({ nombre }) => seguro.get(nombre) ?? null,
  seguro_guardar: ({ nombre, valor }) => {
    seguro.set(nombre, valor);
    return null;
  },
  seguro_borrar: ({ nombre }) => {
    seguro.delete(nombre);
    return null;
  },
});

/** The local platform's addresses; the services it does not run stay empty. */
export const serviciosDe = (direcciones: { api: string; tiempoReal: string }): Servicios => ({
  api: direcciones.api,
  tiempoReal: direcciones.tiempoReal,
  portal: "",
  medios: "",
  actualizaciones: "",
  web: "https://velquoragames.com",
});

// Bytes cannot cross into the page as they are: they go as base64 and become a Uint8Array there again, as
// the shell's own bytes answers do.
type Resultado = { valor: unknown } | { bytes: string } | { error: RechazoShell };

export function crearShellEnPaginas(respuestas: Respuestas = {}) {
  const shell = crearShellFalso(respuestas);
  const paginas = new Set<Page>();
  /** The calls that reached the shell, by the document that made them; and who waits for more. */
  const llegadas = new Map<string, number>();
  const esperan: (() => void)[] = [];
  const despertar = () => {
    for (const e of esperan.splice(0)) e();
  };

  /** Hands an event to every page; resolves once they all had it. */
  const entregar = (evento: string, carga: unknown) =>
    Promise.all(
      [...paginas].map((p) =>
        p
          .evaluate(
            (e, c) => (window as unknown as { __vqEntregar(e: string, c: unknown): void }).__vqEntregar(e, c),
            evento,
            carga,
          )
          .catch(() => {}),
      ),
    ).then(() => {});

  for (const evento of Object.keys(eventos))
    void shell.internos.listen(evento, (e) => void entregar(evento, e.payload ?? null));

  async function invocar(nombre: string, args: Record<string, unknown>): Promise<Resultado> {
    // A raw body crosses from the page as base64 and reaches the command as bytes, as the shell's bulk path.
    const crudo = typeof args.__crudo === "string" ? args.__crudo : null;
    const dados =
      crudo === null ? args : { cuerpo: new Uint8Array(Buffer.from(crudo, "base64")), cabeceras: args.cabeceras };
    try {
      const valor = await shell.internos.invoke(nombre, dados);
      return valor instanceof Uint8Array ? { bytes: Buffer.from(valor).toString("base64") } : { valor };
    } catch (e) {
      return { error: e as RechazoShell };
    }
  }

  async function preparar(pagina: Page, servicios: Servicios, ventana: "main" | "overlay" = "main") {
    paginas.add(pagina);
    pagina.once("close", () => {
      paginas.delete(pagina);
      despertar();
    });
    await pagina.exposeFunction("__vqInvocar", (nombre: string, args: Record<string, unknown>, documento: string) => {
      const hecha = invocar(nombre, args ?? {});
      llegadas.set(documento, (llegadas.get(documento) ?? 0) + 1);
      despertar();
      return hecha;
    });
    await pagina.evaluateOnNewDocument(
      (servicios, ventana, version) => {
        type Oyente = { evento: string; fn: (e: { event: string; payload: unknown }) => void };
        const oyentes = new Set<Oyente>();
        const w = window as unknown as Record<string, unknown>;
        // Each call crosses to Node on its own, later under load: Node counts those of this document it has.
        const documento = Math.random().toString(36).slice(2);
        let mandadas = 0;
        w.__vqMandadas = () => ({ documento, mandadas });
        w.__vqEntregar = (evento: string, carga: unknown) => {
          for (const o of [...oyentes]) if (o.evento === evento) o.fn({ event: evento, payload: carga });
        };
        const alNodo = w.__vqInvocar as (
          n: string,
          a: unknown,
          d: string,
        ) => Promise<{ valor?: unknown; bytes?: string; error?: unknown }>;
        const invocarNodo = (n: string, a: unknown) => {
          mandadas += 1;
          return alNodo(n, a, documento);
        };
        w.__VELQUORA_INTERNALS__ = {
          invoke: async (nombre: string, args?: unknown) => {
            const r = await invocarNodo(nombre, args ?? {});
            if (r.error !== undefined) throw r.error;
            if (r.bytes !== undefined) return Uint8Array.from(atob(r.bytes), (c) => c.charCodeAt(0));
            return r.valor;
          },
          invokeRaw: async (nombre: string, cuerpo: Blob | ArrayBuffer | Uint8Array, cabeceras: unknown) => {
            const datos =
              cuerpo instanceof Blob
                ? new Uint8Array(await cuerpo.arrayBuffer())
                : cuerpo instanceof Uint8Array
                  ? cuerpo
                  : new Uint8Array(cuerpo);
            let binario = "";
            for (let i = 0; i < datos.length; i += 0x8000) {
              binario += String.fromCharCode(...datos.subarray(i, i + 0x8000));
            }
            const r = await invocarNodo(nombre, { __crudo: btoa(binario), cabeceras });
            if (r.error !== undefined) throw r.error;
            return r.valor;
          },
          // Byte channels live in the page: a test feeds one through `__vqCanales`, by its `valor`.
          canalBytes: async (alMensaje: (m: ArrayBuffer) => void) => {
            const canales = (w.__vqCanales ??= new Map()) as Map<string, { mandar(m: ArrayBuffer): void }>;
            const valor = `__CHANNEL__:${canales.size + 1}`;
            let cerrado = false;
            canales.set(valor, { mandar: (m) => void (cerrado || alMensaje(m)) });
            return { valor, cerrar: () => void (cerrado = true) };
          },
          listen: async (evento: string, fn: Oyente["fn"]) => {
            const oyente = { evento, fn };
            oyentes.add(oyente);
            return () => void oyentes.delete(oyente);
          },
          servicios,
          version,
          ventana,
        };
      },
      servicios,
      ventana,
      versionLanzador(),
    );
  }

  /**
   * Once every call the page has made so far has reached the shell: a call crosses to Node through its own
   * round trips to the page, so one made before a read may land after it on a busy machine.
   */
  async function alDia(pagina: Page): Promise<void> {
    const hechas = await pagina
      .evaluate(() =>
        (window as unknown as { __vqMandadas?: () => { documento: string; mandadas: number } }).__vqMandadas?.(),
      )
      .catch(() => undefined);
    if (!hechas) return;
    while (!pagina.isClosed() && (llegadas.get(hechas.documento) ?? 0) < hechas.mandadas)
      await new Promise<void>((r) => esperan.push(r));
  }

  return {
    ...shell,
    preparar,
    alDia,
    /** Runs a function in every page, as the shell's own doings show there. */
    enPaginas: (fn: () => void) => Promise.all([...paginas].map((p) => p.evaluate(fn).catch(() => {}))),
    /** Fires a shell event in every page; resolves once they all had it. */
    entregar: <E extends NombreEvento>(evento: E, carga?: CargaDe<E>) => entregar(evento, carga ?? null),
  };
}

export type ShellEnPaginas = ReturnType<typeof crearShellEnPaginas>;
