import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearAjustesApp } from "../../../src/ajustes/ajustesApp";
import { crearIntegracionBandeja } from "../../../src/marco/integracionBandeja";
import { crearPuente } from "../../../src/nucleo/puente";
import { crearShellFalso, vaciar } from "../../shellFalso";

function montar(opciones: { visible?: () => boolean; minimizado?: boolean } = {}) {
  const nulo = () => null;
  const falso = crearShellFalso({
    preferencias_bandeja: nulo,
    overlay_configurar: nulo,
    capturas_configurar: nulo,
    mostrar_ventana: nulo,
    notificar: nulo,
    salir_del_todo: nulo,
    bandeja_estado: nulo,
    bandeja_no_leidos: nulo,
    fue_arranque_minimizado: () => opciones.minimizado ?? false,
    "plugin:window|is_visible": () => {
      if (!opciones.visible) throw "sin ventana";
      return opciones.visible();
    },
  });
  const puente = crearPuente(falso.internos);
  const ajustes = crearAjustesApp({ ventana: null, puente, carpetaFueraDelShell: "" });
  const gate = { oculta: false, setVentanaOculta: (v: boolean) => (gate.oculta = v) };
  const avisar = vi.fn();
  const bandeja = crearIntegracionBandeja({ puente, ajustes, gate, avisar, ventana: window });
  return { falso, ajustes, gate, avisar, bandeja };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => vi.useRealTimers());

describe("quitting from the tray", () => {
  it("with nothing running it quits at once", async () => {
    const { falso, bandeja } = montar();
    bandeja.arrancar();
    falso.disparar("bandeja", "salir");
    await vaciar();
    expect(falso.nombres()).toContain("salir_del_todo");
    expect(bandeja.guarda()).toBeNull();
  });

  it.each([
    [["Aventura", "Carreras"], false],
    [[], true],
  ])("with games %j or a manual download (%s) it shows the window and asks", async (juegos, descarga) => {
    const { falso, bandeja } = montar();
    bandeja.conectarSalida({ juegosEnCurso: () => juegos, descargaManualActiva: () => descarga });
    bandeja.arrancar();
    falso.disparar("bandeja", "salir");
    await vaciar();
    expect(falso.nombres()).toContain("mostrar_ventana");
    expect(falso.nombres()).not.toContain("salir_del_todo");
    expect(bandeja.guarda()).toEqual({ juegos, descarga });
  });
});

describe("start", () => {
  it("sends the three preferences in order, and listens only once", async () => {
    const { falso, ajustes, bandeja } = montar();
    ajustes.update({ alCerrar: "salir", estadoManual: "ausente" });
    bandeja.arrancar();
    bandeja.arrancar();
    bandeja.iniciar(() => {});
    await vaciar();
    const preferencias = falso.llamadas.filter((l) => /configurar|preferencias/.test(l.nombre));
    expect(preferencias.map((l) => l.nombre)).toEqual([
      "preferencias_bandeja",
      "overlay_configurar",
      "capturas_configurar",
      "preferencias_bandeja",
      "overlay_configurar",
      "capturas_configurar",
    ]);
    expect(preferencias[0].args).toEqual({ cerrarABandeja: false });
    expect(falso.oyentes("bandeja")).toBe(1);
    expect(falso.llamadas.find((l) => l.nombre === "bandeja_estado")?.args).toEqual({ estado: "ausente" });
  });

  it.each([
    [true, false, true],
    [true, true, false],
    [true, undefined, false],
    [false, false, false],
  ])("started minimised %s with iniciarMinimizado %s shows the window: %s", async (minimizado, ajuste, muestra) => {
    const { falso, ajustes, bandeja } = montar({ minimizado });
    ajustes.update({ iniciarMinimizado: ajuste });
    bandeja.arrancar();
    await vaciar();
    expect(falso.nombres().includes("mostrar_ventana")).toBe(muestra);
  });

  it("follows the window's visibility now, on focus and every 3 s; an error counts as visible", async () => {
    let visible = false;
    const { gate, bandeja } = montar({ visible: () => visible });
    bandeja.arrancar();
    await vaciar();
    expect(gate.oculta).toBe(true);
    visible = true;
    vi.advanceTimersByTime(3_000);
    await vaciar();
    expect(gate.oculta).toBe(false);
    const sinVentana = montar();
    sinVentana.gate.oculta = true;
    sinVentana.bandeja.arrancar();
    await vaciar();
    expect(sinVentana.gate.oculta).toBe(false);
  });
});

describe("tray events", () => {
  it("the still-running notice goes out once per installation", async () => {
    for (let vez = 0; vez < 2; vez++) {
      const { falso, gate, bandeja } = montar();
      bandeja.arrancar();
      await vaciar();
      falso.disparar("oculto-en-bandeja");
      falso.disparar("oculto-en-bandeja");
      await vaciar();
      expect(gate.oculta).toBe(true);
      const avisos = falso.llamadas.filter((l) => l.nombre === "notificar");
      expect(avisos.length).toBe(vez === 0 ? 1 : 0);
      if (vez === 0) expect(avisos[0].args).toMatchObject({ titulo: "Velquora sigue abierto", accion: "ajustes" });
    }
  });

  it("the exclusive-full-screen notice goes out once, also as a toast", async () => {
    const { falso, avisar, bandeja } = montar();
    bandeja.arrancar();
    falso.disparar("overlay-pantalla-exclusiva");
    falso.disparar("overlay-pantalla-exclusiva");
    await vaciar();
    expect(falso.llamadas.filter((l) => l.nombre === "notificar")).toHaveLength(1);
    expect(avisar).toHaveBeenCalledOnce();
    expect(avisar.mock.calls[0][1]).toBe("alerta");
  });

  it("menu items and clicked notifications lead to their places", async () => {
    const { falso, gate, bandeja } = montar();
    const navegar = vi.fn();
    const destinos = { abrirPanelAmigos: vi.fn(), abrirChat: vi.fn(), abrirHilo: vi.fn(), fijarPresencia: vi.fn() };
    bandeja.arrancar();
    bandeja.iniciar(navegar);
    bandeja.conectarDestinos(destinos);
    gate.oculta = true;
    falso.disparar("bandeja", "amigos");
    falso.disparar("notificacion", "chat:g:42");
    falso.disparar("notificacion", "foro:7");
    falso.disparar("notificacion", "solicitudes");
    falso.disparar("notificacion");
    falso.disparar("bandeja-estado", "invisible");
    expect(gate.oculta).toBe(false);
    expect(navegar).toHaveBeenCalledWith("amigos");
    expect(destinos.abrirPanelAmigos.mock.calls).toEqual([["amigos"], ["solicitudes"]]);
    expect(destinos.abrirChat).toHaveBeenCalledWith("g:42");
    expect(destinos.abrirHilo).toHaveBeenCalledWith("7");
    expect(destinos.fijarPresencia).toHaveBeenCalledWith("invisible");
  });
});

describe("unread badge", () => {
  it("is sent at start and then only when the count changes, as a whole number", async () => {
    const { falso, bandeja } = montar();
    let n = 2;
    let avisar = () => {};
    bandeja.seguirInsignia(
      (oyente) => {
        avisar = oyente;
        return () => {};
      },
      () => n,
    );
    avisar();
    n = Number.NaN;
    avisar();
    n = 0;
    avisar();
    await vaciar();
    expect(falso.llamadas.filter((l) => l.nombre === "bandeja_no_leidos").map((l) => l.args.n)).toEqual([2, 0]);
  });
});
