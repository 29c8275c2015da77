import { describe, expect, it } from "vitest";
import { crearVersionLauncher, fechaCompilacionTexto, lineasSoporte } from "../../../src/ajustes/acerca";
import { crearInicioSistema } from "../../../src/ajustes/inicioSistema";
import { notasDe } from "../../../src/ajustes/notasVersion";
import { textosAjustes } from "../../../src/ajustes/textosAjustes";
import { CLAVE_VERSION_VISTA, saludarVersionNueva } from "../../../src/ajustes/versionNueva";
import { almacenLocal } from "../../../src/nucleo/almacenLocal";
import { enGrupos, nombrePais, revisarEstado, textoCodigos } from "../../../src/ajustes/seguridadCuenta";
import { preferenciasAviso } from "../../../src/nucleo/ajustesApp";
import type { Ajustes } from "../../../src/nucleo/ajustesApp";
import { crearShellFalso } from "../../shellFalso";

const base: Ajustes = { installDir: "", speedLimitMBs: 0, language: "es", parental: {} as Ajustes["parental"] };

describe("the About card's facts", () => {
  // Local times, so the hour the card shows is the one written here whatever the machine's zone.
  it.each([
    [new Date(2026, 11, 4, 13, 30, 19), "04/12/2026, 13:30", "12/04/2026, 13:30"],
    [new Date(2026, 11, 4, 0, 5), "04/12/2026, 00:05", "12/04/2026, 00:05"],
    [new Date(2026, 11, 4, 9, 0), "04/12/2026, 09:00", "12/04/2026, 09:00"],
  ])("writes the build time %s with two-digit fields on a 00-23 clock", (momento, es, en) => {
    const fecha = momento.toISOString();
    expect(fechaCompilacionTexto(false, fecha)).toBe(es);
    expect(fechaCompilacionTexto(true, fecha)).toBe(en);
  });

  it("support lines: version and build, system, games folder", () => {
    expect(
      lineasSoporte({
        version: "1.27.0",
        compilado: "04/12/2026, 10:30",
        sistema: "Debian GNU/Linux 12",
        etiquetaCarpeta: "Games folder",
        carpeta: "/home/ana/Juegos",
      }),
    ).toBe(
      "Velquora Launcher 1.27.0 (compilado 04/12/2026, 10:30)\nDebian GNU/Linux 12\nGames folder: /home/ana/Juegos",
    );
  });

  it("asks the shell for the running version once, keeping the build's own when it fails", async () => {
    const shell = crearShellFalso({ "plugin:app|version": () => Promise.reject("no") });
    const version = crearVersionLauncher(shell.puente, "1.27.0");
    expect(await version()).toBe("1.27.0");
    expect(await version()).toBe("1.27.0");
    expect(shell.de("plugin:app|version")).toHaveLength(1);
  });

  it("release notes are found by the exact version", () => {
    expect(notasDe("1.27.0")?.notas).toBeTruthy();
    expect(notasDe("1.27")).toBeNull();
  });
});

describe("start at log-on", () => {
  it.each([
    ["on", true, true],
    ["a failed read counts as off", undefined, false],
  ])("%s", async (_caso, respuesta, esperado) => {
    const shell = crearShellFalso(respuesta === undefined ? {} : { "plugin:autostart|is_enabled": () => respuesta });
    expect(await crearInicioSistema(shell.puente).leer()).toBe(esperado);
  });

  it("a change that fails rejects with the shell's message; a good one reads the state back", async () => {
    let encendido = false;
    const shell = crearShellFalso({
      "plugin:autostart|enable": () => Promise.reject("no se pudo escribir ~/.config/autostart"),
      "plugin:autostart|disable": () => {
        encendido = false;
        return null;
      },
      "plugin:autostart|is_enabled": () => encendido,
    });
    const inicio = crearInicioSistema(shell.puente);
    await expect(inicio.cambiar(true)).rejects.toThrow("no se pudo escribir ~/.config/autostart");
    encendido = true;
    expect(await inicio.cambiar(false)).toBe(false);
  });
});

describe("notification preferences as shown", () => {
  it.each([
    [
      "defaults",
      {},
      { conexion: true, desconexion: false, sonido: true, posicion: "arriba-derecha", noMolestar: "no" },
    ],
    ["older sound key off", { sonidoChat: false }, { sonido: false }],
    ["new sound key wins", { sonidoChat: false, notifSonido: true }, { sonido: true }],
    [
      "sign-out alerts only when exactly true",
      { notifDesconexion: "si" as unknown as boolean },
      { desconexion: false },
    ],
  ])("%s", (_caso, parcial, esperado) => {
    expect(preferenciasAviso({ ...base, ...parcial })).toMatchObject(esperado);
  });
});

describe("account security pieces", () => {
  it("a 32-character secret reads as eight groups of four", () => {
    expect(enGrupos("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")).toBe("ABCD EFGH IJKL MNOP QRST UVWX YZ23 4567");
  });

  it.each([
    [null, "es", "país desconocido"],
    ["AR", "es", "Argentina"],
    ["DE", "en", "Germany"],
    ["??", "en", "??"],
  ])("country %s in %s → %s", (codigo, idioma, esperado) => {
    expect(nombrePais(codigo, idioma, idioma === "es" ? "país desconocido" : "unknown country")).toBe(esperado);
  });

  it("the copied codes: a title line, a blank line, one code a line and a final break", () => {
    expect(textoCodigos("recovery codes", ["AAAAA-BBBBB", "CCCCC-DDDDD"])).toBe(
      "Velquora Games — recovery codes\n\nAAAAA-BBBBB\nCCCCC-DDDDD\n",
    );
  });

  it("a security answer without its two-step block is refused; sign-ins without a date are dropped", () => {
    expect(() => revisarEstado({ disponible: true })).toThrow();
    const e = revisarEstado({
      disponible: true,
      dosPasos: { activa: true, activadaEn: "ayer", codigosRestantes: 3 },
      dispositivosConfianza: [
        { id: "d1", nombre: "PC", venceEn: "2027-01-01T00:00:00Z" },
        { id: "d2" },
        { id: "d3", venceEn: "pronto" },
        { nombre: "sin id", venceEn: "2027-01-01T00:00:00Z" },
      ],
      inicios: [{ dispositivo: "PC", fecha: "nunca", metodo: "totp" }],
    });
    expect(e.dosPasos).toEqual({ activa: true, activadaEn: null, codigosRestantes: 3 });
    // A device with an unreadable expiry is still trusted: it stays listed, so it can be forgotten.
    expect(e.dispositivosConfianza.map((d) => [d.id, d.venceEn])).toEqual([
      ["d1", "2027-01-01T00:00:00Z"],
      ["d2", null],
      ["d3", null],
    ]);
    expect(e.inicios).toEqual([]);
  });
});

describe("the greeting after an update", () => {
  it("greets once on the first start of a new version, never on a first start", () => {
    const avisos: string[] = [];
    const arrancar = (version: string) =>
      saludarVersionNueva(version, {
        almacen: almacenLocal,
        avisar: (texto) => avisos.push(texto),
        verNovedades: () => {},
        textos: textosAjustes.es,
      });
    localStorage.clear();
    arrancar("1.26.0");
    arrancar("1.26.0");
    expect(avisos).toEqual([]);
    arrancar("1.27.0");
    arrancar("1.27.0");
    expect(avisos).toEqual(["Velquora se actualizó a la versión 1.27.0."]);
    expect(localStorage.getItem(CLAVE_VERSION_VISTA)).toBe('"1.27.0"');
  });
});
