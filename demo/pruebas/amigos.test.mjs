// The friends side of the stand-in speaks the platform's paths, bodies and frames.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};

const { pedir, conectar, esperar } = clientePrueba(() => plataforma, sesiones);

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "beto", "caro"]) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1` });
    sesiones[n] = (await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })).datos;
  }
});
after(() => plataforma.detener());

test("a request found by friend code, accepted in real time, and the presence that follows", async () => {
  const beto = await conectar("beto");
  const yoAna = (await pedir("/comunidad/yo", { quien: "ana" })).datos;
  assert.match(yoAna.codigoAmigo, /^[0-9A-F]{8}$/);
  const codigo = `${yoAna.codigoAmigo.slice(0, 4)}-${yoAna.codigoAmigo.slice(4)}`;
  const hallado = (await pedir(`/comunidad/buscar?q=${encodeURIComponent(codigo)}`, { quien: "beto" })).datos;
  assert.deepEqual([hallado.usuario, hallado.relacion], ["ana", "ninguna"]);

  const ana = await conectar("ana");
  const r = await pedir("/comunidad/solicitudes", { metodo: "POST", cuerpo: { usuarioId: hallado.id }, quien: "beto" });
  assert.equal(typeof r.datos.message, "string");
  await esperar(() => ana.marcos.some((m) => m.tipo === "notificacion") && ana.marcos.some((m) => m.tipo === "amigos"));
  const entrada = ana.marcos.find((m) => m.tipo === "notificacion").notificacion;
  assert.equal(entrada.tipo, "solicitud");
  const listas = (await pedir("/comunidad/amigos", { quien: "ana" })).datos;
  assert.deepEqual(Object.keys(listas), ["amigos", "recibidas", "enviadas", "bloqueados"]);
  assert.equal(listas.recibidas[0].id, entrada.datos.solicitudId);

  const aceptada = await pedir(`/comunidad/solicitudes/${encodeURIComponent(entrada.datos.solicitudId)}/aceptar`, { metodo: "POST", quien: "ana" });
  assert.equal(aceptada.status, 200);
  await esperar(() => beto.marcos.filter((m) => m.tipo === "amigos").length > 0);
  await esperar(() => beto.marcos.some((m) => m.tipo === "notificacion"));
  const aviso = beto.marcos.find((m) => m.tipo === "notificacion").notificacion;
  assert.deepEqual(
    [aviso.tipo, aviso.texto, aviso.datos, aviso.leida],
    ["solicitud_aceptada", "ana aceptó tu solicitud de amistad.", { de: "ana", deId: yoAna.id }, false],
  );
  const deBeto = (await pedir("/comunidad/amigos", { quien: "beto" })).datos;
  assert.deepEqual([deBeto.enviadas, deBeto.amigos.map((a) => a.id)], [[], [yoAna.id]]);
  assert.equal(deBeto.amigos[0].presencia.estado, "conectado");

  ana.ws.send(JSON.stringify({ tipo: "estado", estado: "ausente" }));
  await esperar(() => beto.marcos.some((m) => m.tipo === "presencia" && m.presencia.estado === "ausente"));
  ana.ws.close();
  await esperar(() => beto.marcos.some((m) => m.tipo === "presencia" && m.presencia.estado === "desconectado"));
  const salida = beto.marcos.findLast((m) => m.tipo === "presencia");
  assert.ok(Number.isFinite(Date.parse(salida.ultimaConexion)));
  beto.ws.close();
});

test("a blocked user can neither be found nor send a request; the block lists them", async () => {
  const caro = (await pedir("/comunidad/buscar?q=caro", { quien: "ana" })).datos;
  assert.equal((await pedir("/comunidad/bloqueos", { metodo: "POST", cuerpo: { usuarioId: caro.id }, quien: "ana" })).status, 204);
  assert.equal((await pedir("/comunidad/buscar?q=ana", { quien: "caro" })).status, 404);
  const yoAna = (await pedir("/comunidad/yo", { quien: "ana" })).datos;
  assert.equal((await pedir("/comunidad/solicitudes", { metodo: "POST", cuerpo: { usuarioId: yoAna.id }, quien: "caro" })).status, 404);
  assert.deepEqual((await pedir("/comunidad/amigos", { quien: "ana" })).datos.bloqueados, [{ id: caro.id, usuario: "caro" }]);
  await pedir(`/comunidad/bloqueos/${caro.id}`, { metodo: "DELETE", quien: "ana" });
  assert.deepEqual((await pedir("/comunidad/amigos", { quien: "ana" })).datos.bloqueados, []);
});

test("notifications: listed, marked read by id or all, deleted; the community switched off answers 503", async () => {
  const a = plataforma.control.notificar("caro@x.test", { tipo: "logro", datos: { nombre: "N" } });
  plataforma.control.notificar("caro@x.test", { tipo: "noticia", datos: { juego: "J", titulo: "T" } });
  await pedir("/notificaciones/leer", { metodo: "POST", cuerpo: { ids: [a.id] }, quien: "caro" });
  let lista = (await pedir("/notificaciones", { quien: "caro" })).datos.notificaciones;
  assert.deepEqual(lista.map((e) => e.leida), [false, true]);
  await pedir("/notificaciones/leer", { metodo: "POST", cuerpo: {}, quien: "caro" });
  await pedir(`/notificaciones/${a.id}`, { metodo: "DELETE", quien: "caro" });
  lista = (await pedir("/notificaciones", { quien: "caro" })).datos.notificaciones;
  assert.deepEqual(lista.map((e) => [e.tipo, e.leida]), [["noticia", true]]);

  plataforma.control.comunidadApagada(true);
  const r = await pedir("/comunidad/amigos", { quien: "caro" });
  plataforma.control.comunidadApagada(false);
  assert.deepEqual([r.status, r.datos.error], [503, "comunidad_apagada"]);
});

test("a second session of the same user (the overlay window's) neither hides the game nor sets the status alone", async () => {
  plataforma.control.hacerAmigos("caro@x.test", "beto@x.test");
  const beto = await conectar("beto");
  const idCaro = (await pedir("/comunidad/yo", { quien: "caro" })).datos.id;
  const ultima = () => beto.marcos.findLast((m) => m.tipo === "presencia" && m.usuarioId === idCaro)?.presencia;
  const presencia = async () =>
    (await pedir("/comunidad/amigos", { quien: "beto" })).datos.amigos.find((a) => a.id === idCaro).presencia;
  const principal = await conectar("caro");
  let overlay = null;
  const pasos = [
    ["the main window reports a game", () => principal.ws.send(JSON.stringify({ tipo: "jugando", juego: "pixel-quest" })), "conectado", "pixel-quest"],
    ["the overlay's session opens", async () => (overlay = await conectar("caro")), "conectado", "pixel-quest"],
    ["the closed overlay idles", () => overlay.ws.send(JSON.stringify({ tipo: "estado", estado: "ausente" })), "conectado", "pixel-quest"],
    ["the main window idles too", () => principal.ws.send(JSON.stringify({ tipo: "estado", estado: "ausente" })), "ausente", "pixel-quest"],
    ["the overlay is used again", () => overlay.ws.send(JSON.stringify({ tipo: "estado", estado: "conectado" })), "conectado", "pixel-quest"],
    ["both go invisible", () => {
      for (const s of [principal, overlay]) s.ws.send(JSON.stringify({ tipo: "estado", estado: "invisible" }));
    }, "desconectado", null],
    ["both come back", () => {
      for (const s of [principal, overlay]) s.ws.send(JSON.stringify({ tipo: "estado", estado: "conectado" }));
    }, "conectado", "pixel-quest"],
    ["the game ends and the overlay closes", () => {
      principal.ws.send(JSON.stringify({ tipo: "jugando", juego: null }));
      overlay.ws.close();
    }, "conectado", null],
    ["the main window closes", () => principal.ws.close(), "desconectado", null],
  ];
  // What caro's sessions have sent the server, and how many are open: a step is checked only once the server
  // has read it, else a step whose expected presence equals the one before would pass on the old frame.
  const leidos = () => plataforma.control.conexiones("caro@x.test").reduce((n, c) => n + c.recibidos.length, 0);
  const abiertas = () => plataforma.control.conexiones("caro@x.test").filter((c) => c.abierta).length;
  for (const [paso, hacer, estado, juego] of pasos) {
    const [antesLeidos, antesAbiertas] = [leidos(), abiertas()];
    await hacer();
    await esperar(() => leidos() > antesLeidos || abiertas() !== antesAbiertas).catch(() => assert.fail(`${paso}: not read`));
    await esperar(() => {
      const p = ultima();
      return p?.estado === estado && (p.juego?.slug ?? null) === juego;
    }).catch(() => assert.fail(`${paso}: ${JSON.stringify(ultima())}`));
    const p = await presencia();
    assert.deepEqual([p.estado, p.juego?.slug ?? null], [estado, juego], paso);
  }
  beto.ws.close();
});
