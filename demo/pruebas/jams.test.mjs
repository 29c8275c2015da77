// The jams and the December event of the stand-in speak the platform's paths, bodies and answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const { pedir } = clientePrueba(() => plataforma, sesiones);

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "hugo"]) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1` });
    sesiones[n] = (await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })).datos;
  }
});
after(() => plataforma.detener());

const VOTO = { diversion: 4, arte: 3, sonido: 5, tema: 2, general: 4 };

test("the list carries every phase; a theme and the entry count only once the jam has started", async () => {
  const { status, datos } = await pedir("/jams", { quien: "ana" });
  assert.equal(status, 200);
  const fases = Object.fromEntries(datos.jams.map((j) => [j.fase, j]));
  assert.deepEqual(Object.keys(fases).sort(), ["borrador", "cerrada", "entregas", "espera", "proxima", "votacion"]);
  assert.equal(fases.proxima.tema, undefined);
  assert.equal(fases.proxima.entradas, undefined);
  assert.equal(fases.votacion.entradas, 3);
  assert.equal((await pedir("/jams")).status, 401);
});

test("a jam's detail by phase: entries hidden while submissions are open, places only with results", async () => {
  const entregas = (await pedir("/jams/primavera-2027", { quien: "ana" })).datos;
  assert.deepEqual(entregas.entradas, []);
  assert.equal(entregas.terminos.borrador, true);
  const proxima = (await pedir("/jams/verano-2027", { quien: "ana" })).datos;
  assert.equal("tema" in proxima, false);
  assert.ok(Date.parse(proxima.inicio) > Date.now());
  const cerrada = (await pedir("/jams/otono-2026", { quien: "hugo" })).datos;
  assert.deepEqual(cerrada.entradas.map((e) => e.puesto), [1, 2, 3, 4]);
  assert.equal(cerrada.entradas[1].puntajes.arte, null);
  assert.ok(cerrada.entradas.every((e) => !("puedoVotar" in e)));
  assert.equal((await pedir("/jams/no-existe", { quien: "ana" })).status, 404);
});

test("who may vote is the server's call: own entry and too little play are refused with the reason", async () => {
  const ana = (await pedir("/jams/invierno-2026", { quien: "ana" })).datos;
  assert.deepEqual(ana.miEquipo, { nombre: "Pixel Norte", entrada: { juego: { nombre: "Iglú" } } });
  const [i1, i2, i3] = ana.entradas;
  assert.deepEqual([i1.puedoVotar, i2.puedoVotar, i3.puedoVotar], [false, false, false]);
  assert.match(i2.motivoNoVoto, /^Jug/);
  assert.equal(i2.jugadoSegundos, 420);
  assert.notEqual(i3.motivoNoVoto, i2.motivoNoVoto);
  const refusado = await pedir("/jams/invierno-2026/entradas/i3/voto", { metodo: "PUT", cuerpo: VOTO, quien: "ana" });
  assert.equal(refusado.status, 403);
  assert.equal(refusado.datos.message, i3.motivoNoVoto);
});

test("a vote is checked: five categories, each an integer from 1 to 5", async () => {
  plataforma.control.jamsJugado("hugo", "invierno-2026", "i2", 900);
  const casos = [
    [{ ...VOTO, general: 0 }, 400],
    [{ ...VOTO, general: 6 }, 400],
    [{ ...VOTO, arte: 2.5 }, 400],
    [{ ...VOTO, sonido: "5" }, 400],
    [{ diversion: 4, arte: 3, sonido: 5, tema: 2 }, 400],
    [VOTO, 200],
  ];
  for (const [cuerpo, esperado] of casos) {
    const r = await pedir("/jams/invierno-2026/entradas/i2/voto", { metodo: "PUT", cuerpo, quien: "hugo" });
    assert.equal(r.status, esperado, JSON.stringify(cuerpo));
  }
  const i2 = (await pedir("/jams/invierno-2026", { quien: "hugo" })).datos.entradas[1];
  assert.deepEqual(i2.miVoto, VOTO);
  assert.equal((await pedir("/jams/otono-2026/entradas/o1/voto", { metodo: "PUT", cuerpo: VOTO, quien: "hugo" })).status, 409);
  assert.equal((await pedir("/jams/invierno-2026/entradas/zz/voto", { metodo: "PUT", cuerpo: VOTO, quien: "hugo" })).status, 404);
});

test("the December event answers without a sign-in and keeps the headers it was asked with", async () => {
  assert.deepEqual((await pedir("/navidad")).datos, { activo: false });
  plataforma.control.navidadFijar({ activo: "true" });
  assert.deepEqual((await pedir("/navidad")).datos, { activo: "true" });
  const r = await fetch(`${plataforma.direcciones.api}/navidad`, { headers: { "X-Velquora-Launcher": "9.9.9" } });
  assert.equal(r.status, 200);
  assert.deepEqual(plataforma.control.navidadPedidos().at(-1), { launcher: "9.9.9", autorizacion: null });
  plataforma.control.navidadFijar(null);
  assert.deepEqual((await pedir("/navidad")).datos, { activo: false });
});
