// Installs asked from the phone in Chromium: the local platform's real-time service carries the phone's
// requests to the signed-in page, which introduces the computer, asks before trusting a new phone,
// installs through the queue and answers each request once.
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { capturar, esperarQue, pulsar, texto } from "../entorno";
import { usarEntornoJuegos } from "./entorno";

const entorno = usarEntornoJuegos();

/** A question's buttons wait a moment before they take an answer: this waits for them. */
async function contestar(p: Page, prueba: "celular-aceptar" | "celular-rechazar") {
  const boton = await p.waitForSelector(`[data-prueba="${prueba}"]:not([disabled])`);
  await boton!.click();
}

describe("requests from the phone", () => {
  it("a new phone is trusted once, then installs without asking; unknown actions and repeats are refused", async () => {
    const { p, email } = await entorno.abrir();
    const control = entorno.plataforma.control;
    const mensajes = () => control.mensajesCelular(email);
    const respuestas = () => mensajes().filter((m) => m.tipo === "remoto_respuesta");
    const hola = await esperarQue(() => mensajes().find((m) => m.tipo === "remoto_hola"), Boolean);
    expect(hola).toMatchObject({ sistema: "linux-x64" });

    const moto = { id: "cel-1", nombre: "Moto" };
    control.pedirDesdeCelular(email, { id: "p1", accion: "instalar", juego: { slug: "paleta-libre" }, celular: moto });
    expect(await texto(p, "[data-prueba=dialogo-titulo]")).toBe("¿Confiar en este celular para instalar juegos?");
    expect(await texto(p, "[data-prueba=celular-texto]")).toMatch(
      /^Moto quiere instalar Paleta Libre \(.+\) en esta PC\.$/,
    );
    await contestar(p, "celular-aceptar");
    const instalacion = await esperarQue(() => entorno.shell.instalaciones[0], Boolean);
    expect(instalacion.args.id).toBe("paleta-libre");
    await esperarQue(respuestas, (r) => r.length === 1);
    expect(respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }]);
    expect(await texto(p, "[data-prueba=aviso-celular] strong")).toBe("Instalando Paleta Libre");
    // The phone sees the queue.
    await esperarQue(
      () => mensajes().filter((m) => m.tipo === "remoto_estado"),
      (e) => JSON.stringify(e).includes("paleta-libre"),
    );

    control.pedirDesdeCelular(email, { id: "p1", accion: "instalar", juego: { slug: "paleta-libre" }, celular: moto });
    control.pedirDesdeCelular(email, { id: "p2", accion: "borrar", juego: { slug: "paleta-libre" }, celular: moto });
    control.pedirDesdeCelular(email, {
      id: "p3",
      accion: "instalar",
      juego: { slug: "sendero-helado" },
      celular: moto,
    });
    await esperarQue(respuestas, (r) => r.length === 3);
    expect(respuestas().slice(1)).toEqual([
      { tipo: "remoto_respuesta", pedido: "p2", resultado: "error", mensaje: "Acción desconocida: borrar." },
      { tipo: "remoto_respuesta", pedido: "p3", resultado: "aceptado" },
    ]);
    expect(await p.$("[data-prueba=dialogo]")).toBeNull();
    const segunda = await esperarQue(() => entorno.shell.instalaciones[1], Boolean);
    expect(segunda.args.id).toBe("sendero-helado");
    expect(entorno.shell.instalaciones).toHaveLength(2);
    instalacion.responder("completed");
    await esperarQue(
      () => mensajes().filter((m) => m.tipo === "remoto_aviso"),
      (a) => a.some((m) => m.aviso === "terminada" && m.juego === "paleta-libre"),
    );
  });

  it("a double click or a held Enter answers one question, never the next one unseen", async () => {
    const { p, email } = await entorno.abrir({ ajustes: { instalacionesCelular: "preguntar" } });
    const control = entorno.plataforma.control;
    const respuestas = () => control.mensajesCelular(email).filter((m) => m.tipo === "remoto_respuesta");
    await esperarQue(() => control.mensajesCelular(email).find((m) => m.tipo === "remoto_hola"), Boolean);
    for (const [id, slug] of [
      ["q1", "paleta-libre"],
      ["q2", "sendero-helado"],
      ["q3", "forja-de-brasas"],
    ])
      control.pedirDesdeCelular(email, { id, accion: "instalar", juego: { slug } });
    expect(await texto(p, "[data-prueba=celular-texto]")).toContain("Paleta Libre");

    const boton = await p.waitForSelector('[data-prueba="celular-aceptar"]:not([disabled])');
    await boton!.click({ count: 2 });
    await esperarQue(respuestas, (r) => r.length >= 1);
    expect(await texto(p, "[data-prueba=celular-texto]")).toContain("Sendero Helado");

    await p.waitForSelector('[data-prueba="celular-aceptar"]:not([disabled])');
    await p.focus('[data-prueba="celular-aceptar"]');
    await p.keyboard.down("Enter");
    for (let i = 0; i < 8; i++) await p.keyboard.down("Enter");
    await p.keyboard.up("Enter");
    await esperarQue(respuestas, (r) => r.length >= 2);
    expect(await texto(p, "[data-prueba=celular-texto]")).toContain("Forja de Brasas");
    // The third question takes answers only after its guard: by then a stray one from the held key would be in.
    await p.waitForSelector('[data-prueba="celular-aceptar"]:not([disabled])');
    expect(respuestas()).toEqual([
      { tipo: "remoto_respuesta", pedido: "q1", resultado: "aceptado" },
      { tipo: "remoto_respuesta", pedido: "q2", resultado: "aceptado" },
    ]);
    await contestar(p, "celular-rechazar");
    await esperarQue(respuestas, (r) => r.length === 3);
    expect(respuestas()[2]).toEqual({ tipo: "remoto_respuesta", pedido: "q3", resultado: "rechazado" });
    expect(await p.$("[data-prueba=dialogo]")).toBeNull();
  });

  it.each<["es" | "en", number, number]>([
    ["es", 1280, 800],
    ["en", 900, 700],
  ])("the settings list the trusted phones and remove one (%s, %dx%d)", async (idioma, ancho, alto) => {
    const { p, email } = await entorno.abrir({ idioma, ancho, alto });
    const control = entorno.plataforma.control;
    await esperarQue(() => control.mensajesCelular(email).find((m) => m.tipo === "remoto_hola"), Boolean);
    control.pedirDesdeCelular(email, {
      id: "v1",
      accion: "instalar",
      juego: { slug: "paleta-libre" },
      celular: { id: "cel-9", nombre: "Moto G" },
    });
    await contestar(p, "celular-aceptar");
    await pulsar(p, "seccion-ajustes");
    const linea = await texto(p, "[data-prueba=celular-cel-9]");
    expect(linea).toContain("Moto G");
    expect(linea).toContain(idioma === "es" ? "desde el " : "since ");
    await p.$eval("[data-prueba=tarjeta-celular]", (el) => el.scrollIntoView());
    await capturar(p, `celulares-vinculados-${idioma}-${ancho}`);
    await pulsar(p, "celular-quitar");
    await p.waitForSelector("[data-prueba=celular-cel-9]", { hidden: true });
    expect(await texto(p, "[data-prueba=tarjeta-celular]")).toContain(
      idioma === "es" ? "Ninguno todavía." : "None yet.",
    );
    // Removed means asked again.
    control.pedirDesdeCelular(email, {
      id: "v2",
      accion: "instalar",
      juego: { slug: "sendero-helado" },
      celular: { id: "cel-9", nombre: "Moto G" },
    });
    expect(await texto(p, "[data-prueba=dialogo-titulo]")).toBe(
      idioma === "es" ? "¿Confiar en este celular para instalar juegos?" : "Trust this phone to install games?",
    );
  });
});
