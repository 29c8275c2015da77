import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  carpetaPrueba,
  CLAVE_REVISION,
  crearBuildsRevision,
  envioDe,
  type Envio,
  type PruebaInstalada,
} from "../../../../src/juegos/revision/buildsRevision";
import { crearColaDescargas } from "../../../../src/juegos/comun/colaDescargas";
import { crearConflictosJuegos } from "../../../../src/juegos/comun/conflictosJuegos";
import { riesgoDe, selloResuelto } from "../../../../src/juegos/revision/PiezasRevision";
import { fallaShell, type Respuestas } from "../../../shellFalso";
import { textoError } from "../../../../src/nucleo/puente";
import { clienteFalso } from "../../../clienteFalso";
import { crearShellJuegos, planDe, vaciar } from "../falsos";
import { textosJuegos } from "../../../../src/juegos/comun/textosJuegos";
import { textosRevision } from "../../../../src/juegos/revision/textosRevision";

const NO_ES_INSTALACION = "La carpeta no es una instalación del launcher; no se borra.";

const ENVIO: Envio = {
  id: "77",
  slug: "mi-juego",
  nombre: "Mi Juego",
  estudio: "Estudio",
  version: "1.0 beta",
  totalSize: 900,
  downloadSize: 300,
  estado: "en_revision",
  escaneo: "limpio",
  requiereConfirmacion: false,
};

const prueba = (extra: Partial<PruebaInstalada> = {}): PruebaInstalada => ({
  envioId: "77",
  slug: "mi-juego",
  nombre: "Mi Juego",
  estudio: "Estudio",
  version: "1.0 beta",
  dir: "/juegos/_revision/mi-juego-1.0_beta",
  exePath: "/juegos/_revision/mi-juego-1.0_beta/bin/juego",
  savesDir: "/casa/datosLocales/Mi Juego/Partidas",
  installedAt: "2026-01-01T00:00:00Z",
  launchArgs: ["--rapido"],
  ...extra,
});

function montar(respuestas: Respuestas = {}, instaladas: PruebaInstalada[] = [], listaRevision: unknown = []) {
  localStorage.setItem(CLAVE_REVISION, JSON.stringify(instaladas));
  const shell = crearShellJuegos({
    launch_game: () => 1,
    review_saves_enter: () => true,
    review_saves_exit: () => true,
    review_saves_delete: () => null,
    delete_partial_install: () => null,
    ...respuestas,
  });
  const pedidos: { ruta: string; metodo?: string; cuerpo?: unknown }[] = [];
  const { clienteApi } = clienteFalso((ruta, o) => {
    pedidos.push({ ruta, metodo: o.method, cuerpo: o.body });
    if (ruta.startsWith("/admin/revision")) return listaRevision;
    if (ruta === "/admin/envios/77")
      return { estado: "en_revision", build: { carpetaPartidas: { base: "localappdata", ruta: "Mi Juego/Partidas" } } };
    if (ruta.startsWith("/admin/envios/77/download-urls")) return planDe("mi-juego");
    throw new Error(`sin respuesta para ${ruta}`);
  });
  const avisos: string[] = [];
  const conflictos = crearConflictosJuegos({ textos: () => textosJuegos.es, avisar: (t) => void avisos.push(t) });
  const cola = crearColaDescargas({
    puente: shell.puente,
    catalogo: { plan: async () => planDe("x"), descargaTerminada: () => {} },
    biblioteca: { saveInstalled: async () => {} },
    ajustes: { installDir: async () => "/juegos", limiteMBs: () => 0 },
    textos: () => textosJuegos.es,
  });
  cola.iniciar();
  const revision = crearBuildsRevision({
    puente: shell.puente,
    clienteApi,
    apiUrl: () => "https://api.example.test",
    plataforma: () => "linux-x64",
    cola,
    conflictos,
    installDir: async () => "/juegos",
    textos: () => textosRevision.es,
  });
  revision.iniciar();
  return { shell, revision, cola, pedidos, conflictos, avisos };
}

beforeEach(() => localStorage.clear());

describe("review submissions", () => {
  it.each<[string, string, string]>([
    ["mi-juego", "1.0 beta", "mi-juego-1.0_beta"],
    ["a", "2/../../x", "a-2_.._.._x"],
    ["juego", "v1.2_rc-3", "juego-v1.2_rc-3"],
  ])("%s %s installs into the folder %s", (slug, version, carpeta) => {
    expect(carpetaPrueba(slug, version)).toBe(carpeta);
  });

  it.each<[Partial<Envio>, string | null]>([
    [{ estado: "bloqueado" }, "riskMalware"],
    [{ escaneo: "infectado", requiereConfirmacion: true }, "riskMalware"],
    [{ requiereConfirmacion: true }, "riskNotScanned"],
    [{ escaneo: "sin_escanear" }, "riskNotScanned"],
    [{ escaneo: "pendiente" }, "riskPending"],
    [{ escaneo: "deshabilitado" }, null],
  ])("the risk of %j is %s", (cambios, riesgo) => {
    expect(riesgoDe({ ...ENVIO, ...cambios })).toBe(riesgo);
  });

  it.each<[string, boolean, string]>([
    ["aprobado", false, "APROBADO"],
    ["publicado", true, "PUBLISHED"],
    ["rechazado", false, "RECHAZADO"],
    ["desconocido", false, "YA NO ESTÁ EN REVISIÓN"],
    ["en_revision", true, "NO LONGER UNDER REVIEW"],
  ])("a resolved test in state %s (English %s) is sealed %s", (estado, ingles, sello) => {
    expect(selloResuelto(estado, ingles ? textosRevision.en : textosRevision.es)).toBe(sello);
  });

  it("a listed record without an id is dropped; numbers become text", () => {
    expect(envioDe({ slug: "x" })).toBeNull();
    expect(envioDe({ id: 5, totalSize: "9" })).toMatchObject({ id: "5", totalSize: 0, requiereConfirmacion: false });
  });

  it.each<[string, unknown]>([
    ["an object", { envios: [] }],
    ["null", null],
    ["a text", "[]"],
  ])("a review list answered as %s is an error, never an empty queue", async (_c, respuesta) => {
    const { revision } = montar({}, [], respuesta);
    await expect(revision.list()).rejects.toMatchObject({ code: "respuesta_invalida" });
  });

  it("a listed entry that is not a record is dropped", async () => {
    const { revision } = montar({}, [], [ENVIO, 3, null, { slug: "sin-id" }]);
    expect((await revision.list()).map((e) => e.id)).toEqual(["77"]);
  });

  it("installs through the queue into _revision and keeps the record once done; nothing enters the library", async () => {
    const { shell, revision, pedidos, cola } = montar();
    await revision.install(ENVIO);
    await vaciar();
    expect(cola.get("rev:77")).toMatchObject({ title: "[Revisión] Mi Juego", total: 300 });
    expect(shell.de("install_files")).toMatchObject([{ id: "rev:77", dest: "/juegos/_revision/mi-juego-1.0_beta" }]);
    expect(pedidos.slice(-1)[0]).toEqual({
      ruta: "/admin/envios/77/download-urls?plataforma=linux-x64",
      metodo: "POST",
      cuerpo: "{}",
    });
    shell.instalaciones[0].resolver("completed");
    await vaciar();
    expect(revision.installed()).toEqual([
      { ...prueba(), savesDir: "/casa/datosLocales/Mi Juego/Partidas", installedAt: expect.any(String) },
    ]);
    expect(JSON.parse(localStorage.getItem(CLAVE_REVISION) ?? "[]")).toHaveLength(1);
    expect(shell.de("save_installed")).toEqual([]);
  });
});

describe("playing a review build", () => {
  it("sets the player's saves aside before the launch and brings them back at the exit", async () => {
    const { shell, revision, avisos } = montar({}, [prueba()]);
    await revision.play("77");
    expect(shell.nombres().filter((n) => n.startsWith("review") || n === "launch_game")).toEqual([
      "review_saves_enter",
      "launch_game",
    ]);
    expect(shell.de("launch_game")).toEqual([
      {
        gameId: "rev:77",
        path: prueba().exePath,
        env: { VELQUORA_REVIEW: "1", VELQUORA_API_URL: "https://api.example.test" },
        args: ["--rapido"],
      },
    ]);
    expect(revision.running().has("rev:77")).toBe(true);
    await revision.play("77");
    expect(shell.de("launch_game")).toHaveLength(1);

    shell.disparar("game-exited", { gameId: "rev:77", code: 0, seconds: 1 });
    await vaciar();
    expect(shell.de("review_saves_exit")).toEqual([{ savesDir: prueba().savesDir }]);
    expect(revision.running().size).toBe(0);
    // A quick exit gets the toast of the games that close at once.
    expect(avisos).toHaveLength(1);
  });

  it("a published game with the same slug running refuses the launch with the conflict text", async () => {
    const { shell, revision, conflictos } = montar({}, [prueba()]);
    conflictos.abierto({
      id: "mi-juego",
      titulo: "Mi Juego",
      exePath: "/juegos/mi-juego/x",
      savesDir: null,
      slug: "mi-juego",
    });
    await expect(revision.play("77")).rejects.toThrow();
    expect(shell.de("review_saves_enter")).toEqual([]);
    expect(shell.de("launch_game")).toEqual([]);
  });

  it("a failed launch gives the saves back and leaves the build not running", async () => {
    const { shell, revision } = montar(
      {
        launch_game: () => {
          throw "No se encontró el ejecutable";
        },
      },
      [prueba()],
    );
    await expect(revision.play("77")).rejects.toMatchObject({ message: "No se encontró el ejecutable" });
    expect(shell.de("review_saves_exit")).toEqual([{ savesDir: prueba().savesDir }]);
    expect(revision.running().size).toBe(0);
  });

  it("a failed swap stops the launch", async () => {
    const { shell, revision } = montar(
      {
        review_saves_enter: () => {
          throw "La carpeta de partidas no es válida";
        },
      },
      [prueba()],
    );
    await expect(revision.play("77")).rejects.toMatchObject({ message: "La carpeta de partidas no es válida" });
    expect(shell.de("launch_game")).toEqual([]);
    expect(revision.running().size).toBe(0);
  });

  it("without a saves folder nothing is swapped; a build not installed is refused", async () => {
    const { shell, revision } = montar({}, [prueba({ savesDir: null })]);
    await expect(revision.play("otro")).rejects.toThrow("La prueba no está instalada.");
    await revision.play("77");
    shell.disparar("game-exited", { gameId: "rev:77", seconds: 30 });
    await vaciar();
    expect(shell.nombres().filter((n) => n.startsWith("review"))).toEqual([]);
  });

  it("a swap back that fails is only written to the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { shell, revision } = montar(
      {
        review_saves_exit: () => {
          throw "ocupado";
        },
      },
      [prueba()],
    );
    await revision.play("77");
    shell.disparar("game-exited", { gameId: "rev:77", seconds: 30 });
    await vaciar();
    expect(error).toHaveBeenCalledWith("[Velquora] No se pudieron restaurar las partidas", "ocupado");
    expect(revision.running().size).toBe(0);
    error.mockRestore();
  });

  it("the start-up restore asks for every record with a saves folder; failures are ignored", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const { shell, revision } = montar(
      {
        review_saves_exit: ({ savesDir }) => {
          if (savesDir === "/roto") throw "no";
          return savesDir === "/a";
        },
      },
      [
        prueba({ envioId: "1", slug: "a", savesDir: "/a" }),
        prueba({ envioId: "2", slug: "b", savesDir: "/roto" }),
        prueba({ envioId: "3", slug: "c", savesDir: null }),
        prueba({ envioId: "4", slug: "d", savesDir: "/d" }),
      ],
    );
    await revision.play("4");
    await revision.recover();
    // The build still running keeps the saves it was given.
    expect(shell.de("review_saves_exit").map((a) => a.savesDir)).toEqual(["/a", "/roto"]);
    expect(info.mock.calls).toEqual([["[Velquora] Partidas de a restauradas"]]);
    info.mockRestore();
  });
});

/** An answer the test gives when it chooses. */
function enEspera<T>() {
  let soltar!: (v: T) => void;
  let fallar!: (e: unknown) => void;
  const promesa = new Promise<T>((a, b) => {
    soltar = a;
    fallar = b;
  });
  return { promesa, soltar, fallar };
}

describe("two starts of one review build", () => {
  type Paso = "entrar" | "lanzar" | "salida-tras-fallo" | "salida-al-cerrar";
  // Which answer is held while the second click lands; the first start must keep its swap and record.
  it.each<[string, Paso]>([
    ["while the swap is pending", "entrar"],
    ["while the launch is pending", "lanzar"],
    ["while a failed launch gives the saves back", "salida-tras-fallo"],
    ["while an exit gives the saves back", "salida-al-cerrar"],
  ])("a second click %s starts nothing and undoes nothing", async (_c, retenido) => {
    const entrar = enEspera<boolean>();
    const lanzar = enEspera<number>();
    const salir = enEspera<boolean>();
    const { shell, revision, conflictos } = montar(
      {
        review_saves_enter: () => (retenido === "entrar" ? entrar.promesa : true),
        launch_game: () => {
          if (retenido === "lanzar") return lanzar.promesa;
          if (retenido === "salida-tras-fallo") throw "No se encontró el ejecutable";
          return 1;
        },
        review_saves_exit: () => salir.promesa,
      },
      [prueba()],
    );
    const primera = revision.play("77");
    const resultadoPrimera = primera.then(
      () => "ok",
      (e: unknown) => textoError(e),
    );
    await vaciar();
    if (retenido === "salida-al-cerrar") {
      shell.disparar("game-exited", { gameId: "rev:77", seconds: 30 });
      await vaciar();
    }
    // The second click, with the first start's answer still held.
    expect(revision.running().has("rev:77")).toBe(true);
    await revision.play("77");
    await vaciar();
    const exitsAntes = retenido === "salida-tras-fallo" || retenido === "salida-al-cerrar" ? 1 : 0;
    expect(shell.de("review_saves_enter")).toHaveLength(1);
    expect(shell.de("launch_game")).toHaveLength(retenido === "entrar" ? 0 : 1);
    expect(shell.de("review_saves_exit")).toHaveLength(exitsAntes);

    entrar.soltar(true);
    lanzar.soltar(1);
    salir.soltar(true);
    await vaciar();
    expect(await resultadoPrimera).toBe(retenido === "salida-tras-fallo" ? "No se encontró el ejecutable" : "ok");
    expect(shell.de("review_saves_enter")).toHaveLength(1);
    expect(shell.de("launch_game")).toHaveLength(1);
    expect(shell.de("review_saves_exit")).toHaveLength(exitsAntes);
    const sigue = retenido === "entrar" || retenido === "lanzar";
    expect(revision.running().has("rev:77")).toBe(sigue);
    // The open-game record stays with the running build: the published game still may not start.
    expect(
      conflictos.conflicto({ id: "mi-juego", titulo: "Mi Juego", exePath: "/x/y", savesDir: null, slug: "mi-juego" }),
    ).toEqual(sigue ? expect.any(String) : null);

    // Once the first start is over, a new one goes through the whole way again.
    if (!sigue) {
      shell.responder({ launch_game: () => 1 });
      await revision.play("77");
      expect(shell.de("review_saves_enter")).toHaveLength(2);
      expect(revision.running().has("rev:77")).toBe(true);
    }
  });

  it("a failed swap lets the next click try again", async () => {
    let veces = 0;
    const { shell, revision } = montar(
      {
        review_saves_enter: () => {
          veces += 1;
          if (veces === 1) throw "ocupado";
          return true;
        },
      },
      [prueba()],
    );
    await expect(revision.play("77")).rejects.toMatchObject({ message: "ocupado" });
    expect(revision.running().size).toBe(0);
    await revision.play("77");
    expect(shell.de("launch_game")).toHaveLength(1);
  });
});

describe("uninstalling a review build", () => {
  it.each<[string, Respuestas, string | null, number]>([
    ["removes its own saves and its folder", {}, null, 0],
    [
      "drops the record of a folder that lost its marker",
      {
        delete_partial_install: () => {
          throw fallaShell("no_es_instalacion", "La carpeta no es una instalación del launcher; no se borra.");
        },
      },
      null,
      0,
    ],
    [
      "keeps the record when another kind of failure has the same text",
      { delete_partial_install: () => Promise.reject(fallaShell("sistema", NO_ES_INSTALACION, 13)) },
      NO_ES_INSTALACION,
      1,
    ],
    [
      "keeps the record when a general failure has the same text",
      { delete_partial_install: () => Promise.reject(NO_ES_INSTALACION) },
      NO_ES_INSTALACION,
      1,
    ],
    [
      "keeps the record when the folder could not be deleted",
      {
        delete_partial_install: () => {
          throw "Permiso denegado";
        },
      },
      "Permiso denegado",
      1,
    ],
  ])("%s", async (_c, respuestas, error, quedan) => {
    const { shell, revision } = montar(respuestas, [prueba()]);
    const fin = revision.uninstall("77");
    if (error) await expect(fin).rejects.toMatchObject({ message: error });
    else await fin;
    expect(shell.de("review_saves_delete")).toEqual([{ savesDir: prueba().savesDir }]);
    expect(revision.installed()).toHaveLength(quedan);
  });

  it("is refused while the build runs", async () => {
    const { shell, revision } = montar({}, [prueba()]);
    await revision.play("77");
    await expect(revision.uninstall("77")).rejects.toThrow("Cerrá el juego antes de desinstalar la prueba.");
    expect(shell.de("delete_partial_install")).toEqual([]);
  });
});
