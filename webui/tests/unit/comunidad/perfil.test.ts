import { describe, expect, it } from "vitest";
import { clienteFalso } from "../../clienteFalso";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { revisarPerfilPublico } from "../../../src/comunidad/perfil/formasPerfil";
import {
  botonesRelacion,
  crearVistaPerfil,
  porcentajeLogros,
  textoPuesto,
  tiempoRelativo,
} from "../../../src/comunidad/perfil/perfil";

const AHORA = Date.parse("2026-12-15T12:00:00Z");
const antes = (segundos: number) => new Date(AHORA - segundos * 1000).toISOString();

describe("profile: relative times", () => {
  it.each([
    [30, "hace 30 segundos", "30 seconds ago"],
    [0.2, "ahora", "now"],
    [89, "hace 1 minuto", "1 minute ago"],
    [90, "hace 2 minutos", "2 minutes ago"],
    [3_599, "hace 60 minutos", "60 minutes ago"],
    [3_600 * 3, "hace 3 horas", "3 hours ago"],
    [86_400, "ayer", "yesterday"],
    [86_400 * 3, "hace 3 días", "3 days ago"],
    [86_400 * 40, "el mes pasado", "last month"],
    [86_400 * 400, "el año pasado", "last year"],
    [-7_200, "dentro de 2 horas", "in 2 hours"],
  ])("%s s before now", (segundos, es, en) => {
    expect(tiempoRelativo(antes(segundos), AHORA, false)).toBe(es);
    expect(tiempoRelativo(antes(segundos), AHORA, true)).toBe(en);
  });

  it.each([undefined, "ayer", ""])("no readable time (%s) reads as nothing", (v) => {
    expect(tiempoRelativo(v, AHORA, true)).toBe("");
  });
});

describe("profile: jam places", () => {
  it.each([
    [1, "1st place", "1.º puesto"],
    [2, "2nd place", "2.º puesto"],
    [3, "3rd place", "3.º puesto"],
    [4, "4th place", "4.º puesto"],
    [11, "11th place", "11.º puesto"],
  ])("place %i", (puesto, en, es) => {
    expect(textoPuesto(puesto, true)).toBe(en);
    expect(textoPuesto(puesto, false)).toBe(es);
  });

  it.each([
    [3, 4, 75],
    [1, 3, 33],
    [5, 4, 100],
    [0, 0, 0],
  ])("%i of %i achievements fill %i %%", (o, t, p) => expect(porcentajeLogros(o, t)).toBe(p));
});

describe("profile: relation buttons", () => {
  const propia = { propia: true, url: "https://img/a.webp" };
  it.each([
    ["yo", "s1", propia, []],
    ["amigo", undefined, undefined, ["mensaje", "reportar"]],
    ["ninguna", undefined, propia, ["agregar", "reportar", "reportarFoto"]],
    ["enviada", "s1", undefined, ["cancelar", "reportar"]],
    ["enviada", undefined, undefined, ["reportar"]],
    ["recibida", "s2", undefined, ["aceptar", "rechazar", "reportar"]],
    ["recibida", undefined, undefined, ["reportar"]],
    ["bloqueado", undefined, propia, ["desbloquear", "reportar", "reportarFoto"]],
  ] as const)("%s (request %s)", (relacion, solicitudId, avatar, botones) => {
    expect(botonesRelacion({ relacion, solicitudId, avatar })).toEqual(botones);
  });
});

const crudo = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  usuario: `jugador_${id}`,
  relacion: "ninguna",
  nivel: 7,
  ...extra,
});

describe("profile: the answer's shape", () => {
  it("keeps what it can read and drops unsafe or broken parts", () => {
    const p = revisarPerfilPublico(
      crudo("u1", {
        avatar: { url: "http://cdn.example/a.png", url64: "https://cdn.example/a64.png", propia: true },
        solicitudId: "..",
        presencia: { estado: "conectado", juego: { nombre: "Sendero" } },
        jams: [
          { tipo: "ganador", puesto: 2, jam: { slug: "j1", nombre: "Jam 1" }, juego: { nombre: "G" }, equipo: "E" },
          { tipo: "participante", jam: { slug: "" } },
        ],
        juegos: [{ slug: "s", nombre: "Sendero", portada: "javascript:alert(1)", horas: 1.25, logros: { total: 0 } }],
        logros: { total: 3, recientes: [{ nombre: "Primero", rareza: "épica rara" }] },
      }),
    );
    expect(p.avatar).toEqual({ url64: "https://cdn.example/a64.png", propia: true });
    expect(p.solicitudId).toBeUndefined();
    expect(p.presencia.juego?.nombre).toBe("Sendero");
    expect(p.jams).toEqual([
      { ganador: true, puesto: 2, jam: { slug: "j1", nombre: "Jam 1" }, juego: "G", equipo: "E" },
    ]);
    expect(p.juegos[0]).toEqual({ slug: "s", nombre: "Sendero", horas: 1.25 });
    expect(p.logros.recientes[0].rareza).toBe("comun");
    expect(p.totales).toEqual({ juegos: 0, jugados: 0, horas: 0 });
  });

  it.each([
    ["no id", { usuario: "x", relacion: "yo" }],
    ["an unknown relation", crudo("u1", { relacion: "enemigo" })],
    ["a list", []],
  ])("%s is an invalid answer", (_c, v) => {
    expect(() => revisarPerfilPublico(v)).toThrow(ErrorApi);
  });
});

/** A client whose answers the test releases one by one. */
function clientePausado() {
  const pendientes: { ruta: string; responder(v: unknown): void; fallar(e: unknown): void }[] = [];
  const { clienteApi, llamadas } = clienteFalso(
    (ruta) =>
      new Promise((responder, fallar) => {
        pendientes.push({ ruta, responder, fallar });
      }),
  );
  return { clienteApi, llamadas, pendientes };
}

const esperar = () => new Promise((r) => setTimeout(r, 0));

describe("profile: loading", () => {
  it("a late answer for the player shown before never replaces the one opened after", async () => {
    const c = clientePausado();
    const vista = crearVistaPerfil({ clienteApi: c.clienteApi });
    const a = vista.mostrar("a/1");
    const b = vista.mostrar("b");
    expect(c.pendientes.map((p) => p.ruta)).toEqual(["/comunidad/perfil/a%2F1", "/comunidad/perfil/b"]);
    c.pendientes[1].responder(crudo("b"));
    await b;
    c.pendientes[0].responder(crudo("a/1"));
    await a;
    expect(vista.estado().perfil?.id).toBe("b");
    // The same with a failure of the earlier one.
    vista.mostrar("c");
    const d = vista.mostrar("d");
    c.pendientes[2].fallar(new ErrorApi(500, "caído", {}));
    c.pendientes[3].responder(crudo("d"));
    await d;
    await esperar();
    expect(vista.estado()).toMatchObject({ id: "d", error: null, perfil: { id: "d" } });
  });

  it("an answer about another player is refused; a later good load clears the error", async () => {
    const respuestas: unknown[] = [crudo("otro"), new ErrorApi(404, "No existe ese jugador.", {}), crudo("u1")];
    const { clienteApi } = clienteFalso(() => {
      const r = respuestas.shift();
      if (r instanceof Error) throw r;
      return r;
    });
    const vista = crearVistaPerfil({ clienteApi });
    await vista.mostrar("u1");
    expect(vista.estado().perfil).toBeNull();
    expect(vista.estado().error).toBeTruthy();
    await vista.recargar();
    expect(vista.estado().error).toBe("No existe ese jugador.");
    await vista.recargar();
    expect(vista.estado()).toMatchObject({ error: null, perfil: { id: "u1" } });
  });

  it("an action is busy meanwhile, shows its text, reloads; a failure keeps the profile and is the note", async () => {
    let relacion = "ninguna";
    const { clienteApi, llamadas } = clienteFalso(() => crudo("u1", { relacion }));
    const vista = crearVistaPerfil({ clienteApi });
    await vista.mostrar("u1");
    let durante = false;
    await vista.accion(async () => {
      durante = vista.estado().ocupado;
      relacion = "enviada";
      return "Solicitud enviada.";
    });
    expect(durante).toBe(true);
    expect(vista.estado()).toMatchObject({
      ocupado: false,
      nota: "Solicitud enviada.",
      perfil: { relacion: "enviada" },
    });
    expect(llamadas).toHaveBeenCalledTimes(2);

    await vista.accion(() => Promise.reject(new ErrorApi(409, "Ya no está pendiente.", {})));
    expect(vista.estado()).toMatchObject({
      ocupado: false,
      nota: "Ya no está pendiente.",
      perfil: { relacion: "enviada" },
    });
    expect(llamadas).toHaveBeenCalledTimes(2);
  });

  it("a second action while one runs is ignored (a double click sends once)", async () => {
    const { clienteApi } = clienteFalso(() => crudo("u1"));
    const vista = crearVistaPerfil({ clienteApi });
    await vista.mostrar("u1");
    let veces = 0;
    const hacer = async () => {
      veces++;
      await esperar();
    };
    await Promise.all([vista.accion(hacer), vista.accion(hacer)]);
    expect(veces).toBe(1);
  });
});
