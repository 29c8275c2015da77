import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearAjustesApp } from "../../../src/nucleo/ajustesApp";
import { crearTiempoReal } from "../../../src/cuenta/conexionTiempoReal";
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
  const presencia = crearTiempoReal({
    direccion: () => "wss://rt.test/comunidad/ws",
    token: () => "tok",
    refrescarToken: async () => false,
    comprobarComunidad: async () => "encendida",
    estadoManual: () => ajustes.get().estadoManual ?? "conectado",
    guardarEstadoManual: (estadoManual) => ajustes.update({ estadoManual }),
    bandejaEstado: (estado) => puente.invocar("bandeja_estado", { estado }),
    elegirTexto: (es) => es,
    WebSocket: SocketAbierto as unknown as new (url: string) => WebSocket,
  });
  const bandeja = crearIntegracionBandeja({ puente, ajustes, gate, avisar, ventana: window, presencia });
  return { falso, ajustes, gate, avisar, bandeja, presencia };
}

/** The platform's socket, open at once; keeps what the page sends. */
class SocketAbierto {
  static enviados: unknown[] = [];
  readyState = 1;
  onopen: (() => void) | null = null;
  onmessage: unknown = null;
  onclose: unknown = null;
  send(texto: string) {
    SocketAbierto.enviados.push(JSON.parse(texto));
  }
  close() {}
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
    const destinos = { abrirPanelAmigos: vi.fn(), abrirChat: vi.fn(), abrirHilo: vi.fn() };
    bandeja.arrancar();
    bandeja.iniciar(navegar);
    bandeja.conectarDestinos(destinos);
    gate.oculta = true;
    falso.disparar("bandeja", "amigos");
    falso.disparar("notificacion", "chat:g:42");
    falso.disparar("notificacion", "foro:7");
    falso.disparar("notificacion", "solicitudes");
    falso.disparar("notificacion");
    expect(gate.oculta).toBe(false);
    expect(navegar).toHaveBeenCalledWith("amigos");
    expect(destinos.abrirPanelAmigos.mock.calls).toEqual([["amigos"], ["solicitudes"]]);
    expect(destinos.abrirChat).toHaveBeenCalledWith("g:42");
    expect(destinos.abrirHilo).toHaveBeenCalledWith("7");
  });
});

describe("status chosen in the tray menu", () => {
  it.each([["ausente"], ["invisible"], ["conectado"]] as const)(
    "%s is sent to the platform, saved, and is the tray's status at the next start",
    async (estado) => {
      const { falso, ajustes, bandeja, presencia } = montar();
      if (estado === "conectado") ajustes.update({ estadoManual: "ausente" });
      SocketAbierto.enviados = [];
      await presencia.iniciar();
      bandeja.arrancar();
      falso.disparar("bandeja-estado", estado);
      await vaciar();
      expect(SocketAbierto.enviados).toContainEqual({ tipo: "estado", estado });
      expect(ajustes.get().estadoManual).toBe(estado);
      presencia.detener();

      const siguiente = montar();
      siguiente.bandeja.arrancar();
      await vaciar();
      expect(siguiente.falso.llamadas.filter((l) => l.nombre === "bandeja_estado").map((l) => l.args)).toEqual([
        { estado },
      ]);
    },
  );

  it.each([["ocupado"], [5], [undefined]])("a status the page does not know (%j) changes nothing", async (carga) => {
    const { falso, ajustes, bandeja } = montar();
    ajustes.update({ estadoManual: "ausente" });
    bandeja.arrancar();
    falso.disparar("bandeja-estado", carga);
    await vaciar();
    expect(ajustes.get().estadoManual).toBe("ausente");
    expect(falso.llamadas.filter((l) => l.nombre === "bandeja_estado")).toHaveLength(1);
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
