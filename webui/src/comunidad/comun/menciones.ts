// Mentions of friends in comments: the one being typed at the caret, the friends it may mean, putting the
// chosen name in, and telling mentions apart from plain text in a stored comment.

export interface ContextoMencion {
  /** Index of the at sign. */
  inicio: number;
  /** The word characters typed after it (0 to 32). */
  consulta: string;
}

export interface SegmentoComentario {
  texto: string;
  mencion: boolean;
}

export interface AmigoMencionable {
  id: string;
  usuario: string;
  avatar?: string;
}

export const MAXIMO_SUGERENCIAS = 6;

// An at sign at the start or after a character that is neither a word character nor another at sign.
const AL_CURSOR = /(?:^|[^A-Za-z0-9_@])@([A-Za-z0-9_]{0,32})$/;

export function contextoMencion(texto: string, cursor: number): ContextoMencion | null {
  const m = AL_CURSOR.exec(texto.slice(0, cursor));
  if (!m) return null;
  const consulta = m[1];
  return { inicio: cursor - consulta.length - 1, consulta };
}

export function sugerir<T extends AmigoMencionable>(
  amigos: readonly T[],
  consulta: string,
  limite = MAXIMO_SUGERENCIAS,
): T[] {
  const q = consulta.toLowerCase();
  const empiezan = amigos.filter((a) => a.usuario.toLowerCase().startsWith(q));
  const contienen = q
    ? amigos.filter((a) => {
        const u = a.usuario.toLowerCase();
        return !u.startsWith(q) && u.includes(q);
      })
    : [];
  return [...empiezan, ...contienen].slice(0, limite);
}

/** The text with "@name " put in place of the mention being typed, and the caret right after it. */
export function insertarMencion(
  texto: string,
  inicio: number,
  cursor: number,
  nombre: string,
): { texto: string; cursor: number } {
  const insertado = `@${nombre} `;
  const resto = texto
    .slice(cursor)
    .replace(/^[A-Za-z0-9_]+/, "")
    .replace(/^ /, "");
  return { texto: texto.slice(0, inicio) + insertado + resto, cursor: inicio + insertado.length };
}

// 3 to 32 name characters after a free-standing at sign; a longer run (or one that goes on into more word
// characters) is no mention.
const MENCION = /(?<![A-Za-z0-9_@])@([A-Za-z0-9_]{3,32})(?![A-Za-z0-9_])/g;

export function trocearMenciones(texto: string): SegmentoComentario[] {
  const segmentos: SegmentoComentario[] = [];
  let desde = 0;
  for (const m of texto.matchAll(MENCION)) {
    const inicio = m.index ?? 0;
    if (inicio > desde) segmentos.push({ texto: texto.slice(desde, inicio), mencion: false });
    segmentos.push({ texto: m[0], mencion: true });
    desde = inicio + m[0].length;
  }
  if (desde < texto.length) segmentos.push({ texto: texto.slice(desde), mencion: false });
  return segmentos;
}
