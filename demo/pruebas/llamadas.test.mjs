// The calls side of the stand-in speaks the platform's paths, bodies and frames, and relays signals between
// the participants of a call only.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const ids = {};
const abiertas = [];

const { pedir, conectar: conectarCliente, esperar } = clientePrueba(() => plataforma, sesiones);
const conectar = async (quien) => {
  const c = await conectarCliente(quien);
  abiertas.push(c.ws);
  return c;
};
const nombreDe = (id) => Object.keys(ids).find((n) => ids[n] === id);
const marcosDe = (c, tipo) => c.marcos.filter((m) => m.tipo === tipo);
const llamar = (quien, destino) => pedir("/comunidad/llamadas", { metodo: "POST", cuerpo: destino, quien });
const en = (quien, id, accion) => pedir(`/comunidad/llamadas/${id}/${accion}`, { metodo: "POST", quien });
const mandar = (c, marco) => c.ws.send(JSON.stringify(marco));

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "beto", "caro", "dani"]) {
    const { usuario } = plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1` });
    ids[n] = usuario.id;
    sesiones[n] = (
      await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })
    ).datos;
  }
  for (const [a, b] of [
    ["ana", "beto"],
    ["ana", "caro"],
    ["ana", "dani"],
  ]) {
    plataforma.control.hacerAmigos(`${a}@x.test`, `${b}@x.test`);
  }
  await pedir("/comunidad/grupos", {
    metodo: "POST",
    cuerpo: { nombre: "Banda", miembros: [ids.beto, ids.caro, ids.dani] },
    quien: "ana",
  });
});

afterEach(async () => {
  for (const ws of abiertas.splice(0)) ws.close();
  for (const l of plataforma.control.llamadas()) {
    for (const id of l.participantes) await en(nombreDe(id), l.id, "salir");
  }
  plataforma.control.configurarLlamadas({ esperaTimbreMs: 60_000, graciaMs: 60_000, maximo: 8 });
  for (const n of Object.keys(ids)) plataforma.control.perderSenales(`${n}@x.test`, false);
});
after(() => plataforma.detener());

const grupo = () => plataforma.control.gruposDe("ana@x.test")[0];

test("a direct call: record, ringing the online callee, joining, the active call of each side, leaving ends it", async () => {
  const beto = await conectar("beto");
  const beto2 = await conectar("beto");
  const ana = await conectar("ana");
  const antes = Date.now();
  const r = await llamar("ana", { para: ids.beto });
  assert.equal(r.status, 200);
  const llamada = r.datos.llamada;
  assert.deepEqual(Object.keys(r.datos), ["llamada"]);
  assert.equal(llamada.tipo, "directa");
  assert.deepEqual(llamada.participantes, [ids.ana]);
  assert.equal(llamada.de, ids.ana);
  assert.equal(llamada.deUsuario, "ana");
  assert.ok(llamada.empezo >= antes && llamada.empezo <= Date.now());
  for (const c of [beto, beto2]) {
    await esperar(() => marcosDe(c, "llamada_entrante").length === 1);
    assert.deepEqual(marcosDe(c, "llamada_entrante")[0].llamada, llamada);
  }
  assert.equal(marcosDe(ana, "llamada_entrante").length, 0);

  assert.deepEqual((await pedir("/comunidad/llamadas/activa", { quien: "ana" })).datos, { llamada });
  assert.deepEqual((await pedir("/comunidad/llamadas/activa", { quien: "beto" })).datos, {});

  const unido = await en("beto", llamada.id, "unirse");
  assert.deepEqual(unido.datos.llamada.participantes, [ids.ana, ids.beto]);
  for (const c of [ana, beto]) {
    await esperar(() => marcosDe(c, "llamada_participantes").length === 1);
    assert.deepEqual(marcosDe(c, "llamada_participantes")[0].llamada.participantes, [ids.ana, ids.beto]);
  }
  assert.equal((await pedir("/comunidad/llamadas/activa", { quien: "beto" })).datos.llamada.id, llamada.id);
  // Joining twice changes nothing.
  assert.deepEqual((await en("beto", llamada.id, "unirse")).datos.llamada.participantes, [ids.ana, ids.beto]);

  assert.equal((await en("beto", llamada.id, "salir")).status, 204);
  await esperar(() => marcosDe(ana, "llamada_terminada").length === 1);
  assert.equal(marcosDe(ana, "llamada_terminada")[0].llamada, llamada.id);
  assert.deepEqual((await pedir("/comunidad/llamadas/activa", { quien: "ana" })).datos, {});
  assert.equal((await en("ana", llamada.id, "salir")).status, 404);
});

test("starting a call is refused with the platform's codes", async () => {
  const ringing = (await llamar("ana", { para: ids.beto })).datos.llamada;
  const casos = [
    ["the same pair from the other side", "beto", { para: ids.ana }, 409, "ya_hay_llamada", ringing.id],
    ["already in a call", "ana", { para: ids.caro }, 409, "ya_en_llamada"],
    ["not a friend", "beto", { para: ids.caro }, 403, "no_amigos"],
    ["oneself", "caro", { para: ids.caro }, 403, "no_amigos"],
    ["no destination", "caro", {}, 400, "destino_invalido"],
    ["a group one is not in", "beto", { grupo: "no-existe" }, 404, "sin_grupo"],
  ];
  for (const [caso, quien, destino, status, codigo, llamadaId] of casos) {
    const r = await llamar(quien, destino);
    assert.equal(r.status, status, caso);
    assert.equal(r.datos.error, codigo, caso);
    if (llamadaId) assert.deepEqual(r.datos.llamada, { id: llamadaId }, caso);
  }
  const g = (await llamar("ana", { grupo: grupo().id })).status;
  assert.equal(g, 409, "a group call while in a direct one");
  const enGrupo = (await llamar("beto", { grupo: grupo().id })).datos.llamada;
  const r = await llamar("caro", { grupo: grupo().id });
  assert.deepEqual([r.status, r.datos.error, r.datos.llamada], [409, "ya_hay_llamada", { id: enGrupo.id }]);
  assert.equal(plataforma.control.llamadas().length, 2);
});

test("the ICE list is answered as configured, to a body that is the text {}", async () => {
  const lista = [{ urls: ["turn:turn.x.test:3478"], username: "u", credential: "secreto" }, { urls: "stun:s.x.test" }];
  for (const [configurada, esperada] of [
    [undefined, []],
    [lista, lista],
  ]) {
    if (configurada) plataforma.control.configurarLlamadas({ iceServers: configurada });
    const r = await fetch(`${plataforma.direcciones.api}/comunidad/llamadas/ice`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${sesiones.ana.token}` },
      body: "{}",
    });
    assert.equal(r.status, 200);
    assert.deepEqual(await r.json(), { iceServers: esperada });
  }
  plataforma.control.configurarLlamadas({ iceServers: [] });
});

test("signals go only between participants of that call, with the sender added; mute is told to the others", async () => {
  const [ana, beto, caro, dani] = await Promise.all(["ana", "beto", "caro", "dani"].map(conectar));
  const llamada = (await llamar("ana", { grupo: grupo().id })).datos.llamada;
  await en("beto", llamada.id, "unirse");
  await en("caro", llamada.id, "unirse");
  const oferta = { tipo: "oferta", sdp: "v=0\r\na=ice-pwd:xyz\r\n" };
  const casos = [
    // [caso, from, to, call id, delivered]
    ["participant to participant", ana, ids.beto, llamada.id, true],
    ["participant to a member not in the call", ana, ids.dani, llamada.id, false],
    ["a member not in the call to a participant", dani, ids.ana, llamada.id, false],
    ["to oneself", beto, ids.beto, llamada.id, false],
    ["another call's id", caro, ids.ana, "otra", false],
    ["no receiver", caro, undefined, llamada.id, false],
  ];
  for (const [caso, de, para, id, entregada] of casos) {
    mandar(de, { tipo: "llamada_senal", llamada: id, para, datos: { ...oferta, caso } });
  }
  // The last one is delivered after the others were handled: the socket keeps the order.
  mandar(caro, { tipo: "llamada_senal", llamada: llamada.id, para: ids.beto, datos: { tipo: "ice", c: { candidate: "x" } } });
  await esperar(() => marcosDe(beto, "llamada_senal").some((m) => m.datos.tipo === "ice"));
  const recibidas = [ana, beto, caro, dani].flatMap((c) => marcosDe(c, "llamada_senal"));
  for (const [caso, , , , entregada] of casos) {
    assert.equal(recibidas.filter((m) => m.datos.caso === caso).length, entregada ? 1 : 0, caso);
  }
  assert.deepEqual(marcosDe(beto, "llamada_senal")[0], {
    tipo: "llamada_senal",
    llamada: llamada.id,
    de: ids.ana,
    datos: { ...oferta, caso: "participant to participant" },
  });
  assert.deepEqual(plataforma.control.senales(), [
    { llamada: llamada.id, de: ids.ana, para: ids.beto, tipo: "oferta" },
    { llamada: llamada.id, de: ids.caro, para: ids.beto, tipo: "ice" },
  ]);
  assert.ok(!JSON.stringify(plataforma.control.senales()).includes("ice-pwd"));

  mandar(beto, { tipo: "llamada_estado", llamada: llamada.id, silenciado: true });
  mandar(dani, { tipo: "llamada_estado", llamada: llamada.id, silenciado: true });
  for (const c of [ana, caro]) {
    await esperar(() => marcosDe(c, "llamada_estado").length === 1);
    assert.deepEqual(marcosDe(c, "llamada_estado")[0], {
      tipo: "llamada_estado",
      llamada: llamada.id,
      usuarioId: ids.beto,
      silenciado: true,
    });
  }
  mandar(ana, { tipo: "llamada_estado", llamada: llamada.id, silenciado: "true" });
  await esperar(() => marcosDe(beto, "llamada_estado").length === 1);
  assert.equal(marcosDe(beto, "llamada_estado")[0].silenciado, false);
  assert.equal(marcosDe(dani, "llamada_estado").length, 0);
  assert.equal(marcosDe(beto, "llamada_estado").length, 1, "not to the sender");

  plataforma.control.perderSenales("beto@x.test", true);
  mandar(ana, { tipo: "llamada_senal", llamada: llamada.id, para: ids.beto, datos: { tipo: "perdida" } });
  mandar(ana, { tipo: "llamada_senal", llamada: llamada.id, para: ids.caro, datos: { tipo: "llega" } });
  await esperar(() => marcosDe(caro, "llamada_senal").some((m) => m.datos.tipo === "llega"));
  await en("dani", llamada.id, "unirse");
  mandar(beto, { tipo: "llamada_senal", llamada: llamada.id, para: ids.dani, datos: { tipo: "perdida" } });
  mandar(ana, { tipo: "llamada_senal", llamada: llamada.id, para: ids.dani, datos: { tipo: "llega" } });
  await esperar(() => marcosDe(dani, "llamada_senal").some((m) => m.datos.tipo === "llega"));
  assert.ok(![beto, dani].some((c) => marcosDe(c, "llamada_senal").some((m) => m.datos.tipo === "perdida")));
});

test("ringing ends by itself: a direct call with no answer is over, a group call stops ringing and goes on", async () => {
  plataforma.control.configurarLlamadas({ esperaTimbreMs: 150 });
  const [ana, beto, caro, dani] = await Promise.all(["ana", "beto", "caro", "dani"].map(conectar));
  const directa = (await llamar("ana", { para: ids.beto })).datos.llamada;
  for (const c of [ana, beto]) {
    await esperar(() => marcosDe(c, "llamada_terminada").length === 1);
    assert.deepEqual(marcosDe(c, "llamada_terminada")[0], {
      tipo: "llamada_terminada",
      llamada: directa.id,
      motivo: "sin_respuesta",
    });
  }
  assert.equal(plataforma.control.llamadas().length, 0);

  const enGrupo = (await llamar("ana", { grupo: grupo().id })).datos.llamada;
  assert.equal(enGrupo.grupoNombre, "Banda");
  assert.equal(enGrupo.maximo, 8);
  await en("caro", enGrupo.id, "unirse");
  for (const c of [beto, dani]) {
    await esperar(() => marcosDe(c, "llamada_deja_de_sonar").length === 1);
    assert.deepEqual(marcosDe(c, "llamada_deja_de_sonar")[0], { tipo: "llamada_deja_de_sonar", llamada: enGrupo.id });
  }
  assert.equal(marcosDe(caro, "llamada_deja_de_sonar").length, 0);
  assert.equal(marcosDe(ana, "llamada_terminada").length, 1, "only the direct call's");
  assert.deepEqual(plataforma.control.llamadas()[0].participantes, [ids.ana, ids.caro]);
  // A late joiner still may come in after the ringing stopped.
  assert.equal((await en("dani", enGrupo.id, "unirse")).status, 200);
});

test("an answered direct call outlives the ringing time", async () => {
  plataforma.control.configurarLlamadas({ esperaTimbreMs: 100 });
  const ana = await conectar("ana");
  const llamada = (await llamar("ana", { para: ids.beto })).datos.llamada;
  await en("beto", llamada.id, "unirse");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(marcosDe(ana, "llamada_terminada").length, 0);
  assert.equal(plataforma.control.llamadas()[0].participantes.length, 2);
});

test("declining: a direct call is refused and over, a group member only stops ringing", async () => {
  const [ana, beto, caro] = await Promise.all(["ana", "beto", "caro"].map(conectar));
  const directa = (await llamar("ana", { para: ids.beto })).datos.llamada;
  assert.equal((await en("caro", directa.id, "rechazar")).status, 204, "not rung: nothing happens");
  assert.equal(plataforma.control.llamadas().length, 1);
  assert.equal((await en("beto", directa.id, "rechazar")).status, 204);
  await esperar(() => marcosDe(ana, "llamada_terminada").length === 1 && marcosDe(beto, "llamada_terminada").length === 1);
  const deAna = ana.marcos.filter((m) => m.tipo.startsWith("llamada_")).map((m) => m.tipo);
  assert.deepEqual(deAna, ["llamada_rechazada", "llamada_terminada"]);
  assert.equal(marcosDe(ana, "llamada_rechazada")[0].llamada, directa.id);
  assert.equal(marcosDe(beto, "llamada_rechazada").length, 0);

  const enGrupo = (await llamar("ana", { grupo: grupo().id })).datos.llamada;
  await en("beto", enGrupo.id, "unirse");
  await en("caro", enGrupo.id, "rechazar");
  await esperar(() => marcosDe(caro, "llamada_deja_de_sonar").length === 1);
  assert.equal(marcosDe(ana, "llamada_rechazada").length, 1, "no new refusal for a group");
  const l = plataforma.control.llamadas()[0];
  assert.deepEqual(l.participantes, [ids.ana, ids.beto]);
  assert.deepEqual(l.sonando, [ids.dani]);
});

test("leaving a group call: the others are told, the last one out ends it", async () => {
  const [ana, beto, dani] = await Promise.all(["ana", "beto", "dani"].map(conectar));
  const llamada = (await llamar("ana", { grupo: grupo().id })).datos.llamada;
  await en("beto", llamada.id, "unirse");
  await en("ana", llamada.id, "salir");
  await esperar(() => marcosDe(beto, "llamada_participantes").length === 2);
  assert.deepEqual(marcosDe(beto, "llamada_participantes")[1].llamada.participantes, [ids.beto]);
  // Still ringing members see the change too (their card follows the call).
  await esperar(() => marcosDe(dani, "llamada_participantes").length === 2);
  await en("beto", llamada.id, "salir");
  await esperar(() => marcosDe(dani, "llamada_terminada").length === 1);
  assert.deepEqual([ana, beto].map((c) => marcosDe(c, "llamada_terminada").length), [0, 0], "gone already");
  assert.equal(plataforma.control.llamadas().length, 0);
});

test("a full group call refuses one more", async () => {
  plataforma.control.configurarLlamadas({ maximo: 2 });
  const llamada = (await llamar("ana", { grupo: grupo().id })).datos.llamada;
  assert.equal(llamada.maximo, 2);
  assert.equal((await en("beto", llamada.id, "unirse")).status, 200);
  const r = await en("caro", llamada.id, "unirse");
  assert.deepEqual([r.status, r.datos.error], [409, "llamada_llena"]);
  const ajena = await llamar("beto", { para: ids.ana });
  assert.equal(ajena.status, 409);
});

test("a user whose last session closes is given up after the grace, unless a session comes back", async () => {
  plataforma.control.configurarLlamadas({ graciaMs: 200 });
  const casos = [
    // [caso, sessions beto closes, reconnects before the grace ends, call goes on]
    ["the only session closes", 1, false, false],
    ["one of two sessions closes", 2, false, true],
    ["it comes back in time", 1, true, true],
  ];
  for (const [caso, sesionesBeto, vuelve, sigue] of casos) {
    const ana = await conectar("ana");
    const betos = [];
    for (let i = 0; i < sesionesBeto; i++) betos.push(await conectar("beto"));
    const llamada = (await llamar("ana", { para: ids.beto })).datos.llamada;
    await en("beto", llamada.id, "unirse");
    betos[0].ws.close();
    if (vuelve) {
      await new Promise((r) => setTimeout(r, 50));
      await conectar("beto");
    }
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(plataforma.control.llamadas().length, sigue ? 1 : 0, caso);
    assert.equal(marcosDe(ana, "llamada_terminada").length, sigue ? 0 : 1, caso);
    for (const ws of abiertas.splice(0)) ws.close();
    for (const l of plataforma.control.llamadas()) for (const id of l.participantes) await en(nombreDe(id), l.id, "salir");
  }
});

test("late and crossed steps on a direct call", async () => {
  const casos = [
    // [caso, steps after ana calls beto, frames beto's socket gets, calls left]
    ["the caller gives up while it rings", [["ana", "salir", 204]], ["llamada_entrante", "llamada_terminada"], 0],
    [
      "an answer after the caller gave up",
      [
        ["ana", "salir", 204],
        ["beto", "unirse", 404],
      ],
      ["llamada_entrante", "llamada_terminada"],
      0,
    ],
    [
      "a decline after answering changes nothing",
      [
        ["beto", "unirse", 200],
        ["beto", "rechazar", 204],
      ],
      ["llamada_entrante", "llamada_participantes"],
      1,
    ],
    [
      "a decline and then an answer",
      [
        ["beto", "rechazar", 204],
        ["beto", "unirse", 404],
      ],
      ["llamada_entrante", "llamada_terminada"],
      0,
    ],
  ];
  for (const [caso, pasos, marcos, quedan] of casos) {
    const beto = await conectar("beto");
    const llamada = (await llamar("ana", { para: ids.beto })).datos.llamada;
    for (const [quien, accion, status] of pasos) {
      assert.equal((await en(quien, llamada.id, accion)).status, status, `${caso}: ${quien} ${accion}`);
    }
    // A later frame to beto shows that everything before it arrived.
    plataforma.control.mandarTiempoReal("beto@x.test", { tipo: "fin_de_caso" });
    await esperar(() => beto.marcos.some((m) => m.tipo === "fin_de_caso"));
    assert.deepEqual(
      beto.marcos.filter((m) => m.tipo.startsWith("llamada_")).map((m) => m.tipo),
      marcos,
      caso,
    );
    assert.equal(plataforma.control.llamadas().length, quedan, caso);
    for (const ws of abiertas.splice(0)) ws.close();
    for (const l of plataforma.control.llamadas()) for (const id of l.participantes) await en(nombreDe(id), l.id, "salir");
  }
});
