import { describe, expect, it, vi } from "vitest";
import { crearActualizacionLauncher, esObligatoria } from "../../../src/ajustes/actualizacionLauncher";
import type { HallazgoActualizacion, RechazoActualizacion } from "../../../src/nucleo/contrato";
import { crearShellFalso, fallaShell, vaciar, type Respuestas } from "../../shellFalso";

const HALLAZGO: HallazgoActualizacion = {
  version: "1.28.0",
  actual: "1.27.0",
  notas: "Mejoras",
  obligatoria: false,
  obligatoriaEn: [],
  appimage: true,
};

const RECHAZO: RechazoActualizacion = {
  rechazo: "manifiesto",
  detalle: "la firma del paquete de actualización no tiene el formato esperado",
};

function crear(respuestas: Respuestas, objetivo = "linux-x86_64") {
  const shell = crearShellFalso(respuestas);
  const abrirDescargas = vi.fn();
  const registrar = vi.fn();
  const a = crearActualizacionLauncher({ puente: shell.puente, objetivo: () => objetivo, abrirDescargas, registrar });
  return { shell, a, abrirDescargas, registrar };
}

describe("whether an update is mandatory here", () => {
  it.each([
    [{ obligatoria: true }, "linux-x86_64", true],
    [{ obligatoria: false, obligatoriaEn: ["windows-x86_64"] }, "windows-x86_64", true],
    [{ obligatoria: false, obligatoriaEn: ["linux-x86_64"] }, "windows-x86_64", false],
    [{ obligatoriaEn: ["linux-x86_64"] }, "linux-x86_64", true],
    [{}, "linux-x86_64", false],
  ])("%j on %s → %s", (h, objetivo, esperado) => {
    expect(esObligatoria(h, objetivo)).toBe(esperado);
  });
});

describe("checking", () => {
  it.each([
    ["no update", (): null => null, "ultima"],
    [
      "a manifest without this target",
      () =>
        Promise.reject(
          fallaShell("sin_build", "the platform target linux-x86_64 was not found in the update manifest"),
        ),
      "ultima",
    ],
    [
      "a service without this target",
      () => Promise.reject(fallaShell("sin_build", "target linux-x86_64 not found on the update service", 404)),
      "ultima",
    ],
    // The same words with another kind are a failure to check.
    [
      "another 404 whose text speaks of the target",
      () => Promise.reject(fallaShell("http", "target linux-x86_64 not found on the update service", 404)),
      "error",
    ],
    ["a general failure saying platform not found", () => Promise.reject("platform linux-x86_64 not found"), "error"],
    ["a manifest refused for its signature or format", () => RECHAZO, "rechazada"],
    ["no key to check one with", (): RechazoActualizacion => ({ rechazo: "clave", detalle: "sin clave" }), "sinClave"],
    // Decided by what the shell answers, never by the words of a failure.
    ["a failure whose text speaks of a signature", () => Promise.reject("la firma no es válida"), "error"],
    ["a shell without the command", undefined, "error"],
  ] as const)("%s answers %s and leaves no state", async (_caso, respuesta, esperado) => {
    const { a } = crear(respuesta ? { actualizacion_buscar: respuesta } : {});
    expect(await a.buscar(true)).toBe(esperado);
    expect(a.estado()).toBeNull();
  });

  it("a refused manifest is logged with the shell's reason and does not hide a later good answer", async () => {
    const { a, registrar, shell } = crear({ actualizacion_buscar: () => RECHAZO, actualizar_solo: () => false });
    expect(await a.buscar()).toBe("rechazada");
    expect(registrar).toHaveBeenCalledWith("[Velquora] No se pudo buscar actualizaciones:", RECHAZO.detalle);
    shell.responder({ actualizacion_buscar: () => HALLAZGO });
    expect(await a.buscar(true)).toBe("disponible");
    expect(a.estado()?.version).toBe("1.28.0");
  });

  it("a found update is not asked for again; Later hides it until a forced check", async () => {
    const { a, shell } = crear({ actualizacion_buscar: () => HALLAZGO, actualizar_solo: () => false });
    expect(await a.buscar()).toBe("disponible");
    expect(a.estado()).toMatchObject({ fase: "disponible", version: "1.28.0", deb: false, obligatoria: false });
    a.masTarde();
    expect(a.estado()).toBeNull();
    expect(await a.buscar()).toBe("disponible");
    expect(a.estado()).toBeNull();
    expect(await a.buscar(true)).toBe("disponible");
    expect(a.estado()?.version).toBe("1.28.0");
    expect(shell.de("actualizacion_buscar")).toHaveLength(1);
  });

  it("a check asked for while another runs shares its answer", async () => {
    let responder: (h: HallazgoActualizacion | null) => void = () => {};
    const { a, shell } = crear({ actualizacion_buscar: () => new Promise((r) => (responder = r)) });
    const primera = a.buscar();
    const segunda = a.buscar(true);
    await vaciar(2);
    responder(null);
    expect(await Promise.all([primera, segunda])).toEqual(["ultima", "ultima"]);
    expect(shell.de("actualizacion_buscar")).toHaveLength(1);
    // Once answered, the next check asks again.
    const tercera = a.buscar(true);
    await vaciar(2);
    responder(null);
    expect(await tercera).toBe("ultima");
    expect(shell.de("actualizacion_buscar")).toHaveLength(2);
  });

  it("a mandatory update cannot be put off", async () => {
    const { a } = crear({ actualizacion_buscar: () => ({ ...HALLAZGO, obligatoria: true }) });
    await a.buscar();
    a.masTarde();
    expect(a.estado()?.obligatoria).toBe(true);
  });
});

describe("installing", () => {
  it("follows the download's progress and ends installing", async () => {
    let responder: (v: null) => void = () => {};
    const { a, shell } = crear({
      actualizacion_buscar: () => HALLAZGO,
      actualizacion_instalar: () => new Promise<null>((r) => (responder = r)),
    });
    await a.buscar();
    const instalando = a.instalar();
    await vaciar(2);
    shell.disparar("actualizacion-progreso", { evento: "Started", contentLength: 1000 });
    shell.disparar("actualizacion-progreso", { evento: "Progress", chunkLength: 300 });
    expect(a.estado()).toMatchObject({ fase: "descargando", bajado: 300, total: 1000 });
    shell.disparar("actualizacion-progreso", { evento: "Finished" });
    expect(a.estado()).toMatchObject({ fase: "instalando", bajado: 1000, total: 1000 });
    responder(null);
    await instalando;
    expect(shell.oyentes("actualizacion-progreso")).toBe(0);
  });

  it("a failed download shows the shell's message and can be retried", async () => {
    const { a, shell } = crear({
      actualizacion_buscar: () => HALLAZGO,
      actualizacion_instalar: () => Promise.reject("el archivo bajado no coincide con el manifiesto"),
    });
    await a.buscar();
    await a.instalar();
    expect(a.estado()).toMatchObject({ fase: "error", error: "el archivo bajado no coincide con el manifiesto" });
    shell.responder({ actualizacion_instalar: () => null });
    await a.instalar();
    expect(shell.de("actualizacion_instalar")).toHaveLength(2);
  });

  it("a packaged install is sent to the download page instead", async () => {
    const { a, shell, abrirDescargas } = crear({ actualizacion_buscar: () => ({ ...HALLAZGO, appimage: false }) });
    await a.buscar();
    expect(a.estado()?.deb).toBe(true);
    await a.instalar();
    expect(abrirDescargas).toHaveBeenCalledOnce();
    expect(shell.de("actualizacion_instalar")).toHaveLength(0);
  });

  it("with automatic self-update on, a found AppImage update installs at once", async () => {
    const { a, shell } = crear({
      actualizacion_buscar: () => HALLAZGO,
      actualizar_solo: () => true,
      actualizacion_instalar: () => null,
    });
    expect(await a.buscar()).toBe("disponible");
    expect(shell.de("actualizacion_instalar")).toHaveLength(1);
  });
});
