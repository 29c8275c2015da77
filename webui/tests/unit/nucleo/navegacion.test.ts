import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  crearNavegacion,
  instalarTeclasNavegacion,
  LUGAR_NOTICIAS,
  type Lugar,
  type Navegacion,
} from "../../../src/nucleo/navegacion";

let nav: Navegacion;
let avisos: number;

beforeEach(() => {
  localStorage.clear();
  nav = crearNavegacion();
  avisos = 0;
  nav.subscribe(() => avisos++);
});

const lugares = () => nav.estado().lugares.map((l) => l.v + (l.ficha ? `:${l.ficha}` : ""));

describe("push", () => {
  it.each<[string, Lugar]>([
    ["keys in another order", { ficha: null, v: "biblioteca" } as Lugar],
    ["extra null keys", { v: "biblioteca", perfil: null, noticia: null }],
  ])("the current place again (%s) changes nothing", (_caso, lugar) => {
    const antes = nav.estado();
    nav.ir(lugar);
    expect(nav.estado()).toBe(antes);
    expect(avisos).toBe(0);
  });

  it("after Back, a new place drops what Forward would have reached", () => {
    nav.ir({ v: "ajustes" });
    nav.ir({ v: "tienda", tipo: "juego", ficha: null });
    nav.atras();
    nav.ir({ v: "revision" });
    expect(lugares()).toEqual(["biblioteca", "ajustes", "revision"]);
    expect(nav.puedeAdelante()).toBe(false);
  });

  it("keeps the last 100 entries with the cursor on the newest", () => {
    for (let i = 1; i <= 101; i++) nav.ir({ v: "tienda", tipo: "juego", ficha: `j${i}` });
    const { lugares: lista, cursor } = nav.estado();
    expect(lista).toHaveLength(100);
    expect(cursor).toBe(99);
    expect(lista[0].ficha).toBe("j2");
    expect(lista[99].ficha).toBe("j101");
  });
});

describe("moves", () => {
  it("clamp at both ends without notifying", () => {
    nav.atras();
    expect(avisos).toBe(0);
    nav.ir({ v: "ajustes" });
    nav.adelante();
    expect(avisos).toBe(1);
    nav.atras();
    expect(nav.actual().v).toBe("biblioteca");
    expect([nav.puedeAtras(), nav.puedeAdelante()]).toEqual([false, true]);
  });
});

describe("store entries", () => {
  it("closing an entry opened from the list steps back and keeps Forward", () => {
    nav.seccion("tienda");
    nav.tienda("juego", "aventura");
    nav.cerrarFicha();
    expect(nav.actual()).toEqual({ v: "tienda", tipo: "juego", ficha: null });
    expect(lugares()).toEqual(["biblioteca", "tienda", "tienda:aventura"]);
    expect(nav.puedeAdelante()).toBe(true);
  });

  it("closing an entry opened from elsewhere pushes the list", () => {
    nav.tienda("software", "editor");
    nav.cerrarFicha();
    expect(lugares()).toEqual(["biblioteca", "tienda:editor", "tienda"]);
    expect(nav.actual().tipo).toBe("software");
  });

  it("remembers the last kind in local storage", () => {
    nav.seccion("tienda");
    expect(nav.actual().tipo).toBe("juego");
    nav.tienda("software");
    expect(localStorage.getItem("velquora.tienda.tipo")).toBe('"software"');
    nav.ir({ v: "biblioteca" });
    nav.seccion("tienda");
    expect(nav.actual()).toEqual({ v: "tienda", tipo: "software", ficha: null });
  });
});

describe("community", () => {
  it("the memory follows community places without the profile", () => {
    nav.foro({ tipo: "foro", id: "f1" });
    nav.abrirPerfil("u9");
    expect(nav.actual().perfil).toBe("u9");
    expect(nav.memoriaComunidad()).toMatchObject({ pestana: "foros", foro: { tipo: "foro", id: "f1" }, perfil: null });
    nav.seccion("ajustes");
    nav.seccion("comunidad");
    expect(nav.actual()).toMatchObject({ v: "comunidad", pestana: "foros", noticia: null, perfil: null });
  });

  it("an article opened from the news list closes back to it", () => {
    nav.reiniciar(LUGAR_NOTICIAS);
    nav.abrirNoticia("n1");
    nav.cerrarNoticia();
    expect(nav.estado().cursor).toBe(0);
    expect(nav.puedeAdelante()).toBe(true);
  });

  it("reiniciar forgets the history and the community memory", () => {
    nav.pestana("jams");
    nav.reiniciar({ v: "biblioteca" });
    expect(nav.estado()).toEqual({ lugares: [{ v: "biblioteca" }], cursor: 0 });
    expect(nav.memoriaComunidad()).toEqual(LUGAR_NOTICIAS);
  });

  it("a profile closes back to the page under it", () => {
    nav.seccion("ajustes");
    nav.abrirPerfil("u1");
    nav.cerrarPerfil();
    expect(nav.actual()).toEqual({ v: "ajustes" });
    expect(nav.puedeAdelante()).toBe(true);
  });
});

describe("keys and mouse buttons", () => {
  let quitar: () => void;
  beforeEach(() => {
    nav.ir({ v: "ajustes" });
    nav.atras();
    quitar = instalarTeclasNavegacion(window, nav);
  });
  afterEach(() => quitar());

  it.each([
    [{ altKey: true, key: "ArrowRight" }, "ajustes", true],
    [{ altKey: true, shiftKey: true, key: "ArrowRight" }, "biblioteca", false],
    [{ altKey: true, ctrlKey: true, key: "ArrowRight" }, "biblioteca", false],
    [{ key: "ArrowRight" }, "biblioteca", false],
  ])("%o", (tecla, esperado, suprimida) => {
    const e = new KeyboardEvent("keydown", { ...tecla, cancelable: true });
    window.dispatchEvent(e);
    expect(nav.actual().v).toBe(esperado);
    expect(e.defaultPrevented).toBe(suprimida);
  });

  it("the forward button acts on release; the engine's own step is suppressed", () => {
    const presion = new MouseEvent("mousedown", { button: 4, cancelable: true });
    window.dispatchEvent(presion);
    expect(presion.defaultPrevented).toBe(true);
    expect(nav.actual().v).toBe("biblioteca");
    const suelta = new MouseEvent("mouseup", { button: 4, cancelable: true });
    window.dispatchEvent(suelta);
    expect(nav.actual().v).toBe("ajustes");
    expect(suelta.defaultPrevented).toBe(true);
    window.dispatchEvent(new MouseEvent("mouseup", { button: 3 }));
    expect(nav.actual().v).toBe("biblioteca");
  });

  it("stops listening when removed", () => {
    quitar();
    window.dispatchEvent(new KeyboardEvent("keydown", { altKey: true, key: "ArrowRight" }));
    expect(nav.actual().v).toBe("biblioteca");
  });
});
