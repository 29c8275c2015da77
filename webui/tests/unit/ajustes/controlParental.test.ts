import { webcrypto } from "node:crypto";
import { beforeEach, describe, expect, it } from "vitest";
import { CLAVE_AJUSTES, crearAjustesApp } from "../../../src/nucleo/ajustesApp";
import { CLAVE_INTENTOS, crearControlParental, hashPin, soloDigitosPin } from "../../../src/ajustes/controlParental";
import { textosAjustes } from "../../../src/ajustes/textosAjustes";
import { almacenLocal } from "../../../src/nucleo/almacenLocal";
import { crearPuente } from "../../../src/nucleo/puente";

const cripto = webcrypto as unknown as Crypto;
let ahora = 1_000_000;

/** One page load: a settings store and a control read afresh from local storage. */
function cargarPagina(ingles = false) {
  const ajustes = crearAjustesApp({ ventana: null, puente: crearPuente(undefined), carpetaFueraDelShell: "J" });
  const control = crearControlParental({
    ajustes,
    almacen: almacenLocal,
    ahora: () => ahora,
    cripto,
    textos: () => textosAjustes[ingles ? "en" : "es"],
  });
  return { ajustes, control };
}

const rechazo = (p: Promise<unknown>) =>
  p.then(
    () => "aceptado",
    (e: Error) => e.message,
  );

beforeEach(() => {
  localStorage.clear();
  ahora = 1_000_000;
});

describe("the PIN hash", () => {
  it("is PBKDF2-HMAC-SHA-256 over the PIN with the hex salt text as bytes", async () => {
    // Reference value computed by OpenSSL: `openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:1234
    // -kdfopt salt:00112233445566778899aabbccddeeff -kdfopt iter:2 PBKDF2`
    expect(await hashPin(cripto, "1234", "00112233445566778899aabbccddeeff", 2)).toBe(
      "9b28fb84335fd0fcbd8b0459dabf4f1a0727da0406faf1bad3fa493ff13427be",
    );
  });
});

describe("turning the control on", () => {
  it.each([
    ["three digits", "123", "123", "El PIN tiene que tener de 4 a 6 números."],
    ["seven digits", "1234567", "1234567", "El PIN tiene que tener de 4 a 6 números."],
    ["a letter", "12a4", "12a4", "El PIN tiene que tener de 4 a 6 números."],
    ["different repeat", "1234", "1235", "Los dos PIN no coinciden."],
  ])("refuses %s and stores nothing", async (_caso, pin, repetido, texto) => {
    const { ajustes, control } = cargarPagina();
    expect(await rechazo(control.enable(16, pin, repetido))).toBe(texto);
    expect(ajustes.get().parental).toEqual({ enabled: false, maxAge: 12, pinHash: "", salt: "" });
  });

  it("stores the age, a fresh salt and the hash, never the PIN", async () => {
    const { ajustes, control } = cargarPagina();
    await control.enable(16, "482913", "482913");
    const primero = ajustes.get().parental;
    expect(primero).toMatchObject({ enabled: true, maxAge: 16 });
    expect(primero.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(primero.pinHash).toBe(await hashPin(cripto, "482913", primero.salt));
    expect(localStorage.getItem(CLAVE_AJUSTES)).not.toContain("482913");

    await control.disable("482913");
    expect(ajustes.get().parental).toEqual({ enabled: false, maxAge: 16, pinHash: "", salt: "" });
    await control.enable(16, "482913", "482913");
    expect(ajustes.get().parental.salt).not.toBe(primero.salt);
    expect(ajustes.get().parental.pinHash).not.toBe(primero.pinHash);
  });

  it("keeps only digits, at most six, as typed", () => {
    expect(soloDigitosPin("12a4")).toBe("124");
    expect(soloDigitosPin("1234567")).toBe("123456");
  });
});

describe("wrong PINs", () => {
  it("count down, lock for a minute on the fifth, and the lock holds across reloads", async () => {
    await cargarPagina().control.enable(12, "2468", "2468");
    const respuestas: string[] = [];
    // Every try from a freshly loaded page: a reload gives no new tries.
    for (let i = 0; i < 5; i++) respuestas.push(await rechazo(cargarPagina().control.changeAge(18, "0000")));
    expect(respuestas).toEqual([
      "PIN incorrecto (4 intentos más).",
      "PIN incorrecto (3 intentos más).",
      "PIN incorrecto (2 intentos más).",
      "PIN incorrecto (1 intento más).",
      "PIN incorrecto. Control parental bloqueado por 1 minuto.",
    ]);

    ahora += 10_000;
    const tras = cargarPagina();
    // The right PIN is not even checked while locked.
    expect(await rechazo(tras.control.disable("2468"))).toBe("Demasiados intentos. Probá de nuevo en 50 s.");
    expect(await rechazo(cargarPagina(true).control.disable("2468"))).toBe("Too many attempts. Try again in 50 s.");
    expect(tras.ajustes.get().parental.enabled).toBe(true);

    ahora += 50_000;
    expect(await rechazo(cargarPagina().control.disable("0000"))).toBe("PIN incorrecto (4 intentos más).");
    expect(await rechazo(cargarPagina().control.changeAge(18, "2468"))).toBe("aceptado");
    expect(cargarPagina().ajustes.get().parental).toMatchObject({ enabled: true, maxAge: 18 });
  });

  it("a try whose check was under way when another window locked is refused, even with the right PIN", async () => {
    await cargarPagina().control.enable(12, "2468", "2468");
    let soltar = () => {};
    const retenido = new Promise<void>((ok) => (soltar = ok));
    const lento: Pick<Crypto, "subtle"> = {
      subtle: {
        importKey: cripto.subtle.importKey.bind(cripto.subtle),
        deriveBits: async (...a: Parameters<SubtleCrypto["deriveBits"]>) => {
          await retenido;
          return cripto.subtle.deriveBits(...a);
        },
      } as SubtleCrypto,
    };
    const { ajustes } = cargarPagina();
    const control = crearControlParental({
      ajustes,
      almacen: almacenLocal,
      ahora: () => ahora,
      cripto: lento as Crypto,
      textos: () => textosAjustes.es,
    });
    const intento = rechazo(control.disable("2468"));
    await new Promise((ok) => setTimeout(ok, 20));
    localStorage.setItem(CLAVE_INTENTOS, JSON.stringify({ fallos: 0, hasta: ahora + 60_000 }));
    soltar();
    expect(await intento).toBe("Demasiados intentos. Probá de nuevo en 60 s.");
    expect(ajustes.get().parental.enabled).toBe(true);
  });

  it("a right PIN after three wrong ones starts the count again", async () => {
    const { control } = cargarPagina();
    await control.enable(12, "2468", "2468");
    for (let i = 0; i < 3; i++) await rechazo(control.changeAge(16, "1111"));
    await control.changeAge(16, "2468");
    expect(await rechazo(control.changeAge(18, "1111"))).toBe("PIN incorrecto (4 intentos más).");
  });

  it("a clock set back does not stretch the lock past a minute", async () => {
    const { control } = cargarPagina();
    await control.enable(12, "2468", "2468");
    localStorage.setItem(CLAVE_INTENTOS, JSON.stringify({ fallos: 0, hasta: ahora + 3_600_000 }));
    expect(await rechazo(control.disable("2468"))).toBe("Demasiados intentos. Probá de nuevo en 60 s.");
  });

  it("storage that refuses writes still keeps the lock for this page", async () => {
    const { control } = cargarPagina();
    await control.enable(12, "2468", "2468");
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("lleno");
    };
    try {
      for (let i = 0; i < 5; i++) await rechazo(control.disable("9999"));
      expect(await rechazo(control.disable("2468"))).toMatch(/^Demasiados intentos/);
    } finally {
      Storage.prototype.setItem = set;
    }
  });
});
