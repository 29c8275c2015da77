// A calls store driven by its test: the state it is given, replaced at will, and every operation the pieces
// ask of it, in order. The share's source list and previews answer when the test says so.
import type { FuenteCompartir } from "../src/nucleo/contrato";
import type {
  DestinoLlamada,
  EstadoLlamadas,
  LlamadasVoz,
  TipoCompartir,
} from "../src/comunidad/llamadas/tiposLlamada";
import { ESTADO_INICIAL_LLAMADAS } from "../src/comunidad/llamadas/tiposLlamada";

export type Operacion =
  | ["llamar", DestinoLlamada]
  | ["atender" | "rechazar" | "elegirMic" | "elegirSalida", string]
  | ["colgar" | "dispositivos"]
  | ["silenciar", boolean]
  | ["volumen", string, number]
  | ["compartir", TipoCompartir, string | null]
  | ["compartirCon", DestinoLlamada, TipoCompartir, string | null]
  | ["fuentes" | "dejarDeCompartir"]
  | ["vista", string];

/** A preview asked of the store, waiting for the test's answer. */
export interface VistaPedida {
  id: string;
  responder(texto: string): void;
  fallar(error: unknown): void;
}

/** A source as the shell lists it; a window unless told otherwise. */
export const fuente = (id: string, extra: Partial<FuenteCompartir> = {}): FuenteCompartir => ({
  tipo: "ventana",
  id,
  titulo: `Ventana ${id}`,
  proceso: `${id}.exe`,
  juego: false,
  ancho: 1920,
  alto: 1080,
  ...extra,
});

export function crearVozFalsa(inicial: Partial<EstadoLlamadas> = {}) {
  let estado: EstadoLlamadas = { ...ESTADO_INICIAL_LLAMADAS, ...inicial };
  const oyentes = new Set<() => void>();
  const hechas: Operacion[] = [];
  const anotar = (op: Operacion) => void hechas.push(op);
  const vistas: VistaPedida[] = [];
  let listar: () => Promise<FuenteCompartir[]> = async () => [];
  let remota: MediaStream | null = null;
  let mia: MediaStream | null = null;
  const oyentesPantalla = new Set<() => void>();
  const voz: LlamadasVoz = {
    subscribe(oyente) {
      oyentes.add(oyente);
      return () => void oyentes.delete(oyente);
    },
    estado: () => estado,
    llamar: async (destino) => anotar(["llamar", destino]),
    atender: async (id) => anotar(["atender", id]),
    rechazar: async (id) => anotar(["rechazar", id]),
    colgar: async () => anotar(["colgar"]),
    silenciar: (valor) => anotar(["silenciar", valor]),
    volumen: (usuario, valor) => anotar(["volumen", usuario, valor]),
    elegirMic: async (id) => anotar(["elegirMic", id]),
    elegirSalida: (id) => anotar(["elegirSalida", id]),
    dispositivos: async () => anotar(["dispositivos"]),
    compartir: async (tipo, f) => anotar(["compartir", tipo, f?.id ?? null]),
    compartirCon: async (destino, tipo, f) => anotar(["compartirCon", destino, tipo, f?.id ?? null]),
    fuentes: () => {
      anotar(["fuentes"]);
      return listar();
    },
    vista: (f) => {
      anotar(["vista", f.id]);
      return new Promise((responder, fallar) => vistas.push({ id: f.id, responder, fallar }));
    },
    dejarDeCompartir: async () => anotar(["dejarDeCompartir"]),
    subscribePantalla(oyente) {
      oyentesPantalla.add(oyente);
      return () => void oyentesPantalla.delete(oyente);
    },
    pantallaRemota: () => remota,
    miPantalla: () => mia,
  };
  return {
    voz,
    hechas,
    /** Replaces part of the state and tells the listeners, as the store does after each change. */
    poner(parte: Partial<EstadoLlamadas>) {
      estado = { ...estado, ...parte };
      for (const o of [...oyentes]) o();
    },
    /** The previews asked so far, in order. */
    vistas,
    /** What the next `fuentes` calls give: the list, or a failure for an Error. */
    darFuentes(respuesta: readonly FuenteCompartir[] | Error | (() => Promise<FuenteCompartir[]>)) {
      listar =
        typeof respuesta === "function"
          ? respuesta
          : respuesta instanceof Error
            ? () => Promise.reject(respuesta)
            : async () => [...respuesta];
    },
    /** Replaces the screen streams and tells their listeners. */
    ponerPantallas(p: { remota?: MediaStream | null; mia?: MediaStream | null }) {
      if (p.remota !== undefined) remota = p.remota;
      if (p.mia !== undefined) mia = p.mia;
      for (const o of [...oyentesPantalla]) o();
    },
  };
}
