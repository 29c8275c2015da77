// Calls in the real launcher: the shell's rule on what our page may use (the microphone in the main window,
// nothing else), two launchers calling each other over the local platform, and one of them on a private sound
// server. The engine's fake devices are used without its fake prompt, so each request goes through the shell's
// answer.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { esperar, iniciar, pulsar, sel } from "./lib/app.mjs";
import { DISPOSITIVOS_FALSOS, amigos, entrarTodos, llamarYAtender } from "./lib/llamadas.mjs";
import { iniciarSonido } from "./lib/sonido.mjs";

const pedir = (pagina, pedido) =>
  pagina.evaluate(
    (p) =>
      navigator.mediaDevices.getUserMedia(p).then(
        (s) => {
          const tipos = s.getTracks().map((t) => t.kind);
          s.getTracks().forEach((t) => t.stop());
          return tipos.join(",");
        },
        (e) => e.name,
      ),
    pedido,
  );

test("the main window's page gets the microphone only", async () => {
  const app = await iniciar({ entorno: DISPOSITIVOS_FALSOS });
  try {
    const casos = [
      [{ audio: true }, "audio"],
      [
        {
          audio: {
            echoCancellation: true,
            noiseSuppression: true,
            autoGainControl: true,
          },
        },
        "audio",
      ],
      [{ video: true }, "NotAllowedError"],
      [{ audio: true, video: true }, "NotAllowedError"],
      // Asked again after a refusal: still answered by the rule.
      [{ audio: true }, "audio"],
    ];
    for (const [pedido, esperado] of casos)
      assert.equal(await pedir(app.pagina, pedido), esperado, JSON.stringify(pedido));
    // A request that is not answered would never settle; a refused one fails as refused.
    const posicion = await app.pagina.evaluate(
      () =>
        new Promise((ok) =>
          navigator.geolocation.getCurrentPosition(
            () => ok("concedida"),
            (e) => ok(e.code),
            { timeout: 5000 },
          ),
        ),
    );
    assert.equal(posicion, 1, "PERMISSION_DENIED");
  } finally {
    await app.cerrar();
  }
});

test("two launchers call each other: both are granted the microphone and the call connects", async () => {
  const plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
  const cuentas = [
    { username: "ana", email: "ana@velquora.test", password: "clave-segura-1" },
    { username: "beto", email: "beto@velquora.test", password: "clave-segura-2" },
  ];
  const [ana, beto] = amigos(plataforma, cuentas);
  plataforma.control.configurarLlamadas({
    iceServers: [{ urls: "turn:127.0.0.1:9", username: "u", credential: "credencial-turn-secreta" }],
  });
  const apps = [];
  try {
    await entrarTodos(plataforma, cuentas, [DISPOSITIVOS_FALSOS, DISPOSITIVOS_FALSOS], apps);
    const [pa, pb] = apps.map((a) => a.pagina);
    await llamarYAtender(plataforma, [pa, ana], [pb, beto]);
    const tipos = plataforma.control.senales().map((s) => `${s.de === ana.id ? "a" : "b"}:${s.tipo}`);
    assert.ok(tipos.includes("a:oferta") !== tipos.includes("b:oferta"), tipos.join());
    await pulsar(pa, "llamada-colgar");
    await esperar(async () => (await pb.$(sel("barra-llamada"))) === null);
    for (const a of apps) {
      assert.doesNotMatch(a.salida(), /a=ice-pwd|credencial-turn-secreta/);
    }
  } finally {
    for (const a of apps) await a.cerrar();
    await plataforma.detener();
  }
});

/** The process and its descendants. */
function arbol(pid) {
  const hijos = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      hijos.set(ppid, [...(hijos.get(ppid) ?? []), Number(d)]);
    } catch {
      // gone meanwhile
    }
  }
  const todos = [pid];
  for (let i = 0; i < todos.length; i++) todos.push(...(hijos.get(todos[i]) ?? []));
  return todos;
}

test("a launcher on a real sound server: the server's microphone is heard on the other side, and the chosen output takes the other side's voice", async () => {
  const sonido = await iniciarSonido();
  const plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
  const cuentas = [
    { username: "caro", email: "caro@velquora.test", password: "clave-segura-3" },
    { username: "dani", email: "dani@velquora.test", password: "clave-segura-4" },
  ];
  const [caro, dani] = amigos(plataforma, cuentas);
  const apps = [];
  try {
    await entrarTodos(plataforma, cuentas, [{ PULSE_SERVER: sonido.PULSE_SERVER }, DISPOSITIVOS_FALSOS], apps);
    const [pa, pb] = apps.map((a) => a.pagina);
    const propios = (que) =>
      sonido
        .lista(que)
        .filter((e) => arbol(apps[0].proceso.pid).includes(Number(e.properties["application.process.id"])));
    const nombreSumidero = (indice) => sonido.lista("sinks").find((s) => s.index === indice)?.name;
    const sumideros = () => propios("sink-inputs").map((e) => nombreSumidero(e.sink));

    await llamarYAtender(plataforma, [pa, caro], [pb, dani]);
    const grabando = await esperar(() => propios("source-outputs").length > 0 && propios("source-outputs"));
    assert.equal(sonido.lista("sources").find((s) => s.index === grabando[0].source)?.name, "microfono");

    // What the server's microphone hears reaches the other side, whose meter shows caro speaking.
    const habla = `${sel(`persona-${caro.id}`)}.habla`;
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await pb.$(habla), null, "silence first");
    const tono = sonido.tono();
    try {
      await pb.waitForSelector(habla, { timeout: 15000 });
    } finally {
      tono.parar();
    }
    await pb.waitForSelector(habla, { hidden: true, timeout: 15000 });

    // The other side's voice plays on the default output until another is chosen; the ringtones' and the
    // meters' shared audio stays there.
    await esperar(() => sumideros().includes("altavoz1"));
    assert.ok(!sumideros().includes("altavoz2"), JSON.stringify(sumideros()));
    await pulsar(pa, "llamada-ajustes");
    const opciones = await pa.$$eval(`${sel("elegir-salida")} option`, (os) =>
      os.map((o) => ({ id: o.value, nombre: o.textContent.trim() })),
    );
    const altavoz2 = opciones.find((o) => o.nombre === "altavoz2");
    assert.ok(altavoz2, JSON.stringify(opciones));
    await pa.select(sel("elegir-salida"), altavoz2.id);
    await esperar(() => sumideros().includes("altavoz2"));

    await pulsar(pa, "llamada-colgar");
    await esperar(async () => (await pb.$(sel("barra-llamada"))) === null);
    await esperar(() => !sumideros().includes("altavoz2"));
  } finally {
    for (const a of apps) await a.cerrar();
    await plataforma.detener();
    sonido.cerrar();
  }
});
