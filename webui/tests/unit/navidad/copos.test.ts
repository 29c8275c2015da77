import { afterEach, describe, expect, it, vi } from "vitest";
import { animarCopos, desplazamiento, type EntornoCopos } from "../../../src/navidad/copos";

afterEach(() => {
  vi.useRealTimers();
});

describe("how far the hero's snow has fallen", () => {
  it.each([
    [0, 0],
    [999, 0],
    [1_000, 5],
    [17_500, 85],
    [35_999, 175],
    [36_000, 0],
    [36_000 * 1000 + 2_000, 10],
    [-1_000, 175],
  ])("at %i ms: %i px", (ms, px) => {
    expect(desplazamiento(ms)).toBe(px);
  });
});

describe("the hero's snow over time", () => {
  /** A window whose visibility and reduced-motion preference the test switches. */
  function entorno({ oculta = false, reducido = false } = {}) {
    const documento = Object.assign(new EventTarget(), { hidden: oculta });
    const consulta = Object.assign(new EventTarget(), { matches: reducido });
    const e: EntornoCopos = {
      documento: documento as unknown as Document,
      movimientoReducido: consulta as unknown as MediaQueryList,
      ahora: () => Date.now(),
    };
    return {
      e,
      ocultar(si: boolean) {
        documento.hidden = si;
        documento.dispatchEvent(new Event("visibilitychange"));
      },
      reducir(si: boolean) {
        consulta.matches = si;
        consulta.dispatchEvent(new Event("change"));
      },
    };
  }

  it("shown, it moves 5 px a second with one timer pending, the first step aligned to the second", () => {
    vi.useFakeTimers({ now: 10_400 });
    const dibujar = vi.fn();
    const { e } = entorno();
    animarCopos(dibujar, e);
    expect(dibujar.mock.calls).toEqual([[50]]);
    vi.advanceTimersByTime(599);
    expect(dibujar).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(dibujar.mock.lastCall).toEqual([55]);
    vi.advanceTimersByTime(3_000);
    expect(dibujar.mock.calls.map(([y]) => y)).toEqual([50, 55, 60, 65, 70]);
    expect(vi.getTimerCount()).toBe(1);
    // The loop: at 36 s it starts over.
    vi.setSystemTime(35_000);
    vi.advanceTimersByTime(1_000);
    expect(dibujar.mock.lastCall).toEqual([0]);
  });

  it.each([
    ["hidden", { oculta: true }],
    ["with reduced motion", { reducido: true }],
  ])("%s from the start it is drawn once, still, and nothing is scheduled", (_, como) => {
    vi.useFakeTimers({ now: 2_000 });
    const dibujar = vi.fn();
    animarCopos(dibujar, entorno(como).e);
    expect(dibujar.mock.calls).toEqual([[10]]);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10_000);
    expect(dibujar).toHaveBeenCalledTimes(1);
  });

  it("hidden → shown → reduced motion → motion back → scrolled away → back: it moves only when all allow it", () => {
    vi.useFakeTimers({ now: 0 });
    const dibujar = vi.fn();
    const v = entorno();
    const copos = animarCopos(dibujar, v.e);
    const tras = (ms: number) => {
      const antes = dibujar.mock.calls.length;
      vi.advanceTimersByTime(ms);
      return dibujar.mock.calls.slice(antes).map(([y]) => y);
    };

    v.ocultar(true);
    expect(vi.getTimerCount()).toBe(0);
    expect(tras(5_000)).toEqual([]);
    v.ocultar(false);
    // Shown again it draws where the snow is now, at once.
    expect(dibujar.mock.lastCall).toEqual([25]);
    expect(tras(2_000)).toEqual([30, 35]);

    v.reducir(true);
    expect(vi.getTimerCount()).toBe(0);
    expect(tras(3_000)).toEqual([]);
    v.reducir(false);
    expect(tras(1_000)).toEqual([55]);

    copos.enVista(false);
    expect(vi.getTimerCount()).toBe(0);
    expect(tras(4_000)).toEqual([]);
    // Shown while out of view changes nothing.
    v.ocultar(true);
    v.ocultar(false);
    expect(vi.getTimerCount()).toBe(0);
    copos.enVista(true);
    expect(vi.getTimerCount()).toBe(1);
    expect(dibujar.mock.lastCall).toEqual([75]);
    expect(tras(1_000)).toEqual([80]);
  });

  it("the same signal twice leaves a single timer: no doubled pace", () => {
    vi.useFakeTimers({ now: 0 });
    const dibujar = vi.fn();
    const v = entorno();
    const copos = animarCopos(dibujar, v.e);
    copos.enVista(true);
    v.ocultar(false);
    v.reducir(false);
    expect(vi.getTimerCount()).toBe(1);
    dibujar.mockClear();
    vi.advanceTimersByTime(3_000);
    expect(dibujar.mock.calls.map(([y]) => y)).toEqual([5, 10, 15]);
  });

  it("stopped, nothing is scheduled or drawn again, whatever the window does after", () => {
    vi.useFakeTimers({ now: 0 });
    const dibujar = vi.fn();
    const v = entorno();
    const copos = animarCopos(dibujar, v.e);
    copos.parar();
    expect(vi.getTimerCount()).toBe(0);
    dibujar.mockClear();
    v.ocultar(true);
    v.ocultar(false);
    v.reducir(false);
    copos.enVista(true);
    copos.redibujar();
    vi.advanceTimersByTime(5_000);
    expect(dibujar).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a new size is drawn at once where the snow is, even while it stands still", () => {
    vi.useFakeTimers({ now: 7_000 });
    const dibujar = vi.fn();
    const copos = animarCopos(dibujar, entorno({ reducido: true }).e);
    vi.setSystemTime(9_000);
    copos.redibujar();
    expect(dibujar.mock.calls).toEqual([[35], [45]]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
