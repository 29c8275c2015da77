// Installs asked from the phone in Chromium: the local platform's real-time service carries the phone's
// requests to the signed-in page, which introduces the computer, asks before trusting a new phone,
// installs through the queue and answers each request once.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { crearEntornoJuegos, esperarQue, pulsar, textoDe, type EntornoJuegos } from "./entorno";

let entorno: EntornoJuegos;

beforeAll(async () => {
  entorno = await crearEntornoJuegos();
}, 60_000);
afterAll(() => entorno?.cerrar());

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
    expect(await textoDe(p, ".modal h2")).toBe("¿Confiar en este celular para instalar juegos?");
    expect(await textoDe(p, "[data-prueba=celular-texto]")).toMatch(
      /^Moto quiere instalar Paleta Libre \(.+\) en esta PC\.$/,
    );
    await pulsar(p, "celular-aceptar");
    const instalacion = await esperarQue(() => entorno.shell.instalaciones[0], Boolean);
    expect(instalacion.args.id).toBe("paleta-libre");
    await esperarQue(respuestas, (r) => r.length === 1);
    expect(respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }]);
    expect(await textoDe(p, "[data-prueba=aviso-celular] strong")).toBe("Instalando Paleta Libre");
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
    expect(await p.$(".modal")).toBeNull();
    const segunda = await esperarQue(() => entorno.shell.instalaciones[1], Boolean);
    expect(segunda.args.id).toBe("sendero-helado");
    expect(entorno.shell.instalaciones).toHaveLength(2);
    instalacion.responder("completed");
    await esperarQue(
      () => mensajes().filter((m) => m.tipo === "remoto_aviso"),
      (a) => a.some((m) => m.aviso === "terminada" && m.juego === "paleta-libre"),
    );
  });
});
