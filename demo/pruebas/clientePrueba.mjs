// What the community's stand-in tests share: requests as a signed-in user, live connections, and waiting
// for a condition (long enough for a loaded machine; it returns as soon as the condition holds).
import WebSocket from "ws";

export function clientePrueba(plataforma, sesiones) {
  async function pedir(ruta, { metodo = "GET", cuerpo, quien } = {}) {
    const r = await fetch(plataforma().direcciones.api + ruta, {
      method: metodo,
      headers: {
        ...(cuerpo ? { "Content-Type": "application/json" } : {}),
        ...(quien ? { Authorization: `Bearer ${sesiones[quien].token}` } : {}),
      },
      body: cuerpo ? JSON.stringify(cuerpo) : undefined,
    });
    const texto = await r.text();
    return { status: r.status, datos: texto ? JSON.parse(texto) : null };
  }

  /** A live connection that keeps every frame it receives. */
  async function conectar(quien, estado = "conectado") {
    const ws = new WebSocket(plataforma().direcciones.tiempoReal);
    const marcos = [];
    ws.on("message", (d) => marcos.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.once("open", r));
    ws.send(JSON.stringify({ tipo: "auth", token: sesiones[quien].token, estado }));
    await esperar(() => marcos.some((m) => m.tipo === "listo"));
    return { ws, marcos };
  }

  return { pedir, conectar, esperar };
}

export async function esperar(condicion, plazoMs = 10_000) {
  const fin = Date.now() + plazoMs;
  while (!condicion()) {
    if (Date.now() > fin) throw new Error("no llegó");
    await new Promise((r) => setTimeout(r, 20));
  }
}
