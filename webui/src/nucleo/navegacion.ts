// History of places of the main window, with Back and Forward like a browser.
import { almacenLocal } from "./almacenLocal";
import { crearEmisor } from "./emisor";
import { usarAlmacen } from "./usarAlmacen";

export type Seccion = "biblioteca" | "tienda" | "comunidad" | "ajustes" | "revision";
export type TipoTienda = "juego" | "software";

/** A forum place; {tipo: "lista"} is the forum list. */
export interface LugarForo {
  tipo: string;
  [clave: string]: unknown;
}

export interface Lugar {
  v: Seccion;
  tipo?: TipoTienda;
  ficha?: string | null;
  pestana?: string;
  foro?: LugarForo;
  noticia?: unknown;
  jam?: unknown;
  perfil?: string | null;
}

export interface EstadoNavegacion {
  lugares: readonly Lugar[];
  cursor: number;
}

export const MAXIMO_LUGARES = 100;

/** Sections that cannot be shown offline. */
export function necesitaConexion(seccion: Seccion): boolean {
  return seccion === "tienda" || seccion === "comunidad" || seccion === "revision";
}
const CLAVE_TIPO_TIENDA = "velquora.tienda.tipo";

export const LUGAR_NOTICIAS: Lugar = {
  v: "comunidad",
  pestana: "noticias",
  foro: { tipo: "lista" },
  noticia: null,
};

/** Keys sorted, null and absent values left out; nested values as they stand. */
export function textoCanonico(lugar: Lugar): string {
  const registro = lugar as unknown as Record<string, unknown>;
  const limpio: Record<string, unknown> = {};
  for (const clave of Object.keys(registro).sort()) {
    const valor = registro[clave];
    if (valor !== null && valor !== undefined) limpio[clave] = valor;
  }
  return JSON.stringify(limpio);
}

export function mismoLugar(a: Lugar, b: Lugar): boolean {
  return textoCanonico(a) === textoCanonico(b);
}

export function tipoTiendaRecordado(): TipoTienda {
  return almacenLocal.get<unknown>(CLAVE_TIPO_TIENDA, null) === "software" ? "software" : "juego";
}

export function crearNavegacion() {
  const emisor = crearEmisor();
  let estado: EstadoNavegacion = { lugares: [{ v: "biblioteca" }], cursor: 0 };
  let memoriaComunidad: Lugar = { ...LUGAR_NOTICIAS };

  const actual = (): Lugar => estado.lugares[estado.cursor];

  function cambiar(nuevo: EstadoNavegacion) {
    estado = nuevo;
    const lugar = actual();
    if (lugar.v === "comunidad") memoriaComunidad = { ...lugar, perfil: null };
    if (lugar.v === "tienda" && lugar.tipo) almacenLocal.set(CLAVE_TIPO_TIENDA, lugar.tipo);
    emisor.emit();
  }

  function empujar(lugar: Lugar) {
    if (mismoLugar(lugar, actual())) return;
    const lugares = [...estado.lugares.slice(0, estado.cursor + 1), lugar].slice(-MAXIMO_LUGARES);
    cambiar({ lugares, cursor: lugares.length - 1 });
  }

  /** Leaving a detail view: step back when the previous entry is that place. */
  function cerrarA(lugar: Lugar) {
    const { lugares, cursor } = estado;
    if (cursor > 0 && mismoLugar(lugares[cursor - 1], lugar)) {
      cambiar({ lugares, cursor: cursor - 1 });
    } else {
      empujar(lugar);
    }
  }

  function mover(d: number) {
    const cursor = Math.min(Math.max(estado.cursor + d, 0), estado.lugares.length - 1);
    if (cursor !== estado.cursor) cambiar({ lugares: estado.lugares, cursor });
  }

  function comunidad(): Lugar {
    const lugar = actual();
    return lugar.v === "comunidad" ? lugar : memoriaComunidad;
  }

  const enComunidad = (cambios: Partial<Lugar>): Lugar => ({
    ...comunidad(),
    v: "comunidad",
    perfil: null,
    ...cambios,
  });

  return {
    subscribe: emisor.subscribe,
    estado: () => estado,
    actual,
    memoriaComunidad: () => memoriaComunidad,
    puedeAtras: () => estado.cursor > 0,
    puedeAdelante: () => estado.cursor < estado.lugares.length - 1,
    reiniciar(lugar: Lugar) {
      memoriaComunidad = { ...LUGAR_NOTICIAS };
      cambiar({ lugares: [lugar], cursor: 0 });
    },
    ir: empujar,
    atras: () => mover(-1),
    adelante: () => mover(1),
    seccion(nombre: Seccion) {
      if (nombre === "tienda") empujar({ v: "tienda", tipo: tipoTiendaRecordado(), ficha: null });
      else if (nombre === "comunidad") empujar({ ...memoriaComunidad, noticia: null });
      else empujar({ v: nombre });
    },
    tienda(tipo: TipoTienda = tipoTiendaRecordado(), ficha: string | null = null) {
      empujar({ v: "tienda", tipo, ficha });
    },
    cerrarFicha() {
      cerrarA({ v: "tienda", tipo: actual().tipo ?? tipoTiendaRecordado(), ficha: null });
    },
    comunidad,
    pestana(pestana: string) {
      empujar(enComunidad({ pestana, noticia: null }));
    },
    foro(foro: LugarForo) {
      empujar(enComunidad({ pestana: "foros", foro, noticia: null }));
    },
    abrirNoticia(noticia: unknown) {
      empujar(enComunidad({ pestana: "noticias", noticia }));
    },
    cerrarNoticia() {
      cerrarA(enComunidad({ pestana: "noticias", noticia: null }));
    },
    abrirJam(jam: unknown) {
      empujar(enComunidad({ pestana: "jams", jam, noticia: null }));
    },
    cerrarJam() {
      cerrarA(enComunidad({ pestana: "jams", jam: null, noticia: null }));
    },
    abrirPerfil(perfil: string) {
      empujar({ ...actual(), perfil });
    },
    cerrarPerfil() {
      cerrarA({ ...actual(), perfil: null });
    },
  };
}

export type Navegacion = ReturnType<typeof crearNavegacion>;

/** The main window's history (the overlay window has none). */
export const navegacion: Navegacion = crearNavegacion();

export function usarLugar(): Lugar {
  return usarAlmacen(navegacion.subscribe, navegacion.actual);
}

export function usarEstadoNavegacion(): EstadoNavegacion {
  return usarAlmacen(navegacion.subscribe, navegacion.estado);
}

/**
 * Alt+Left / Alt+Right and the mouse's back and forward buttons, for as long as
 * the main frame is shown. The buttons act on release.
 */
export function instalarTeclasNavegacion(destino: Window, nav: Navegacion = navegacion): () => void {
  const teclas = (e: KeyboardEvent) => {
    if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (e.key === "ArrowLeft") {
      e.preventDefault();
      nav.atras();
    } else if (e.key === "ArrowRight") {
      e.preventDefault();
      nav.adelante();
    }
  };
  const presion = (e: MouseEvent) => {
    if (e.button === 3 || e.button === 4) e.preventDefault();
  };
  // The engine's own history step fires on release too; the page's history replaces it.
  const soltar = (e: MouseEvent) => {
    if (e.button !== 3 && e.button !== 4) return;
    e.preventDefault();
    if (e.button === 3) nav.atras();
    else nav.adelante();
  };
  destino.addEventListener("keydown", teclas);
  destino.addEventListener("mousedown", presion);
  destino.addEventListener("mouseup", soltar);
  return () => {
    destino.removeEventListener("keydown", teclas);
    destino.removeEventListener("mousedown", presion);
    destino.removeEventListener("mouseup", soltar);
  };
}
