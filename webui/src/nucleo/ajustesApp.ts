// Every user preference, one JSON object in local storage shared by both windows.
import { almacenLocal } from "./almacenLocal";
import { crearEmisor } from "./emisor";
import { puenteNativo, type PuenteNativo } from "./puente";
import { usarAlmacen } from "./usarAlmacen";

export const CLAVE_AJUSTES = "velquora.settings";

export interface Parental {
  enabled: boolean;
  maxAge: number;
  pinHash: string;
  salt: string;
}

export type Esquina = "arriba-izquierda" | "arriba-derecha" | "abajo-izquierda" | "abajo-derecha";

/** Each reader applies its own default to an absent key. */
export interface Ajustes {
  installDir: string;
  speedLimitMBs: number;
  language: string;
  parental: Parental;
  alCerrar?: "bandeja" | "salir";
  iniciarMinimizado?: boolean;
  autoActualizarJuegos?: boolean;
  overlayActivo?: boolean;
  overlayAtajo?: string;
  overlayAvisos?: boolean;
  overlayPosicion?: Esquina;
  capturaAtajo?: string;
  clipsBuffer?: boolean;
  capturaVisibilidad?: string;
  instalacionesCelular?: "sin_preguntar" | "preguntar" | "desactivado";
  estadoManual?: "conectado" | "ausente" | "invisible";
  notifConexion?: boolean;
  notifJuego?: boolean;
  notifDesconexion?: boolean;
  notifMensajes?: boolean;
  notifSolicitudes?: boolean;
  notifNoMolestarJugando?: "no" | "solo_mensajes" | "nada";
  notifSonido?: boolean;
  /** Older name of notifSonido, still read when that one is absent. */
  sonidoChat?: boolean;
  notifPosicion?: Esquina;
  notifTipos?: Record<string, boolean>;
  amigosSilenciados?: string[];
}

const PARENTAL_INICIAL: Parental = { enabled: false, maxAge: 12, pinHash: "", salt: "" };

/** A setting that is on unless it is exactly false. */
export const encendidoSalvoFalse = (valor: unknown): boolean => valor !== false;
/** A setting that is on only when it is exactly true. */
export const encendidoSoloTrue = (valor: unknown): boolean => valor === true;

/** The notification preferences as the alerts read them. */
export function preferenciasAviso(a: Ajustes) {
  return {
    conexion: encendidoSalvoFalse(a.notifConexion),
    juego: encendidoSalvoFalse(a.notifJuego),
    desconexion: encendidoSoloTrue(a.notifDesconexion),
    mensajes: encendidoSalvoFalse(a.notifMensajes),
    solicitudes: encendidoSalvoFalse(a.notifSolicitudes),
    noMolestar: a.notifNoMolestarJugando ?? "no",
    sonido: a.notifSonido ?? encendidoSalvoFalse(a.sonidoChat),
    posicion: a.notifPosicion ?? "arriba-derecha",
    tipos: a.notifTipos ?? {},
  };
}

function esObjeto(valor: unknown): valor is Record<string, unknown> {
  return typeof valor === "object" && valor !== null && !Array.isArray(valor);
}

function parsearObjeto(texto: string | null): Record<string, unknown> | null {
  if (texto == null || texto === "") return null;
  try {
    const valor: unknown = JSON.parse(texto);
    return esObjeto(valor) ? valor : null;
  } catch {
    return null;
  }
}

function completar(guardado: Record<string, unknown>): Ajustes {
  const parental = esObjeto(guardado.parental) ? guardado.parental : {};
  return {
    installDir: "",
    speedLimitMBs: 0,
    language: "es",
    ...guardado,
    parental: { ...PARENTAL_INICIAL, ...parental },
  } as Ajustes;
}

const textoJson = (v: unknown) => (v === undefined ? undefined : JSON.stringify(v));

/** Top-level keys whose values differ between two stored objects. */
function clavesCambiadas(antes: Record<string, unknown>, despues: Record<string, unknown>): string[] {
  const claves = new Set([...Object.keys(antes), ...Object.keys(despues)]);
  return [...claves].filter((k) => textoJson(antes[k]) !== textoJson(despues[k]));
}

interface Entorno {
  /** Where the other windows' storage events arrive. */
  ventana: Pick<Window, "addEventListener"> | null;
  puente: PuenteNativo;
  /** Install folder outside the shell (development in a plain browser). */
  carpetaFueraDelShell: string;
}

export function crearAjustesApp(entorno: Entorno) {
  const emisor = crearEmisor();
  const leerGuardado = () => {
    const valor = almacenLocal.get<unknown>(CLAVE_AJUSTES, {});
    return esObjeto(valor) ? valor : {};
  };
  let actual = completar(leerGuardado());
  /** Keys changed in this window that storage has not taken yet. */
  const sinGuardar = new Set<string>();

  function reemplazar(nuevo: Record<string, unknown>) {
    actual = completar(nuevo);
    emisor.emit();
  }

  /**
   * Another window wrote the object. Only the keys that write changed are taken,
   * and from what storage holds now: a late event must neither undo this
   * window's own newer changes nor bring back keys the event did not touch.
   */
  function alCambiarOtraVentana(e: StorageEvent) {
    if (e.key !== CLAVE_AJUSTES || e.newValue == null) return;
    const despues = parsearObjeto(e.newValue);
    if (!despues) return;
    const cambiadas = clavesCambiadas(parsearObjeto(e.oldValue) ?? {}, despues);
    if (cambiadas.length === 0) return;
    const ahora = leerGuardado();
    const nuevo: Record<string, unknown> = { ...actual };
    for (const clave of cambiadas) {
      sinGuardar.delete(clave);
      if (clave in ahora) nuevo[clave] = ahora[clave];
      else delete nuevo[clave];
    }
    reemplazar(nuevo);
  }
  entorno.ventana?.addEventListener("storage", alCambiarOtraVentana as EventListener);

  const ajustes = {
    subscribe: emisor.subscribe,
    get: (): Ajustes => actual,
    /**
     * Replaces the given top-level keys (nested objects whole). The stored object
     * is read again first, so keys another window changed meanwhile are kept.
     */
    update(parcial: Partial<Ajustes>) {
      const guardado = leerGuardado();
      // What storage refused to take lives only here: storage's older value must not win over it.
      for (const clave of sinGuardar) delete guardado[clave];
      const nuevo = { ...actual, ...guardado, ...parcial };
      for (const clave of Object.keys(parcial)) {
        if ((parcial as Record<string, unknown>)[clave] === undefined) delete nuevo[clave as keyof typeof nuevo];
      }
      actual = completar(nuevo);
      if (almacenLocal.set(CLAVE_AJUSTES, actual)) sinGuardar.clear();
      else for (const clave of Object.keys(parcial)) sinGuardar.add(clave);
      emisor.emit();
    },
    async installDir(): Promise<string> {
      if (actual.installDir) return actual.installDir;
      if (!entorno.puente.esNativo) return entorno.carpetaFueraDelShell;
      return entorno.puente.invocar("default_install_dir");
    },
    async pickInstallDir(): Promise<string | null> {
      if (!entorno.puente.esNativo) return null;
      const rutaInicial = await ajustes.installDir().catch(() => undefined);
      const elegida = await entorno.puente.elegirCarpeta({
        titulo: actual.language === "en" ? "Install folder" : "Carpeta de instalación",
        rutaInicial,
      });
      if (typeof elegida !== "string" || elegida === "") return null;
      ajustes.update({ installDir: elegida });
      return elegida;
    },
  };
  return ajustes;
}

export type AjustesApp = ReturnType<typeof crearAjustesApp>;

export const ajustesApp: AjustesApp = crearAjustesApp({
  ventana: typeof window === "undefined" ? null : window,
  puente: puenteNativo,
  carpetaFueraDelShell: "Velquora Games/Juegos",
});

export function usarAjustes(): Ajustes {
  return usarAlmacen(ajustesApp.subscribe, ajustesApp.get);
}

/** What the shell must know of the settings (tray, overlay, captures). */
export function preferenciasShell(a: Ajustes) {
  return {
    bandeja: { cerrarABandeja: (a.alCerrar ?? "bandeja") === "bandeja" },
    overlay: { habilitado: encendidoSalvoFalse(a.overlayActivo), atajo: a.overlayAtajo || "Shift+F7" },
    capturas: { atajo: a.capturaAtajo ?? "F12", buffer: encendidoSoloTrue(a.clipsBuffer) },
  };
}
