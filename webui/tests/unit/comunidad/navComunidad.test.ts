import { beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/errorApi";
import { crearNavComunidad, insigniaForos, type NavComunidad } from "../../../src/comunidad/comun/navComunidad";
import { crearNavegacion, LUGAR_NOTICIAS, type Navegacion } from "../../../src/nucleo/navegacion";
import { clienteFalso } from "../../clienteFalso";

let nav: Navegacion;
let respuesta: () => unknown;
let cliente: ReturnType<typeof clienteFalso>;
let com: NavComunidad;
let avisos: number;
let nativa: boolean;
const aviso = {
  textos: () => ({ replyNoticeTitle: "Respuesta en el foro", replyText: "{de} respondió en «{titulo}»", view: "Ver" }),
  nativa: vi.fn(() => nativa),
  avisar: vi.fn(),
  sonar: vi.fn(),
};

beforeEach(() => {
  vi.clearAllMocks();
  nativa = false;
  localStorage.clear();
  nav = crearNavegacion();
  respuesta = () => ({ sinLeer: 0 });
  cliente = clienteFalso(() => respuesta());
  com = crearNavComunidad({ navegacion: nav, clienteApi: cliente.clienteApi, aviso });
  avisos = 0;
  com.subscribe(() => avisos++);
});

describe("the view state", () => {
  it("starts on the news with the forum list, no article and no unread replies", () => {
    expect(com.estado()).toEqual({ pestana: "noticias", lugar: { tipo: "lista" }, noticia: null, sinLeer: 0 });
  });

  it("is the same object until something it holds changes", () => {
    com.ir({ tipo: "hilo", id: "h1" });
    const antes = com.estado();
    // A new place with an equal forum place (a fresh object of the same JSON) and a profile over it.
    nav.abrirPerfil("u9");
    nav.ir({ ...nav.actual(), foro: { tipo: "hilo", id: "h1" } });
    expect(com.estado()).toBe(antes);
    com.ir({ tipo: "hilo", id: "h2" });
    expect(com.estado()).not.toBe(antes);
    expect(com.estado().lugar).toEqual({ tipo: "hilo", id: "h2" });
    const otro = com.estado();
    com.sumar();
    expect(com.estado()).not.toBe(otro);
    expect(com.estado().sinLeer).toBe(1);
  });

  it("a thread left for another section is there again when the section is entered from the sidebar", () => {
    com.abrirHilo("h3");
    nav.seccion("biblioteca");
    nav.seccion("comunidad");
    expect(nav.actual()).toMatchObject({ v: "comunidad", pestana: "foros", foro: { tipo: "hilo", id: "h3" } });
    expect(com.estado().lugar).toEqual({ tipo: "hilo", id: "h3" });
  });

  it("reads the remembered community place while another section is shown", () => {
    com.ir({ tipo: "foro", id: "f1" });
    nav.seccion("biblioteca");
    expect(com.estado()).toMatchObject({ pestana: "foros", lugar: { tipo: "foro", id: "f1" } });
  });
});

describe("moving", () => {
  it.each<[string, (c: NavComunidad) => void, object]>([
    ["setPestana", (c) => c.setPestana("amigos"), { pestana: "amigos", noticia: null, perfil: null }],
    ["abrirCapturas", (c) => c.abrirCapturas(), { pestana: "capturas" }],
    ["ir", (c) => c.ir({ tipo: "foro", id: "f" }), { pestana: "foros", foro: { tipo: "foro", id: "f" } }],
    ["abrirHilo", (c) => c.abrirHilo("h7"), { pestana: "foros", foro: { tipo: "hilo", id: "h7" } }],
    ["abrirNoticia", (c) => c.abrirNoticia("n3"), { pestana: "noticias", noticia: "n3" }],
    ["setNoticia with an id", (c) => c.setNoticia("n3"), { pestana: "noticias", noticia: "n3" }],
  ])("%s pushes the community place", (_caso, hacer, esperado) => {
    nav.reiniciar({ v: "biblioteca" });
    hacer(com);
    expect(nav.estado().lugares).toHaveLength(2);
    expect(nav.actual()).toMatchObject({ v: "comunidad", ...esperado });
  });

  it.each([[""], ["."], [".."], [null], [42], [undefined]])("a thread or article id %j goes nowhere", (id) => {
    nav.reiniciar({ v: "biblioteca" });
    com.abrirHilo(id);
    com.abrirNoticia(id);
    expect(nav.estado().lugares).toEqual([{ v: "biblioteca" }]);
  });

  it("a thread opened from the Library is left again with Back", () => {
    nav.reiniciar({ v: "biblioteca" });
    com.abrirHilo("a/../b?x#y");
    expect(nav.actual()).toMatchObject({ v: "comunidad", foro: { tipo: "hilo", id: "a/../b?x#y" } });
    nav.atras();
    expect(nav.actual()).toEqual({ v: "biblioteca" });
  });

  it("closing an article steps back to the page it was opened from", () => {
    nav.reiniciar(LUGAR_NOTICIAS);
    com.abrirNoticia("n1");
    com.setNoticia(null);
    expect(nav.estado().cursor).toBe(0);
    expect(nav.estado().lugares).toHaveLength(2);
    expect(com.estado().noticia).toBeNull();
  });

  it("closing an article reached from elsewhere pushes the front page", () => {
    nav.reiniciar({ v: "biblioteca" });
    com.abrirNoticia("n1");
    com.setNoticia(null);
    expect(nav.estado().lugares.map((l) => [l.v, l.noticia ?? null])).toEqual([
      ["biblioteca", null],
      ["comunidad", "n1"],
      ["comunidad", null],
    ]);
    expect(nav.estado().cursor).toBe(2);
  });
});

describe("the unread count", () => {
  it("takes the platform's number and tells the listeners once", async () => {
    respuesta = () => ({ sinLeer: 5 });
    await com.contar();
    expect(cliente.llamadas).toHaveBeenCalledWith("/notificaciones-foro", {});
    expect(com.estado().sinLeer).toBe(5);
    expect(avisos).toBe(1);
    await com.contar();
    expect(avisos).toBe(1);
  });

  it.each<[string, () => unknown]>([
    ["a failed request", () => Promise.reject(new ErrorApi(500, "caída"))],
    ["no number", () => ({ sinLeer: "3" })],
    ["a negative number", () => ({ sinLeer: -1 })],
    ["a fraction", () => ({ sinLeer: 1.5 })],
    ["no object", () => null],
  ])("%s keeps the count shown", async (_caso, fallo) => {
    com.sumar(4);
    respuesta = fallo;
    await com.contar();
    expect(com.estado().sinLeer).toBe(4);
  });

  it("adds replies as they arrive and clears to nothing", () => {
    com.sumar();
    com.sumar(2);
    expect(com.estado().sinLeer).toBe(3);
    com.limpiar();
    expect(com.estado().sinLeer).toBe(0);
    expect(avisos).toBe(3);
  });

  it("a count asked before a sign-out does not land after it", async () => {
    let soltar: (v: unknown) => void = () => {};
    respuesta = () => new Promise((r) => (soltar = r));
    const pedido = com.contar();
    com.limpiar();
    soltar({ sinLeer: 9 });
    await pedido;
    expect(com.estado().sinLeer).toBe(0);
  });

  it.each([
    ["in order", [0, 1], 1],
    ["the older last", [1, 0], 1],
  ])("two counts answered %s: the newer asked stays", async (_caso, orden, final) => {
    const soltar: ((v: unknown) => void)[] = [];
    respuesta = () => new Promise((r) => soltar.push(r));
    const pedidos = [com.contar(), com.contar()];
    const cuentas = [3, 0];
    for (const i of orden) soltar[i]({ sinLeer: cuentas[i] });
    await Promise.all(pedidos);
    expect(com.estado().sinLeer).toBe(cuentas[final]);
  });

  it("stops telling a listener once it unsubscribes from both sources", () => {
    let vistos = 0;
    const dejar = com.subscribe(() => vistos++);
    com.sumar();
    com.setPestana("jams");
    expect(vistos).toBe(2);
    dejar();
    com.sumar();
    com.setPestana("foros");
    expect(vistos).toBe(2);
  });
});

describe("real-time frames", () => {
  const marco = { tipo: "foro", hiloId: "h/9", de: "tomi", titulo: "Bug en el nivel 3" };

  it("each connection's first frame asks the count again", async () => {
    respuesta = () => ({ sinLeer: 7 });
    com.recibir({ tipo: "listo" });
    await vi.waitFor(() => expect(com.estado().sinLeer).toBe(7));
    expect(cliente.llamadas).toHaveBeenCalledTimes(1);
  });

  it("a reply while the window is hidden goes to the desktop with the thread as its action", () => {
    nativa = true;
    com.recibir(marco);
    expect(com.estado().sinLeer).toBe(1);
    expect(aviso.nativa).toHaveBeenCalledWith(
      "Respuesta en el foro",
      "tomi respondió en «Bug en el nivel 3»",
      "foro:h/9",
    );
    expect(aviso.avisar).not.toHaveBeenCalled();
    expect(aviso.sonar).toHaveBeenCalledTimes(1);
  });

  it("otherwise a toast whose action opens the thread", () => {
    nav.reiniciar({ v: "biblioteca" });
    com.recibir(marco);
    com.recibir(marco);
    expect(com.estado().sinLeer).toBe(2);
    expect(aviso.avisar).toHaveBeenCalledWith("tomi respondió en «Bug en el nivel 3»", "ok", {
      texto: "Ver",
      hacer: expect.any(Function),
    });
    const [, , accion] = aviso.avisar.mock.calls[0] as [string, string, { hacer(): void }];
    accion.hacer();
    expect(nav.actual()).toMatchObject({ v: "comunidad", pestana: "foros", foro: { tipo: "hilo", id: "h/9" } });
  });

  it.each([[{}], [{ hiloId: ".." }], [{ hiloId: 5 }]])(
    "a reply with no usable thread %j still counts, with no alert",
    (campos) => {
      com.recibir({ tipo: "foro", de: "tomi", titulo: "x", ...campos });
      expect(com.estado().sinLeer).toBe(1);
      expect(aviso.nativa).not.toHaveBeenCalled();
      expect(aviso.avisar).not.toHaveBeenCalled();
    },
  );

  it("other frames change nothing", () => {
    com.recibir({ tipo: "mensaje", hiloId: "h1" });
    expect(com.estado().sinLeer).toBe(0);
    expect(cliente.llamadas).not.toHaveBeenCalled();
  });
});

describe("the Forums tab's badge", () => {
  it.each([
    [0, ""],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [150, "99+"],
  ])("%i unread → %j", (n, texto) => {
    expect(insigniaForos(n)).toBe(texto);
  });
});
