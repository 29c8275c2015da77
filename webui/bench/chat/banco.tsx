// The chat window alone over stores holding `?n=` messages, reached as a reader does: the newest page first,
// then older pages by scrolling to the top until the history ends, then back down to the newest. For the chat
// benchmark: how long a newly arrived message and a keystroke in the composer take to reach the screen.
import { AMIGO, montarChat } from "../../tests/navegador/arnes/montajeChat";

const n = Number(new URLSearchParams(location.search).get("n") ?? 50);
const montaje = montarChat({ total: n, pagina: 50, paso: 47_000 });

/** After React's commit, the next frame painted. */
const pintado = () => new Promise<void>((listo) => requestAnimationFrame(() => setTimeout(listo, 0)));
const caja = () => document.querySelector<HTMLElement>("[data-prueba='chat-mensajes']");
const conversacion = () => montaje.chat.estado().chats[AMIGO];

async function leerHaciaAtras() {
  for (;;) {
    const c = conversacion();
    const el = caja();
    if (!c || c.cargando || !el || c.mensajes.length === 0) {
      await pintado();
      continue;
    }
    if (!c.hayMas) break;
    el.scrollTop = 0;
    el.dispatchEvent(new Event("scroll"));
    await pintado();
  }
  const el = caja()!;
  el.scrollTop = el.scrollHeight;
  await pintado();
  await pintado();
}
let leido = false;
void leerHaciaAtras().then(() => (leido = true));

const banco = {
  listo: () => leido && conversacion()?.mensajes.length === n,
  async mensaje(): Promise<number> {
    const t0 = performance.now();
    montaje.llegar();
    await pintado();
    return performance.now() - t0;
  },
  async tecla(): Promise<number> {
    const area = document.querySelector<HTMLTextAreaElement>("[data-prueba='compositor-texto']")!;
    const poner = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    const t0 = performance.now();
    poner.call(area, `${area.value}a`.slice(-200));
    area.dispatchEvent(new Event("input", { bubbles: true }));
    await pintado();
    return performance.now() - t0;
  },
};
(window as unknown as { __banco: typeof banco }).__banco = banco;
