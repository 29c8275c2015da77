// The friend-activity cards: a friend signed in, started a game or signed out. At most three, each for
// five seconds after its last change; a burst of sign-ins merges into one card that counts them.
import { tituloJuego } from "../../textos/titulosJuegos";
import { crearEstado } from "../../nucleo/emisor";
import type { TablaTextos } from "../../textos/app";
import { rellenar } from "../../textos/idioma";
import type { PermisoAviso } from "../comun/permisoAviso";
import type { ClaveTextoComunidad } from "../comun/textosComunidad";
import { estaDesconectado, type Amigo, type Presencia } from "../comun/tiposChat";
import { quitarAlVerse } from "../../ui/avisos";

export type TipoActividad = "conexion" | "juego" | "desconexion";

export interface TarjetaActividad {
  id: number;
  tipo: TipoActividad | "grupo";
  amigo: Amigo | null;
  texto: string;
  portada: string | null;
  cuantos?: number;
  hora: number;
}

export const MAXIMO_TARJETAS = 3;
export const VIDA_TARJETA_MS = 5_000;
export const RECONEXION_SILENCIOSA_MS = 300_000;
export const RAFAGA_MS = 2_500;

/** What a presence change tells, if anything; `ultimaSalida` is the friend's last sign-out seen here. */
export function tipoActividad(
  vieja: Presencia,
  nueva: Presencia,
  ultimaSalida: number | undefined,
  ahora: number,
): TipoActividad | null {
  const antes = !estaDesconectado(vieja);
  const despues = !estaDesconectado(nueva);
  if (!antes && despues) {
    if (ultimaSalida !== undefined && ahora - ultimaSalida < RECONEXION_SILENCIOSA_MS) return null;
    return nueva.juego ? "juego" : "conexion";
  }
  if (antes && !despues) return "desconexion";
  if (antes && despues && nueva.juego && nueva.juego.slug !== vieja.juego?.slug) return "juego";
  return null;
}

interface Entorno {
  permiso: Pick<PermisoAviso, "permiteAviso" | "silenciado" | "preferencias">;
  enOverlay: boolean;
  /** A game with the overlay runs: the overlay window shows the card instead. */
  juegoConOverlay(): boolean;
  nativa(titulo: string, texto: string, accion: string): boolean;
  textos(): TablaTextos<ClaveTextoComunidad>;
  sonarTarjeta(): void;
  ahora?: () => number;
}

export function crearTarjetasAmigos(entorno: Entorno) {
  const ahora = entorno.ahora ?? Date.now;
  const estado = crearEstado<readonly TarjetaActividad[]>([]);
  /** Each card's count of the time it shows. */
  const cuentas = new Map<number, () => void>();
  const ultimaSalida = new Map<string, number>();
  let siguiente = 1;
  // Counts the sessions ended, so a card still loading its cover knows its session is gone.
  let sesion = 0;
  let cargarPortadas: () => Promise<Record<string, string>> = async () => ({});
  let portadas: Record<string, string> | null = null;

  function cerrar(id: number) {
    cuentas.get(id)?.();
    cuentas.delete(id);
    const lista = estado.get();
    if (lista.some((t) => t.id === id)) estado.set(lista.filter((t) => t.id !== id));
  }

  // Its five seconds are those it shows: hidden behind a menu or a dialog, a card keeps them.
  function programar(id: number) {
    cuentas.get(id)?.();
    cuentas.set(
      id,
      quitarAlVerse(() => cerrar(id), VIDA_TARJETA_MS, ".pila-tarjetas"),
    );
  }

  function agregar(tarjeta: Omit<TarjetaActividad, "id" | "hora">) {
    const t = ahora();
    const lista = estado.get();
    if (tarjeta.tipo === "conexion" && lista.length >= MAXIMO_TARJETAS) {
      const recientes = lista.filter((c) => (c.tipo === "conexion" || c.tipo === "grupo") && t - c.hora < RAFAGA_MS);
      const destino = recientes.find((c) => c.tipo === "grupo") ?? recientes[recientes.length - 1];
      if (destino) {
        const cuantos = (destino.cuantos ?? 1) + 1;
        const unida: TarjetaActividad = {
          id: destino.id,
          tipo: "grupo",
          amigo: null,
          portada: null,
          cuantos,
          hora: t,
          texto: rellenar(entorno.textos().manySignedIn, { n: cuantos }),
        };
        estado.set(lista.map((c) => (c.id === destino.id ? unida : c)));
        programar(destino.id);
        return;
      }
    }
    const nueva: TarjetaActividad = { ...tarjeta, id: siguiente++, hora: t };
    const quedan = [...lista, nueva];
    for (const fuera of quedan.slice(0, -MAXIMO_TARJETAS)) cerrar(fuera.id);
    estado.set(quedan.slice(-MAXIMO_TARJETAS));
    programar(nueva.id);
    if (entorno.permiso.preferencias().sonido) entorno.sonarTarjeta();
  }

  async function portadaDe(slug: string): Promise<string | null> {
    if (portadas === null) {
      try {
        portadas = await cargarPortadas();
      } catch {
        return null;
      }
    }
    return portadas[slug] ?? null;
  }

  function textoDe(tipo: TipoActividad, amigo: Amigo, nueva: Presencia): string {
    const t = entorno.textos();
    if (tipo === "juego")
      return rellenar(t.playingGame, {
        u: amigo.usuario,
        j: nueva.juego ? tituloJuego(nueva.juego.slug, nueva.juego.nombre) : "",
      });
    return rellenar(tipo === "conexion" ? t.signedIn : t.signedOut, { u: amigo.usuario });
  }

  return {
    subscribe: estado.subscribe,
    tarjetas: estado.get,
    cerrar,
    /** Where the catalogue's covers come from (the games area, joined by the frame). */
    conectarPortadas(cargar: () => Promise<Record<string, string>>) {
      cargarPortadas = cargar;
      portadas = null;
    },
    /** Called by the friends store before it keeps a friend's new presence. */
    async alCambiarPresencia(amigo: Amigo, vieja: Presencia, nueva: Presencia): Promise<void> {
      const t = ahora();
      const tipo = tipoActividad(vieja, nueva, ultimaSalida.get(amigo.id), t);
      if (estaDesconectado(nueva)) ultimaSalida.set(amigo.id, t);
      if (!tipo || entorno.permiso.silenciado(amigo.id) || !entorno.permiso.permiteAviso("amigo")) return;
      if (!entorno.permiso.preferencias()[tipo]) return;
      if (!entorno.enOverlay && entorno.juegoConOverlay()) return;
      const texto = textoDe(tipo, amigo, nueva);
      if (entorno.nativa("Velquora", texto, `chat:${amigo.id}`)) return;
      const generacion = sesion;
      const portada = tipo === "juego" && nueva.juego ? await portadaDe(nueva.juego.slug) : null;
      // The session may have ended while the cover loaded: the card belonged to it.
      if (generacion !== sesion) return;
      agregar({ tipo, amigo, texto, portada });
    },
    /** Every card goes at once (the window's session ended). */
    vaciar() {
      sesion += 1;
      for (const t of estado.get()) cerrar(t.id);
      ultimaSalida.clear();
    },
  };
}

export type TarjetasAmigos = ReturnType<typeof crearTarjetasAmigos>;
