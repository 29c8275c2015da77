// A stand-in for the shell's injected object: records calls, answers from a table
// and lets a test fire shell events.
import type { EventoPuente, InternosVelquora } from "../../src/nucleo/puente";
import { versionLanzador } from "../../versionLanzador.mjs";

type Respuesta = (args: Record<string, unknown>) => unknown;

export function crearInternosFalsos(respuestas: Record<string, Respuesta> = {}) {
  const llamadas: { nombre: string; args: Record<string, unknown> }[] = [];
  const oyentes: { evento: string; fn: (e: EventoPuente) => void }[] = [];
  const internos: InternosVelquora = {
    async invoke(nombre, args = {}) {
      llamadas.push({ nombre, args });
      const respuesta = respuestas[nombre];
      if (!respuesta) throw `Command ${nombre} not found`;
      return respuesta(args);
    },
    async listen(evento, fn) {
      const oyente = { evento, fn };
      oyentes.push(oyente);
      return () => {
        const i = oyentes.indexOf(oyente);
        if (i >= 0) oyentes.splice(i, 1);
      };
    },
    servicios: {
      api: "https://api.example.test",
      tiempoReal: "wss://rt.example.test",
      portal: "https://portal.example.test",
      medios: "https://media.example.test",
      actualizaciones: "https://api.example.test",
      web: "https://web.example.test",
    },
    version: versionLanzador(),
    ventana: "main",
  };
  return {
    internos,
    llamadas,
    nombres: () => llamadas.map((l) => l.nombre),
    disparar(evento: string, payload?: unknown) {
      for (const o of [...oyentes]) if (o.evento === evento) o.fn({ event: evento, payload } as EventoPuente);
    },
    oyentes: (evento: string) => oyentes.filter((o) => o.evento === evento).length,
  };
}

/** Lets pending promise callbacks run. */
export const vaciar = () => new Promise<void>((r) => setTimeout(r, 0));
