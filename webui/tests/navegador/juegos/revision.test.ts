// The review page in Chromium for an administrator: a submission from the local platform, the risk box
// before installing it under _revision, playing it with the saves set aside and given back, uninstalling.
import { describe, expect, it } from "vitest";
import { esperarQue, pulsar, texto } from "../entorno";
import { usarEntornoJuegos } from "./entorno";

const entorno = usarEntornoJuegos();

describe("review builds", () => {
  it("installs a risky build after the warning, plays it with the saves set aside, and uninstalls it", async () => {
    const id = entorno.plataforma.control.enviarRevision({
      slug: "sendero-helado",
      nombre: "Sendero Helado",
      estudio: "Velquora",
      version: "2.0 beta",
      escaneo: "sin_escanear",
      carpetaPartidas: { base: "localappdata", ruta: "Sendero Helado/Partidas" },
    });
    const { p } = await entorno.abrir({ rol: "admin" });
    await p.click("[data-prueba=seccion-revision]");
    const tarjeta = `[data-prueba=envio-${id}]`;
    expect(await texto(p, `${tarjeta} [data-prueba=revision-sello]`)).toBe("EN REVISIÓN");
    await p.click(`${tarjeta} [data-prueba=revision-instalar]`);
    expect(await texto(p, "[data-prueba=riesgo-texto]")).toBe(
      "Este build tiene ejecutables que NO se pudieron escanear con el antivirus.",
    );
    await pulsar(p, "riesgo-instalar");
    const instalacion = await esperarQue(() => entorno.shell.instalaciones[0], Boolean);
    expect(instalacion.args).toMatchObject({ id: `rev:${id}`, dest: "/juegos/_revision/sendero-helado-2.0_beta" });
    instalacion.responder("completed");
    await p.waitForSelector(`${tarjeta} [data-prueba=revision-probar]`);
    expect(await texto(p, `${tarjeta} [data-prueba=revision-partidas]`)).toBe(
      "Mientras jugás la prueba, tus partidas de la versión publicada quedan apartadas y vuelven al cerrarla.",
    );

    // A double click starts it once: one swap, one launch.
    await p.click(`${tarjeta} [data-prueba=revision-probar]`, { count: 2 });
    await esperarQue(
      () => texto(p, `${tarjeta} [data-prueba=revision-probar]`),
      (t) => t === "Jugando",
    );
    const partidas = "/casa/datosLocales/Sendero Helado/Partidas";
    expect(entorno.shell.de("review_saves_enter")).toEqual([{ savesDir: partidas }]);
    expect(entorno.shell.de("launch_game")).toMatchObject([
      {
        gameId: `rev:${id}`,
        path: "/juegos/_revision/sendero-helado-2.0_beta/bin/sendero",
        env: { VELQUORA_REVIEW: "1" },
      },
    ]);
    await entorno.shell.entregar("game-exited", { gameId: `rev:${id}`, code: 0, seconds: 40 });
    await esperarQue(
      () => texto(p, `${tarjeta} [data-prueba=revision-probar]`),
      (t) => t === "Probar",
    );
    expect(entorno.shell.de("review_saves_exit")).toEqual([{ savesDir: partidas }]);

    await p.click(`${tarjeta} [data-prueba=revision-desinstalar]`);
    await p.waitForSelector(`${tarjeta} [data-prueba=revision-instalar]`);
    expect(entorno.shell.de("review_saves_delete")).toEqual([{ savesDir: partidas }]);
    expect(entorno.shell.de("delete_partial_install")).toEqual([{ dir: "/juegos/_revision/sendero-helado-2.0_beta" }]);
    // Nothing of it entered the library.
    expect(entorno.shell.instalados).toEqual([]);
  });
});
