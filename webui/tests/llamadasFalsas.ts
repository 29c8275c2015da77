// A calls store driven by its test: the state it is given, replaced at will, and every operation the pieces
// ask of it, in order. The share's sources, previews and screen streams are the test's to set.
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
  | ["colgar" | "dispositivos" | "dejarDeCompartir" | "fuentes"]
  | ["silenciar", boolean]
  | ["volumen", string, number]
  | ["compartir", TipoCompartir, FuenteCompartir | null]
  | ["compartirCon", DestinoLlamada, TipoCompartir, FuenteCompartir | null]
  | ["vista", string];

export function crearVozFalsa(inicial: Partial<EstadoLlamadas> = {}) {
  let estado: EstadoLlamadas = { ...ESTADO_INICIAL_LLAMADAS, ...inicial };
  const oyentes = new Set<() => void>();
  const oyentesPantalla = new Set<() => void>();
  const hechas: Operacion[] = [];
  const anotar = (op: Operacion) => void hechas.push(op);
  const pantallas: { remota: MediaStream | null; mia: MediaStream | null } = { remota: null, mia: null };
  const compartidas = {
    /** What `fuentes` answers: a list, or an error it rejects with. */
    fuentes: [] as FuenteCompartir[] | Error,
    /** Previews by source id; a missing one rejects. */
    vistas: new Map<string, string>(),
  };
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
    compartir: async (tipo, fuente) => anotar(["compartir", tipo, fuente ?? null]),
    compartirCon: async (destino, tipo, fuente) => anotar(["compartirCon", destino, tipo, fuente ?? null]),
    fuentes: async () => {
      anotar(["fuentes"]);
      if (compartidas.fuentes instanceof Error) throw compartidas.fuentes;
      return compartidas.fuentes;
    },
    vista: async (fuente) => {
      anotar(["vista", fuente.id]);
      const v = compartidas.vistas.get(fuente.id);
      if (v === undefined) throw new Error("Sin vista previa");
      return v;
    },
    dejarDeCompartir: async () => anotar(["dejarDeCompartir"]),
    subscribePantalla(oyente) {
      oyentesPantalla.add(oyente);
      return () => void oyentesPantalla.delete(oyente);
    },
    pantallaRemota: () => pantallas.remota,
    miPantalla: () => pantallas.mia,
  };
  return {
    voz,
    hechas,
    compartidas,
    /** Replaces part of the state and tells the listeners, as the store does after each change. */
    poner(parte: Partial<EstadoLlamadas>) {
      estado = { ...estado, ...parte };
      for (const o of [...oyentes]) o();
    },
    /** Replaces the screen streams and tells their listeners. */
    ponerPantallas(parte: Partial<typeof pantallas>) {
      Object.assign(pantallas, parte);
      for (const o of [...oyentesPantalla]) o();
    },
  };
}
