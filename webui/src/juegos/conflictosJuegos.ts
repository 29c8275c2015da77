// Refuses a launch that would collide with a game already open: the same game, the same executable
// file name, or the same saves folder.

export interface JuegoAbierto {
  id: string;
  titulo: string;
  exePath: string;
  savesDir: string | null;
  slug: string;
}

type Elegir = (es: string, en: string) => string;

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

export function crearConflictosJuegos(deps: { elegirTexto: Elegir; avisar(texto: string, tipo: "alerta"): void }) {
  const abiertos = new Map<string, JuegoAbierto>();

  return {
    /** The message that refuses the candidate, or null. */
    conflicto(c: JuegoAbierto): string | null {
      const { elegirTexto } = deps;
      const exe = nombreArchivo(c.exePath);
      for (const o of abiertos.values()) {
        if (o.id === c.id) continue;
        if (o.slug === c.slug) {
          return elegirTexto(
            `«${o.titulo}» está abierto: cerralo antes de abrir «${c.titulo}» (es el mismo juego).`,
            `“${o.titulo}” is open: close it before opening “${c.titulo}” (it is the same game).`,
          );
        }
        if (exe !== "" && nombreArchivo(o.exePath) === exe) {
          return elegirTexto(
            `«${o.titulo}» está abierto y usa el mismo ejecutable (${exe}): cerralo antes de abrir «${c.titulo}».`,
            `“${o.titulo}” is open and uses the same executable (${exe}): close it before opening “${c.titulo}”.`,
          );
        }
        if (o.savesDir && c.savesDir && normalizarRuta(o.savesDir) === normalizarRuta(c.savesDir)) {
          return elegirTexto(
            `«${o.titulo}» está abierto y usa la misma carpeta de partidas: cerralo antes de abrir «${c.titulo}».`,
            `“${o.titulo}” is open and uses the same save folder: close it before opening “${c.titulo}”.`,
          );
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
      deps.avisar(
        deps.elegirTexto(
          `«${registro.titulo}» se cerró enseguida (${segundos} s). Quizás ya había otra instancia del juego abierta: cerrala y probá de nuevo.`,
          `“${registro.titulo}” closed right away (${segundos} s). Maybe another instance of the game was already open: close it and try again.`,
        ),
        "alerta",
      );
    },
  };
}

export type ConflictosJuegos = ReturnType<typeof crearConflictosJuegos>;
