// The overlay's capture column: the recording state asked every second, the three buttons, the error line.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { crearCapturasLocales } from "../../../src/capturas/capturasLocales";
import { ColumnaCapturas, PanelCapturasOverlay } from "../../../src/capturas/PanelCapturasOverlay";
import { crearPanelCapturas } from "../../../src/capturas/panelCapturas";
import { textosCapturas } from "../../../src/capturas/textosCapturas";
import type { EstadoCapturas } from "../../../src/nucleo/contrato";
import { crearShellFalso, diferido, fallaShell, vaciar, type Respuestas } from "../../shellFalso";
import { desmontar, mostrar } from "../montaje";

const grabando = (segundos: number): EstadoCapturas => ({
  clip: { juego: "pixel-quest", segundos, error: null },
  buffer: null,
  atajo: "F12",
});
const quieto: EstadoCapturas = { clip: null, buffer: null, atajo: "F12" };

function montar(respuestas: Respuestas = {}) {
  const shell = crearShellFalso(respuestas);
  const capturas = crearCapturasLocales({ puente: shell.puente, clienteApi: async <T,>() => ({}) as T });
  const ticks = new Set<() => void>();
  const panel = crearPanelCapturas({
    capturas,
    cadaSegundo: (f) => {
      ticks.add(f);
      return () => ticks.delete(f);
    },
  });
  const segundo = async () => {
    for (const f of [...ticks]) f();
    await vaciar(2);
  };
  return { shell, panel, segundo, ticks };
}

describe("the capture column's store", () => {
  it("asks for the state at once and every second; a failed answer changes nothing", async () => {
    const respuestas: (EstadoCapturas | Error)[] = [grabando(1.2), new Error("ocupado"), grabando(3.4), quieto];
    const { shell, panel, segundo } = montar({
      capturas_estado: () => {
        const r = respuestas.shift()!;
        if (r instanceof Error) throw r;
        return r;
      },
    });
    const parar = panel.iniciar();
    await vaciar(2);
    const vistos = [panel.get().segundos];
    for (let i = 0; i < 3; i++) {
      await segundo();
      vistos.push(panel.get().segundos);
    }
    expect(vistos).toEqual([1.2, 1.2, 3.4, null]);
    expect(shell.de("capturas_estado")).toHaveLength(4);
    parar();
    await segundo();
    expect(shell.de("capturas_estado")).toHaveLength(4);
  });

  it("a slow answer is not asked again on top of itself, and one that comes after the stop is dropped", async () => {
    const espera = diferido<EstadoCapturas>();
    const { shell, panel, segundo } = montar({ capturas_estado: () => espera.promesa });
    const parar = panel.iniciar();
    await segundo();
    await segundo();
    expect(shell.de("capturas_estado")).toHaveLength(1);
    parar();
    espera.resolver(grabando(5));
    await vaciar(2);
    expect(panel.get().segundos).toBeNull();
  });

  it("a toggle asks again at once, and the tick's question that crossed it does not bring the old state back", async () => {
    const preguntas: ReturnType<typeof diferido<EstadoCapturas>>[] = [];
    const { shell, panel, segundo } = montar({
      capturas_estado: () => {
        const d = diferido<EstadoCapturas>();
        preguntas.push(d);
        return d.promesa;
      },
      clip_alternar: () => true,
    });
    panel.iniciar();
    preguntas[0].resolver(quieto);
    await vaciar(2);
    // The tick asks; before it answers, the user starts a clip and the column asks again.
    await segundo();
    const pulsado = panel.pulsar("alternarClip");
    await vaciar(2);
    expect(shell.nombres().filter((n) => n === "capturas_estado")).toHaveLength(3);
    preguntas[2].resolver(grabando(0.1));
    await pulsado;
    expect(panel.get().segundos).toBe(0.1);
    preguntas[1].resolver(quieto);
    await vaciar(2);
    expect(panel.get().segundos).toBe(0.1);
  });

  it("a second press of the record button before the first answered sends no second toggle", async () => {
    const respuesta = diferido<boolean>();
    const { shell, panel } = montar({ clip_alternar: () => respuesta.promesa, capturas_estado: () => quieto });
    panel.iniciar();
    const primero = panel.pulsar("alternarClip");
    const segundo = panel.pulsar("alternarClip");
    await vaciar(2);
    expect(shell.de("clip_alternar")).toHaveLength(1);
    respuesta.resolver(true);
    await Promise.all([primero, segundo]);
    // Once answered, the button toggles again.
    await panel.pulsar("alternarClip");
    expect(shell.de("clip_alternar")).toHaveLength(2);
  });

  it.each([
    [
      "a screenshot without a game window",
      "capturar",
      "captura_pantalla",
      "No encontramos la ventana del juego: ponelo adelante y probá de nuevo.",
    ],
    ["a clip that cannot start", "alternarClip", "clip_alternar", "No se pudo empezar a grabar: sin pantalla"],
    ["a buffer just started", "guardarUltimos", "buffer_guardar", "Todavía no hay nada grabado"],
  ] as const)("%s shows the shell's text, and the next press clears it first", async (_c, accion, comando, texto) => {
    const { shell, panel } = montar({
      capturas_estado: () => quieto,
      [comando]: () => {
        throw fallaShell("general", texto);
      },
    });
    panel.iniciar();
    await panel.pulsar(accion);
    expect(panel.get().error).toBe(texto);
    let alPulsar: string | null | undefined;
    shell.responder({
      [comando]: () => {
        alPulsar = panel.get().error;
        return null;
      },
    });
    await panel.pulsar(accion);
    expect(alPulsar).toBeNull();
    expect(panel.get().error).toBeNull();
    expect(shell.de(comando)).toHaveLength(2);
  });

  it("a clip the recorder could not keep says why on the error line until the next press; a stopped column hears nothing", async () => {
    const { shell, panel } = montar({ capturas_estado: () => quieto, clip_alternar: () => false });
    const parar = panel.iniciar();
    await vaciar(2);
    const texto = "No se pudo guardar el clip: disco lleno";
    shell.disparar("capturas", { tipo: "clip-terminado", datos: {} });
    shell.dispararCrudo("capturas", { tipo: "error", datos: { mensaje: "x" } });
    await vaciar(2);
    expect(panel.get().error).toBeNull();
    shell.disparar("capturas", { tipo: "error", datos: texto });
    await vaciar(2);
    expect(panel.get().error).toBe(texto);
    await panel.pulsar("alternarClip");
    expect(panel.get().error).toBeNull();
    parar();
    shell.disparar("capturas", { tipo: "error", datos: texto });
    await vaciar(2);
    expect(panel.get().error).toBeNull();
  });
});

afterEach(desmontar);
const porId = (id: string) => document.querySelector<HTMLButtonElement>(`[data-prueba="${id}"]`);

describe("the capture column", () => {
  it.each([
    ["es", 12.7, "Detener (12 s)"],
    ["en", 12.7, "Stop (12 s)"],
    ["es", 0.4, "Detener (0 s)"],
    ["es", null, "Grabar clip"],
    ["en", null, "Record clip"],
  ] as const)("in %s with %s s recorded the clip button reads %s", async (idioma, segundos, texto) => {
    await mostrar(
      <ColumnaCapturas
        vista={{ segundos, error: null }}
        atajo="F12"
        buffer
        pulsar={() => {}}
        t={textosCapturas[idioma]}
      />,
    );
    expect(porId("overlay-clip")?.textContent).toBe(texto);
    expect(porId("overlay-clip")?.dataset.grabando).toBe(String(segundos !== null));
  });

  it.each([
    ["es", false, 'Activá "Guardar los últimos 30 s" en Ajustes → Capturas.'],
    ["en", false, 'Turn on "Save the last 30 s" in Settings → Captures.'],
    ["es", true, null],
  ] as const)("in %s with the buffer %s the last-30-s button and its hint", async (idioma, buffer, pista) => {
    const pulsados: string[] = [];
    await mostrar(
      <ColumnaCapturas
        vista={{ segundos: null, error: null }}
        atajo="F12"
        buffer={buffer}
        pulsar={(a) => pulsados.push(a)}
        t={textosCapturas[idioma]}
      />,
    );
    const boton = porId("overlay-ultimos")!;
    expect(boton.disabled).toBe(!buffer);
    expect(boton.getAttribute("title")).toBe(pista);
    expect(porId("overlay-ultimos-apagado")?.textContent ?? null).toBe(pista);
    await act(async () => boton.click());
    expect(pulsados).toEqual(buffer ? ["guardarUltimos"] : []);
  });

  it("drawn over the store: a press reaches the shell, and its refusal shows under the buttons", async () => {
    const { shell, panel } = montar({
      capturas_estado: () => grabando(12.7),
      captura_pantalla: () => {
        throw fallaShell("general", "El juego no mandó ningún cuadro (¿está minimizado?).");
      },
    });
    await mostrar(<PanelCapturasOverlay panel={panel} atajo="Shift+F12" buffer={false} />);
    await act(() => vaciar(2));
    expect(porId("overlay-clip")?.textContent).toBe("Detener (12 s)");
    expect(porId("overlay-captura")?.querySelector("kbd")?.textContent).toBe("Shift+F12");
    await act(async () => porId("overlay-captura")!.click());
    await act(() => vaciar(2));
    expect(porId("overlay-capturas-error")?.textContent).toBe("El juego no mandó ningún cuadro (¿está minimizado?).");
    expect(shell.de("captura_pantalla")).toHaveLength(1);
  });
});
