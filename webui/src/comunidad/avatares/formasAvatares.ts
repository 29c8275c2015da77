// The avatar gallery as the platform sends it, checked before the dialog or the unlock check reads it.
import { direccionMedio } from "../../cuenta/direcciones";
import { esObjeto, lista, numero, respuestaInvalida, texto, type Crudo } from "../../cuenta/formas";
import { idValido } from "../../cuenta/rutas";

export interface Requisito {
  /** `horas`, `biblioteca` or a kind only the server's wording describes. */
  tipo: string;
  juego?: string;
  /** The slug of the gallery's game of that name, when there is one. */
  slug?: string;
  horas: number;
  horasJugadas: number;
  texto: string;
}

export interface AvatarGaleria {
  id: string;
  nombre: string;
  url?: string;
  url64?: string;
  desbloqueado: boolean;
  requisito?: Requisito;
}

export interface GaleriaAvatares {
  velquora: AvatarGaleria[];
  juegos: { juego: { slug: string; nombre: string }; avatares: AvatarGaleria[] }[];
  actual: { tipo: string; avatarId?: string };
  personalizado: { url: string } | null;
  cambiosRestantes: number;
}

function revisarRequisito(v: unknown): Requisito | undefined {
  if (!esObjeto(v)) return undefined;
  const juego = texto(v.juego);
  return {
    tipo: texto(v.tipo) ?? "",
    ...(juego ? { juego } : {}),
    horas: Math.max(0, numero(v.horas)),
    horasJugadas: Math.max(0, numero(v.horasJugadas)),
    texto: texto(v.texto) ?? "",
  };
}

export function revisarAvatarGaleria(v: Crudo): AvatarGaleria | null {
  if (!idValido(v.id)) return null;
  const url = direccionMedio(v.url);
  const url64 = direccionMedio(v.url64);
  const requisito = revisarRequisito(v.requisito);
  return {
    id: v.id as string,
    nombre: texto(v.nombre) ?? "",
    ...(url ? { url } : {}),
    ...(url64 ? { url64 } : {}),
    desbloqueado: v.desbloqueado === true,
    ...(requisito ? { requisito } : {}),
  };
}

/** GET /avatares: both lists and the current choice are required. */
export function revisarGaleria(v: unknown): GaleriaAvatares {
  if (!esObjeto(v) || !Array.isArray(v.velquora) || !Array.isArray(v.juegos) || !esObjeto(v.actual))
    throw respuestaInvalida();
  const propia = esObjeto(v.personalizado) ? direccionMedio(v.personalizado.url) : undefined;
  const avatarId = idValido(v.actual.avatarId);
  const juegos = lista(v.juegos, (j) =>
    esObjeto(j.juego) && typeof j.juego.nombre === "string" && Array.isArray(j.avatares)
      ? {
          juego: { slug: texto(j.juego.slug) ?? "", nombre: j.juego.nombre },
          avatares: lista(j.avatares, revisarAvatarGaleria),
        }
      : null,
  );
  // A requirement names its game by the platform's title only: the gallery's game of that name gives the slug.
  const slugs = new Map(juegos.filter((j) => j.juego.slug).map((j) => [j.juego.nombre, j.juego.slug]));
  const conSlug = (a: AvatarGaleria): AvatarGaleria => {
    const slug = a.requisito?.juego === undefined ? undefined : slugs.get(a.requisito.juego);
    return slug && a.requisito ? { ...a, requisito: { ...a.requisito, slug } } : a;
  };
  return {
    velquora: lista(v.velquora, revisarAvatarGaleria).map(conSlug),
    juegos: juegos.map((j) => ({ ...j, avatares: j.avatares.map(conSlug) })),
    actual: { tipo: texto(v.actual.tipo) ?? "predeterminado", ...(avatarId ? { avatarId } : {}) },
    personalizado: propia ? { url: propia } : null,
    cambiosRestantes: numero(v.cambiosRestantes),
  };
}

/** Every avatar of the gallery: the platform's first, then each game's. */
export const todosLosAvatares = (g: GaleriaAvatares) => [...g.velquora, ...g.juegos.flatMap((j) => j.avatares)];

/** The picture an avatar shows, at its full size where there is one. */
export const imagenDe = (a: AvatarGaleria) => a.url ?? a.url64;

/** The avatar is the one in use (not the default picture, nor the player's own). */
export const esActual = (g: GaleriaAvatares, a: AvatarGaleria) =>
  g.actual.avatarId === a.id && g.actual.tipo !== "predeterminado" && g.actual.tipo !== "personalizado";

/** The upload's signed address. */
export function revisarSubida(v: unknown): { url: string; headers: Record<string, string>; subidaId: string } {
  if (!esObjeto(v) || typeof v.url !== "string" || !idValido(v.subidaId)) throw respuestaInvalida();
  const headers = esObjeto(v.headers)
    ? Object.fromEntries(Object.entries(v.headers).filter((e): e is [string, string] => typeof e[1] === "string"))
    : {};
  return { url: v.url, headers, subidaId: v.subidaId as string };
}
