// The overlay window's root in the test document: what the capture side reports shows over the game.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import type { OyenteCapturas } from "../../../src/overlay/estadoOverlay";
import { RaizOverlay, type SocialOverlay } from "../../../src/overlay/RaizOverlay";
import { estadoOverlay } from "../../../src/overlay/servicios";
import { colaAvisos } from "../../../src/ui/avisos";
import { vaciar, type ShellFalso } from "../../shellFalso";
import { desmontar, mostrar, redibujar } from "../montaje";

// The overlay's store over a fake shell, so the test can open the panel and read the notices asked for.
const prueba = vi.hoisted(() => ({ shell: null as ShellFalso | null }));
vi.mock("../../../src/overlay/servicios", async () => {
  const { crearShellFalso, nulos } = await import("../../shellFalso");
  const { crearEstadoOverlay } = await import("../../../src/overlay/estadoOverlay");
  const { ajustesApp, encendidoSalvoFalse } = await import("../../../src/nucleo/ajustesApp");
  const { colaAvisos } = await import("../../../src/ui/avisos");
  const shell = crearShellFalso(nulos("overlay_aviso", "overlay_cerrar", "overlay_abrir_launcher"));
  prueba.shell = shell;
  return {
    estadoOverlay: crearEstadoOverlay({
      puente: shell.puente,
      avisosActivos: () => encendidoSalvoFalse(ajustesApp.get().overlayAvisos),
      avisar: (texto, tipo) => void colaAvisos.avisar(texto, tipo),
    }),
  };
});
const shell = () => prueba.shell!;

afterEach(async () => {
  await desmontar();
  for (const [lista, n] of [
    ["avisos", 0],
    ["tarjetas", 0],
    ["logros", 0],
  ] as const)
    estadoOverlay.listaCambio(lista, n);
  shell().disparar("overlay-cerrado");
  shell().llamadas.length = 0;
  for (const a of colaAvisos.avisos()) colaAvisos.quitarAviso(a.id);
  ajustesApp.update({ overlayAvisos: true });
});

function capturasFalsas() {
  let avisar: Parameters<OyenteCapturas>[0] | null = null;
  let paradas = 0;
  const oyente: OyenteCapturas = async (f) => {
    avisar = f;
    return () => paradas++;
  };
  return { oyente, avisar: (texto: string, tipo: "ok" | "alerta") => avisar?.(texto, tipo), paradas: () => paradas };
}

describe("the overlay window's root", () => {
  it.each([
    ["on", true],
    ["off", false],
  ])("with notices %s, toasts a saved screenshot and a capture error in its corner", async (_, avisos) => {
    ajustesApp.update({ overlayAvisos: avisos });
    const c = capturasFalsas();
    await mostrar(<RaizOverlay escucharCapturas={c.oyente} />);
    await act(() => vaciar());
    await act(async () => {
      c.avisar("Captura guardada", "ok");
      c.avisar("No encontramos la ventana del juego: ponelo adelante y probá de nuevo.", "alerta");
    });
    const esquina = document.querySelector("[data-prueba=overlay-avisos]");
    if (!avisos) {
      // The setting hides passing notices; the toasts wait for the open panel.
      expect(esquina).toBeNull();
      expect(colaAvisos.avisos().map((a) => a.tipo)).toEqual(["ok", "alerta"]);
      return;
    }
    const toasts = [...(esquina?.querySelectorAll("[data-prueba=aviso-flotante]") ?? [])];
    expect(toasts.map((t) => [t.textContent, t.classList.contains("alerta")])).toEqual([
      ["Captura guardada", false],
      ["No encontramos la ventana del juego: ponelo adelante y probá de nuevo.", true],
    ]);
    expect(esquina?.querySelector("[data-prueba=aviso-flotante-accion]")).toBeNull();
  });

  it("stops listening to the capture side when it goes", async () => {
    const c = capturasFalsas();
    await mostrar(<RaizOverlay escucharCapturas={c.oyente} />);
    await act(() => vaciar());
    await desmontar();
    expect(c.paradas()).toBe(1);
  });
});

function socialFalso(
  tarjetas: number,
  logros: number,
): SocialOverlay & { iniciados: () => number; detenidos: () => number } {
  let iniciados = 0;
  let detenidos = 0;
  return {
    comunidad: {
      iniciar: async () => void iniciados++,
      detener: () => void detenidos++,
    },
    tarjetas,
    logros,
    amigos: <p data-prueba="x-amigos" />,
    chat: <p data-prueba="x-chat" />,
    llamadas: <p data-prueba="x-llamadas" />,
    pilaTarjetas: <p data-prueba="x-tarjetas" />,
    pilaLogros: <p data-prueba="x-logros" />,
    iniciados: () => iniciados,
    detenidos: () => detenidos,
  };
}

const dibujados = () =>
  [
    "overlay-avisos",
    "overlay-panel",
    "overlay-amigos",
    "x-amigos",
    "x-chat",
    "x-llamadas",
    "x-tarjetas",
    "x-logros",
  ].filter((p) => document.querySelector(`[data-prueba=${p}]`));

describe("the overlay's community side", () => {
  it.each<[string, boolean, boolean, string[], number[]]>([
    ["closed, notices on", false, true, ["overlay-avisos", "x-tarjetas", "x-logros"], [5_300, 7_300]],
    ["closed, notices off: only the achievements", false, false, ["x-logros"], [7_300]],
    [
      "open: the friends column, the chats, the calls, toasts and achievements, no cards",
      true,
      false,
      ["overlay-avisos", "overlay-panel", "overlay-amigos", "x-amigos", "x-chat", "x-llamadas", "x-logros"],
      [],
    ],
  ])("%s", async (_c, abierto, avisos, dibujos, pedidos) => {
    ajustesApp.update({ overlayAvisos: avisos });
    const social = socialFalso(0, 0);
    await mostrar(<RaizOverlay social={social} />);
    await act(() => vaciar());
    if (abierto) await act(async () => shell().disparar("overlay-abierto", null));
    await redibujar(<RaizOverlay social={{ ...social, tarjetas: 1, logros: 1 }} />);
    await act(() => vaciar());
    expect(dibujados()).toEqual(dibujos);
    expect(shell().de("overlay_aviso")).toEqual(pedidos.map((ms) => ({ ms })));
  });

  it("starts the friends store once with the window and stops it when the window goes", async () => {
    const social = socialFalso(0, 0);
    await mostrar(<RaizOverlay social={social} />);
    // New lengths draw again without starting the store again.
    await redibujar(<RaizOverlay social={{ ...social, tarjetas: 2 }} />);
    await act(() => vaciar());
    expect([social.iniciados(), social.detenidos()]).toEqual([1, 0]);
    await desmontar();
    expect([social.iniciados(), social.detenidos()]).toEqual([1, 1]);
  });
});
