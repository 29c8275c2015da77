// A calls store driven by its test: the state it is given, replaced at will, and every operation the pieces
// ask of it, in order.
import type { DestinoLlamada, EstadoLlamadas, LlamadasVoz } from "../src/comunidad/llamadas/tiposLlamada";
import { ESTADO_INICIAL_LLAMADAS } from "../src/comunidad/llamadas/tiposLlamada";

export type Operacion =
  | ["llamar", DestinoLlamada]
  | ["atender" | "rechazar" | "elegirMic" | "elegirSalida", string]
  | ["colgar" | "dispositivos"]
  | ["silenciar", boolean]
  | ["volumen", string, number];

export function crearVozFalsa(inicial: Partial<EstadoLlamadas> = {}) {
  let estado: EstadoLlamadas = { ...ESTADO_INICIAL_LLAMADAS, ...inicial };
  const oyentes = new Set<() => void>();
  const hechas: Operacion[] = [];
  const anotar = (op: Operacion) => void hechas.push(op);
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
  };
  return {
    voz,
    hechas,
    /** Replaces part of the state and tells the listeners, as the store does after each change. */
    poner(parte: Partial<EstadoLlamadas>) {
      estado = { ...estado, ...parte };
      for (const o of [...oyentes]) o();
    },
  };
}
