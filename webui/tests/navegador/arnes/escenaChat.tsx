// A friend's conversation on its own, its pages and picture addresses held back until a test lets them go
// (pictures are held from the start).
import { AMIGO, montarChat } from "./montajeChat";

const { chat: op = { total: 200, pagina: 50, paso: 3_000_000 } } = window.__PRUEBA__ ?? {};
const retenidas = { paginas: false, imagenes: window.__PRUEBA__?.chat?.imagenCada !== undefined };
const montaje = montarChat({
  ...op,
  retenerPaginas: () => retenidas.paginas,
  retenerImagenes: () => retenidas.imagenes,
});

const control = {
  retener(que: keyof typeof retenidas, si: boolean) {
    retenidas[que] = si;
  },
  soltar: () => montaje.soltar(),
  llegar: () => montaje.llegar(),
  cargados: () => montaje.chat.estado().chats[AMIGO]?.mensajes.length ?? 0,
  cargando: () => montaje.chat.estado().chats[AMIGO]?.cargando ?? true,
  /** Whether each loaded message starts another calendar day where the page runs, by id. */
  diasNuevos(): Record<string, boolean> {
    const ms = montaje.chat.estado().chats[AMIGO]?.mensajes ?? [];
    const dia = (iso: string) => new Date(iso).toDateString();
    return Object.fromEntries(ms.map((m, i) => [m.id, i === 0 || dia(ms[i - 1].enviado) !== dia(m.enviado)]));
  },
};
declare global {
  interface Window {
    __chat: typeof control;
  }
}
window.__chat = control;
