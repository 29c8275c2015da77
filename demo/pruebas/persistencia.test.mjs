// A platform kept in a folder is the same platform after a restart, and after a kill: accounts, sessions,
// friends, messages, the library and uploads; the folder is the user's alone and holds no password or token.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { ARCHIVO_CLAVE_DEMO, CUENTAS_DEMO, enMarcha, iniciarPlataforma, sembrarDemo } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

const JUEGO = "sendero-helado";

function carpetaNueva(t) {
  const raiz = mkdtempSync(join(tmpdir(), "velquora-demo-"));
  t.after(() => rmSync(raiz, { recursive: true, force: true }));
  return join(raiz, "estado");
}

// A platform on `carpeta` and a client for it; `sesiones` outlive the platform, as the launcher's do.
async function abrir(t, carpeta, sesiones, opciones = {}) {
  const plataforma = await iniciarPlataforma({ carpeta, ...opciones });
  t.after(() => plataforma.detener());
  return { plataforma, ...clientePrueba(() => plataforma, sesiones) };
}

async function entrar(p, sesiones, quien) {
  const r = await p.pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${quien}@x.test`, password: `clave de ${quien}` } });
  assert.equal(r.status, 200);
  sesiones[quien] = r.datos;
}

async function subir(p, quien) {
  const archivo = Buffer.from("una captura");
  const miniatura = Buffer.from("mini");
  const cuerpo = { juego: JUEGO, tipo: "captura", bytes: archivo.length, miniaturaBytes: miniatura.length, ancho: 2, alto: 1, visibilidad: "publico", titulo: "Guardada" };
  const { datos } = await p.pedir("/medios/subida", { metodo: "POST", cuerpo, quien });
  for (const [url, body] of [[datos.miniatura.url, miniatura], [datos.subida.url, archivo]]) {
    assert.equal((await fetch(url, { method: "PUT", body })).status, 204);
  }
  assert.equal((await p.pedir(`/medios/${datos.id}/completar`, { metodo: "POST", quien })).status, 200);
  return { id: datos.id, archivo };
}

// Everything one user has made, as the launcher would ask it back after the restart.
async function loQueTiene(p, quien, otroId) {
  const galeria = await p.pedir(`/medios?juego=${JUEGO}&tipo=captura&orden=recientes&pagina=1`, { quien });
  return {
    yo: (await p.pedir("/me", { quien })).status,
    amigos: (await p.pedir("/comunidad/amigos", { quien })).datos?.amigos?.map((a) => a.usuario),
    chat: (await p.pedir(`/comunidad/chat/${otroId}`, { quien })).datos?.mensajes?.map((m) => m.texto),
    biblioteca: (await p.pedir("/library", { quien })).datos?.map?.((e) => e.game.slug),
    galeria: galeria.datos?.medios?.filter((m) => m.titulo === "Guardada").map((m) => m.autor.usuario),
  };
}

test("accounts, sessions, friends, messages, the library and uploads survive a restart", async (t) => {
  const carpeta = carpetaNueva(t);
  const sesiones = {};
  const a = await abrir(t, carpeta, sesiones);
  for (const n of ["ana", "beto"]) a.plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave de ${n}` });
  a.plataforma.guardar();
  await entrar(a, sesiones, "ana");
  await entrar(a, sesiones, "beto");
  const ids = { ana: sesiones.ana.user.id, beto: sesiones.beto.user.id };
  const solicitud = await a.pedir("/comunidad/solicitudes", { metodo: "POST", cuerpo: { usuarioId: ids.beto }, quien: "ana" });
  assert.equal(solicitud.status, 200);
  const [pendiente] = a.plataforma.control.solicitudesDe("beto@x.test");
  assert.equal((await a.pedir(`/comunidad/solicitudes/${pendiente.id}/aceptar`, { metodo: "POST", quien: "beto" })).status, 200);
  assert.equal((await a.pedir(`/comunidad/chat/${ids.beto}`, { metodo: "POST", cuerpo: { texto: "hola" }, quien: "ana" })).status, 200);
  assert.equal((await a.pedir(`/library/${JUEGO}`, { metodo: "POST", quien: "ana" })).status, 200);
  const { id, archivo } = await subir(a, "ana");
  assert.equal((await a.pedir("/avatar", { metodo: "PUT", cuerpo: { avatarId: "vq-cometa" }, quien: "ana" })).status, 200);
  const antes = await loQueTiene(a, "ana", ids.beto);
  assert.deepEqual(antes, { yo: 200, amigos: ["beto"], chat: ["hola"], biblioteca: [JUEGO], galeria: ["ana"] });
  await a.plataforma.detener();
  // Its port taken meanwhile, it comes back on another.
  const ocupante = await ocupar(new URL(a.plataforma.direcciones.api).port);
  t.after(() => ocupante.close());

  const b = await abrir(t, carpeta, sesiones);
  assert.notEqual(b.plataforma.direcciones.api, a.plataforma.direcciones.api);
  assert.deepEqual(await loQueTiene(b, "ana", ids.beto), antes, "the same session token, the same state");
  // On whatever port it comes back, the avatar chosen before is served from there.
  const { avatar } = (await b.pedir("/me", { quien: "ana" })).datos;
  assert.ok(avatar.url.startsWith(`${b.plataforma.direcciones.api}/`), avatar.url);
  assert.equal((await fetch(avatar.url)).status, 200);
  assert.deepEqual((await loQueTiene(b, "beto", ids.ana)).chat, ["hola"]);
  const detalle = await b.pedir(`/medios/${id}`, { quien: "beto" });
  assert.deepEqual(Buffer.from(await (await fetch(detalle.datos.archivo)).arrayBuffer()), archivo);
  // The refresh token renews once, as before the restart; the password still signs in.
  const renovada = await b.pedir("/auth/refresh", { metodo: "POST", cuerpo: { refreshToken: sesiones.ana.refreshToken } });
  assert.equal(renovada.status, 200);
  const otraVez = await b.pedir("/auth/refresh", { metodo: "POST", cuerpo: { refreshToken: sesiones.ana.refreshToken } });
  assert.equal(otraVez.status, 401);
  sesiones.ana = renovada.datos;
  assert.equal((await b.pedir("/me", { quien: "ana" })).status, 200);
  await entrar(b, sesiones, "beto");

  // With its port free, it comes back where it was (unless another program took it in between).
  const puerto = new URL(b.plataforma.direcciones.api).port;
  await b.plataforma.detener();
  const c = await abrir(t, carpeta, sesiones);
  if (new URL(c.plataforma.direcciones.api).port !== puerto) {
    await assert.rejects(ocupar(puerto), { code: "EADDRINUSE" });
  }
  assert.equal((await c.pedir("/me", { quien: "ana" })).status, 200);
});

function ocupar(puerto) {
  const servidor = createServer();
  return new Promise((resolver, rechazar) => {
    servidor.once("error", rechazar);
    servidor.listen(Number(puerto), "127.0.0.1", () => resolver(servidor));
  });
}

test("a write cut between its flush and its rename leaves the state before it, and is not answered as done", async (t) => {
  const carpeta = carpetaNueva(t);
  const sesiones = {};
  let cortar = false;
  const antesDeRenombrar = () => {
    if (cortar) throw new Error("corte");
  };
  const a = await abrir(t, carpeta, sesiones, { antesDeRenombrar });
  a.plataforma.control.crearUsuario({ username: "ana", email: "ana@x.test", password: "clave de ana" });
  a.plataforma.guardar();
  await entrar(a, sesiones, "ana");
  assert.equal((await a.pedir(`/library/${JUEGO}`, { metodo: "POST", quien: "ana" })).status, 200);
  const { id, archivo } = await subir(a, "ana");
  cortar = true;
  assert.equal((await a.pedir(`/library/forja-de-brasas`, { metodo: "POST", quien: "ana" })).status, 500);
  assert.equal((await a.pedir(`/medios/${id}`, { metodo: "DELETE", quien: "ana" })).status, 500);
  const subida = await a.pedir("/medios/subida", {
    metodo: "POST",
    cuerpo: { juego: JUEGO, tipo: "captura", bytes: 3, miniaturaBytes: 1, ancho: 1, alto: 1, visibilidad: "publico" },
    quien: "ana",
  });
  assert.equal(subida.status, 500);
  assert.ok(readdirSync(carpeta).some((n) => n.includes(".tmp-")), "the cut write's temporary file is there");
  await a.plataforma.detener();

  const b = await abrir(t, carpeta, sesiones);
  assert.deepEqual((await b.pedir("/library", { quien: "ana" })).datos.map((e) => e.game.slug), [JUEGO]);
  // The removal not kept, the upload is whole: its record and its file.
  const detalle = await b.pedir(`/medios/${id}`, { quien: "ana" });
  assert.deepEqual(Buffer.from(await (await fetch(detalle.datos.archivo)).arrayBuffer()), archivo);
  assert.deepEqual(readdirSync(carpeta).filter((n) => n.includes(".tmp-")), [], "and gone at the next start");
});

test("a platform killed right after its answers keeps them; one platform at a time keeps a folder", async (t) => {
  const carpeta = carpetaNueva(t);
  const servidor = fileURLToPath(new URL("../servidor.mjs", import.meta.url));
  async function arrancar() {
    const hijo = spawn(process.execPath, [servidor, "--carpeta", carpeta, "--pruebas", "--sin-demo"], { stdio: ["ignore", "pipe", "inherit"] });
    t.after(() => hijo.kill("SIGKILL"));
    const [linea] = await new Promise((r) => createInterface({ input: hijo.stdout }).once("line", (l) => r([l])));
    return { hijo, direcciones: JSON.parse(linea) };
  }
  const sesiones = {};
  let actual = await arrancar();
  const p = clientePrueba(() => actual, sesiones);
  const control = (accion, ...args) =>
    fetch(`${actual.direcciones.api}/__prueba/${accion}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ args }) });
  assert.equal((await control("crearUsuario", { username: "ana", email: "ana@x.test", password: "clave de ana" })).status, 200);
  await entrar(p, sesiones, "ana");
  assert.equal((await p.pedir(`/library/${JUEGO}`, { metodo: "POST", quien: "ana" })).status, 200);
  // While it runs it names itself in the folder, and a second demo there refuses to start.
  assert.deepEqual(enMarcha(carpeta), { pid: actual.hijo.pid, servicios: actual.direcciones });
  const segundo = spawn(process.execPath, [servidor, "--carpeta", carpeta, "--sin-demo"], { stdio: "ignore" });
  assert.equal(await new Promise((r) => segundo.once("exit", r)), 1);
  const muerto = new Promise((r) => actual.hijo.once("exit", r));
  actual.hijo.kill("SIGKILL");
  await muerto;
  assert.equal(enMarcha(carpeta), null, "the name a killed demo left behind is not taken for a running one");

  actual = await arrancar();
  assert.equal((await p.pedir("/me", { quien: "ana" })).status, 200);
  assert.deepEqual((await p.pedir("/library", { quien: "ana" })).datos.map((e) => e.game.slug), [JUEGO]);
});

test("the folder is the user's alone and holds hashes, never a password or a token", async (t) => {
  const carpeta = carpetaNueva(t);
  const sesiones = {};
  const a = await abrir(t, carpeta, sesiones);
  a.plataforma.control.crearUsuario({ username: "ana", email: "ana@x.test", password: "clave de ana" });
  a.plataforma.guardar();
  await entrar(a, sesiones, "ana");
  await subir(a, "ana");
  const modo = (r) => statSync(r).mode & 0o777;
  assert.equal(modo(carpeta), 0o700);
  assert.equal(modo(join(carpeta, "archivos")), 0o700);
  const archivos = readdirSync(join(carpeta, "archivos")).map((n) => join(carpeta, "archivos", n));
  assert.equal(archivos.length, 2);
  for (const r of [join(carpeta, "estado.json"), ...archivos]) assert.equal(modo(r), 0o600, r);

  const guardado = readFileSync(join(carpeta, "estado.json"), "utf8");
  for (const secreto of ["clave de ana", sesiones.ana.token, sesiones.ana.refreshToken]) {
    assert.ok(!guardado.includes(secreto), `estado.json holds ${secreto}`);
  }
  const cuenta = JSON.parse(guardado).cuentas.usuarios.$map.find(([, u]) => u.email === "ana@x.test")[1];
  assert.ok(cuenta.hash.$bytes && cuenta.sal.$bytes && cuenta.costo >= 16384, "a scrypt hash with its salt and cost");
});

test("the demo accounts are made once: a restart prints the same password, and the two demo friends stay friends", async (t) => {
  const carpeta = carpetaNueva(t);
  const a = await abrir(t, carpeta, {});
  const primera = sembrarDemo(a.plataforma).join("\n");
  const clave = readFileSync(join(carpeta, ARCHIVO_CLAVE_DEMO), "utf8").trim();
  assert.equal(statSync(join(carpeta, ARCHIVO_CLAVE_DEMO)).mode & 0o777, 0o600);
  assert.ok(primera.includes(`${CUENTAS_DEMO.demo}  /  ${clave}`));
  const id = a.plataforma.estado.usuarioPorEmail(CUENTAS_DEMO.demo).id;
  await a.plataforma.detener();

  const sesiones = {};
  const b = await abrir(t, carpeta, sesiones);
  assert.equal(sembrarDemo(b.plataforma).join("\n"), primera);
  assert.equal(b.plataforma.estado.usuarioPorEmail(CUENTAS_DEMO.demo).id, id);
  for (const [quien, email] of [["demo", CUENTAS_DEMO.demo], ["demo2", CUENTAS_DEMO.segunda]]) {
    const r = await b.pedir("/auth/login", { metodo: "POST", cuerpo: { email, password: clave } });
    assert.equal(r.status, 200, email);
    sesiones[quien] = r.datos;
  }
  const amigos = (await b.pedir("/comunidad/amigos", { quien: "demo" })).datos.amigos.map((x) => x.usuario);
  assert.deepEqual(amigos.sort(), ["demo2", "demo2fa"]);
});
