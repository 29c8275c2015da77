import { rellenar } from "../../textos/idioma";
import type { TablaTextos } from "../../textos/app";
import type { ClaveTextoJuegos } from "./textosJuegos";
// Refuses a launch that would collide with a game already open: the same game, the same executable
// file name, or the same saves folder.

export interface JuegoAbierto {
  id: string;
  titulo: string;
  exePath: string;
  savesDir: string | null;
  slug: string;
}

/** Runs of slashes of either kind become one "/", no trailing "/", lower case. */
export function normalizarRuta(ruta: string): string {
  return ruta
    .replace(/[\\/]+/g, "/")
    .replace(/\/$/, "")
    .toLowerCase();
}

const nombreArchivo = (ruta: string) => {
  const partes = normalizarRuta(ruta).split("/");
  return partes[partes.length - 1] ?? "";
};

export function crearConflictosJuegos(deps: {
  textos(): TablaTextos<ClaveTextoJuegos>;
  avisar(texto: string, tipo: "alerta"): void;
}) {
  const abiertos = new Map<string, JuegoAbierto>();

  return {
    /** The message that refuses the candidate, or null. */
    conflicto(c: JuegoAbierto): string | null {
      const { textos } = deps;
      const exe = nombreArchivo(c.exePath);
      for (const o of abiertos.values()) {
        if (o.id === c.id) continue;
        if (o.slug === c.slug) {
          return rellenar(textos().openSameGame, {
            titulo: o.titulo,
            titulo2: c.titulo,
          });
        }
        if (exe !== "" && nombreArchivo(o.exePath) === exe) {
          return rellenar(textos().openSameExecutable, {
            titulo: o.titulo,
            exe,
            titulo2: c.titulo,
          });
        }
        if (o.savesDir && c.savesDir && normalizarRuta(o.savesDir) === normalizarRuta(c.savesDir)) {
          return rellenar(textos().openSameSaves, {
            titulo: o.titulo,
            titulo2: c.titulo,
          });
        }
      }
      return null;
    },

    abierto(registro: JuegoAbierto) {
      abiertos.set(registro.id, registro);
    },

    /** A game that closed within 3 s probably found another copy of itself already running. */
    cerrado(id: string, segundos: number) {
      const registro = abiertos.get(id);
      if (!abiertos.delete(id) || !registro || !(segundos < 3)) return;
      deps.avisar(rellenar(deps.textos().closedRightAway, { titulo: registro.titulo, segundos }), "alerta");
    },
  };
}

export type ConflictosJuegos = ReturnType<typeof crearConflictosJuegos>;
