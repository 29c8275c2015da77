// Paths of the community API: every value put into a path is encoded, so an id cannot reach another route.
import { respuestaInvalida } from "./formas";

/**
 * An id as the platform's answers and frames may carry it: a non-empty text that is not only "." or "..",
 * which would move along a path once the address is read, even encoded.
 */
export const idValido = (v: unknown): string | undefined =>
  typeof v === "string" && v !== "" && v !== "." && v !== ".." ? v : undefined;

/** `ruta\`/comunidad/amigos/${id}\``: each interpolated value goes in URI-encoded; an invalid id is refused. */
export function ruta(partes: TemplateStringsArray, ...valores: (string | number)[]): string {
  return partes.reduce((hecho, parte, i) => {
    const valor = idValido(String(valores[i - 1]));
    if (valor === undefined) throw respuestaInvalida();
    return hecho + encodeURIComponent(valor) + parte;
  });
}

const consulta = (campos: Record<string, string | number>) =>
  new URLSearchParams(Object.entries(campos).map(([k, v]) => [k, String(v)])).toString();

/** Each community route of the platform, built once here so no screen writes a path of its own. */
export const caminos = {
  perfil: (id: string) => ruta`/comunidad/perfil/${id}`,

  avatares: "/avatares",
  avatar: "/avatar",
  subidaAvatar: "/avatar/personalizado/subida",
  avatarPropio: "/avatar/personalizado",
  finDeSesion: (slug: string) => ruta`/games/${slug}/sesion/fin`,

  foros: "/foros",
  foro: (id: string) => ruta`/foros/${id}`,
  hilosDeForo: (id: string, filtro: Record<string, string | number>) =>
    `${ruta`/foros/${id}/hilos`}?${consulta(filtro)}`,
  nuevoHilo: (id: string) => ruta`/foros/${id}/hilos`,
  hilo: (id: string, pagina: number) => `${ruta`/hilos/${id}`}?${consulta({ pagina })}`,
  moderarHilo: (id: string) => ruta`/hilos/${id}`,
  respuestas: (id: string) => ruta`/hilos/${id}/respuestas`,
  publicacion: (id: string) => ruta`/publicaciones/${id}`,
  meSirve: (id: string) => ruta`/publicaciones/${id}/me-sirve`,
  reportarPublicacion: (id: string) => ruta`/publicaciones/${id}/reportar`,
  sinLeerForos: "/notificaciones-foro",

  noticias: (limite: number) => `/noticias?${consulta({ limite })}`,
  noticia: (id: string) => ruta`/noticias/${id}`,
  comunidadNoticia: (id: string) => ruta`/noticias/${id}/comunidad`,
  meGustaNoticia: (id: string) => ruta`/noticias/${id}/me-gusta`,
  comentariosNoticia: (id: string) => ruta`/noticias/${id}/comentarios`,
  comentarioNoticia: (id: string) => ruta`/noticias/comentarios/${id}`,
  reportarComentarioNoticia: (id: string) => ruta`/noticias/comentarios/${id}/reportar`,

  jams: "/jams",
  jam: (slug: string) => ruta`/jams/${slug}`,
  votoJam: (slug: string, entrada: string) => ruta`/jams/${slug}/entradas/${entrada}/voto`,

  navidad: "/navidad",

  llamadas: "/comunidad/llamadas",
  llamadaActiva: "/comunidad/llamadas/activa",
  iceLlamadas: "/comunidad/llamadas/ice",
  unirseLlamada: (id: string) => ruta`/comunidad/llamadas/${id}/unirse`,
  rechazarLlamada: (id: string) => ruta`/comunidad/llamadas/${id}/rechazar`,
  salirLlamada: (id: string) => ruta`/comunidad/llamadas/${id}/salir`,

  galeria: (juego: string, tipo: string, orden: string, pagina: number) =>
    `/medios?${consulta({ juego, tipo, orden, pagina })}`,
  medio: (id: string) => ruta`/medios/${id}`,
  completarMedio: (id: string) => ruta`/medios/${id}/completar`,
  meGustaMedio: (id: string) => ruta`/medios/${id}/me-gusta`,
  comentariosMedio: (id: string) => ruta`/medios/${id}/comentarios`,
  comentarioMedio: (id: string) => ruta`/medios/comentarios/${id}`,
  reportarMedio: (id: string) => ruta`/medios/${id}/reportar`,
  reportarComentarioMedio: (id: string) => ruta`/medios/comentarios/${id}/reportar`,
} as const;
