// The PIN-guarded age limit of this PC. The PIN is kept only as a salted PBKDF2 hash; wrong tries and
// the lock they earn are kept in local storage, so neither a reload nor a restart nor the other window
// gives a fresh set of tries.
import type { AjustesApp, Parental } from "../nucleo/ajustesApp";
import { almacenLocal } from "../nucleo/almacenLocal";
import type { TablaTextos } from "../textos/app";
import { rellenar } from "../textos/idioma";
import type { ClaveTextoAjustes } from "./textosAjustes";

export const CLAVE_INTENTOS = "velquora.parental.intentos";
export const EDADES = [3, 7, 12, 16, 18] as const;
export const MAXIMO_FALLOS = 5;
export const DURACION_BLOQUEO = 60_000;
export const ITERACIONES = 150_000;

interface Intentos {
  fallos: number;
  /** Lock end in ms since the epoch; 0 when not locked. */
  hasta: number;
}

interface Entorno {
  ajustes: Pick<AjustesApp, "get" | "update">;
  almacen: Pick<typeof almacenLocal, "get" | "set">;
  ahora: () => number;
  cripto: Pick<Crypto, "subtle" | "getRandomValues">;
  textos: () => TablaTextos<ClaveTextoAjustes>;
}

const hex = (bytes: Uint8Array) => [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");

/** Every character is compared, whatever the first difference. */
function mismoTexto(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diferencia = 0;
  for (let i = 0; i < a.length; i++) diferencia |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diferencia === 0;
}

export async function hashPin(
  cripto: Pick<Crypto, "subtle">,
  pin: string,
  salt: string,
  iteraciones = ITERACIONES,
): Promise<string> {
  const codificar = new TextEncoder();
  const clave = await cripto.subtle.importKey("raw", codificar.encode(pin), "PBKDF2", false, ["deriveBits"]);
  const bits = await cripto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: codificar.encode(salt), iterations: iteraciones },
    clave,
    256,
  );
  return hex(new Uint8Array(bits));
}

function leerIntentos(valor: unknown): Intentos {
  const v = (typeof valor === "object" && valor !== null ? valor : {}) as Record<string, unknown>;
  const numero = (x: unknown) => (typeof x === "number" && Number.isFinite(x) && x > 0 ? x : 0);
  return { fallos: Math.min(numero(v.fallos), MAXIMO_FALLOS - 1), hasta: numero(v.hasta) };
}

export function crearControlParental(entorno: Entorno) {
  // What storage refuses to keep still holds for this window.
  let enMemoria: Intentos = { fallos: 0, hasta: 0 };

  function intentos(): Intentos {
    const guardados = leerIntentos(entorno.almacen.get<unknown>(CLAVE_INTENTOS, null));
    const i = {
      fallos: Math.max(guardados.fallos, enMemoria.fallos),
      hasta: Math.max(guardados.hasta, enMemoria.hasta),
    };
    // A clock set back must not turn one minute into hours.
    const limite = entorno.ahora() + DURACION_BLOQUEO;
    if (i.hasta > limite) i.hasta = limite;
    return i;
  }

  function guardarIntentos(i: Intentos) {
    enMemoria = i;
    entorno.almacen.set(CLAVE_INTENTOS, i);
  }

  async function comprobarPin(pin: string): Promise<void> {
    const t = entorno.textos();
    const ahora = entorno.ahora();
    const previos = intentos();
    if (ahora < previos.hasta) {
      throw new Error(rellenar(t.demasiadosIntentos, { s: Math.ceil((previos.hasta - ahora) / 1000) }));
    }
    const { pinHash, salt } = entorno.ajustes.get().parental;
    const calculado = await hashPin(entorno.cripto, pin, salt);
    // Read again: the other window may have counted a try, or locked, meanwhile.
    const actuales = intentos();
    const despues = entorno.ahora();
    if (despues < actuales.hasta) {
      throw new Error(rellenar(t.demasiadosIntentos, { s: Math.ceil((actuales.hasta - despues) / 1000) }));
    }
    if (pinHash !== "" && mismoTexto(calculado, pinHash)) {
      guardarIntentos({ fallos: 0, hasta: actuales.hasta });
      return;
    }
    const fallos = (ahora < actuales.hasta ? 0 : actuales.fallos) + 1;
    if (fallos >= MAXIMO_FALLOS) {
      guardarIntentos({ fallos: 0, hasta: entorno.ahora() + DURACION_BLOQUEO });
      throw new Error(t.pinBloqueado);
    }
    guardarIntentos({ fallos, hasta: 0 });
    const r = MAXIMO_FALLOS - fallos;
    throw new Error(rellenar(t.pinIncorrecto, { r, intentos: r === 1 ? t.intento : t.intentos }));
  }

  const guardar = (parental: Parental) => entorno.ajustes.update({ parental });

  return {
    /** The tries left before the lock and the lock's end, as this PC keeps them. */
    intentos,
    async enable(edad: number, pin: string, repetido: string): Promise<void> {
      const t = entorno.textos();
      if (!/^\d{4,6}$/.test(pin)) throw new Error(t.pinFormato);
      if (pin !== repetido) throw new Error(t.pinNoCoincide);
      const salt = hex(entorno.cripto.getRandomValues(new Uint8Array(16)));
      const pinHash = await hashPin(entorno.cripto, pin, salt);
      guardar({ enabled: true, maxAge: edad, salt, pinHash });
    },
    async changeAge(edad: number, pin: string): Promise<void> {
      await comprobarPin(pin);
      guardar({ ...entorno.ajustes.get().parental, maxAge: edad });
    },
    async disable(pin: string): Promise<void> {
      await comprobarPin(pin);
      guardar({ enabled: false, maxAge: entorno.ajustes.get().parental.maxAge, pinHash: "", salt: "" });
    },
  };
}

export type ControlParental = ReturnType<typeof crearControlParental>;

/** Digits only, at most six: what the PIN fields keep of what is typed. */
export const soloDigitosPin = (texto: string) => texto.replace(/\D/g, "").slice(0, 6);
