// Profiles and avatars in the stand-in speak the platform's paths, bodies and answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { medidasWebp } from "../lib/perfiles.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const ids = {};
const { pedir } = clientePrueba(() => plataforma, sesiones);

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "beto", "caro", "dani"]) {
    const u = plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1`, emailVerified: n !== "dani" });
    ids[n] = u.usuario.id;
    sesiones[n] = (await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })).datos;
  }
});
after(() => plataforma.detener());

const perfil = (de, quien) => pedir(`/comunidad/perfil/${encodeURIComponent(ids[de])}`, { quien });

test("the profile's relation follows requests, friendship and blocks; private and blocked profiles hide activity", async () => {
  plataforma.control.perfilesDatos("beto@x.test", {
    jams: [{ tipo: "ganador", puesto: 2, jam: { slug: "jam-1", nombre: "Jam" }, juego: { nombre: "G" }, equipo: "E" }],
    juegos: [{ slug: "sendero-helado", nombre: "Sendero Helado", horas: 3.5, logros: { obtenidos: 1, total: 4 } }],
    logros: { total: 1, recientes: [{ nombre: "Primer paso", juego: "Sendero Helado", rareza: "comun" }] },
    totales: { juegos: 2, jugados: 1, horas: 3.5 },
  });
  assert.equal((await perfil("ana", "ana")).datos.relacion, "yo");
  let p = (await perfil("beto", "ana")).datos;
  assert.deepEqual([p.relacion, p.usuario, p.privado, p.juegos.length, p.jams.length], ["ninguna", "beto", false, 1, 1]);
  assert.equal(typeof p.creada, "string");

  await pedir("/comunidad/solicitudes", { metodo: "POST", cuerpo: { usuarioId: ids.beto }, quien: "ana" });
  p = (await perfil("beto", "ana")).datos;
  const recibida = (await perfil("ana", "beto")).datos;
  assert.equal(p.relacion, "enviada");
  assert.deepEqual([recibida.relacion, recibida.solicitudId], ["recibida", p.solicitudId]);
  await pedir(`/comunidad/solicitudes/${encodeURIComponent(p.solicitudId)}/aceptar`, { metodo: "POST", quien: "beto" });
  assert.equal((await perfil("beto", "ana")).datos.relacion, "amigo");

  await pedir("/comunidad/privacidad", { metodo: "PATCH", cuerpo: { perfilPublico: false }, quien: "beto" });
  const privado = (await perfil("beto", "caro")).datos;
  assert.deepEqual([privado.privado, privado.juegos, privado.logros.recientes], [true, [], []]);
  assert.equal((await perfil("beto", "ana")).datos.privado, false, "a friend still sees it");

  await pedir("/comunidad/bloqueos", { metodo: "POST", cuerpo: { usuarioId: ids.beto }, quien: "caro" });
  const bloqueado = (await perfil("beto", "caro")).datos;
  assert.deepEqual([bloqueado.relacion, bloqueado.jams, bloqueado.juegos], ["bloqueado", [], []]);
  assert.equal((await perfil("caro", "beto")).status, 404, "the blocked one does not find the blocker");
  assert.equal((await pedir("/comunidad/perfil/nadie", { quien: "ana" })).status, 404);
  assert.equal((await pedir(`/comunidad/perfil/${ids.beto}`)).status, 401);
});

/** The first bytes of a WebP file of the given kind and size (the rest does not matter to the header). */
function cabeceraWebp(tipo, ancho, alto) {
  const b = Buffer.alloc(64);
  b.write("RIFF", 0, "ascii");
  b.writeUInt32LE(56, 4);
  b.write("WEBP", 8, "ascii");
  b.write(tipo, 12, "ascii");
  if (tipo === "VP8 ") {
    b.set([0x9d, 0x01, 0x2a], 23);
    b.writeUInt16LE(ancho, 26);
    b.writeUInt16LE(alto, 28);
  } else if (tipo === "VP8L") {
    b[20] = 0x2f;
    b.writeUInt32LE(((ancho - 1) | ((alto - 1) << 14)) >>> 0, 21);
  } else {
    b.writeUIntLE(ancho - 1, 24, 3);
    b.writeUIntLE(alto - 1, 27, 3);
  }
  return b;
}

test("WebP headers of the three kinds give their size; anything else is not WebP", () => {
  for (const tipo of ["VP8 ", "VP8L", "VP8X"]) {
    assert.deepEqual(medidasWebp(cabeceraWebp(tipo, 512, 512)), { ancho: 512, alto: 512 }, tipo);
    assert.deepEqual(medidasWebp(cabeceraWebp(tipo, 640, 480)), { ancho: 640, alto: 480 }, tipo);
  }
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(40)]);
  assert.equal(medidasWebp(png), null);
});

test("the gallery: locked avatars refused, five changes a day, the default always reachable", async () => {
  const g = (await pedir("/avatares", { quien: "caro" })).datos;
  assert.deepEqual(Object.keys(g), ["velquora", "juegos", "actual", "personalizado", "cambiosRestantes"]);
  assert.deepEqual([g.actual.tipo, g.personalizado, g.cambiosRestantes], ["predeterminado", null, 5]);
  const nebulosa = g.velquora.find((a) => a.id === "vq-nebulosa");
  assert.deepEqual([nebulosa.desbloqueado, nebulosa.requisito.tipo, nebulosa.requisito.juego], [false, "horas", "Sendero Helado"]);
  assert.equal((await pedir("/avatar", { metodo: "PUT", cuerpo: { avatarId: "vq-nebulosa" }, quien: "caro" })).status, 403);

  plataforma.control.avataresHoras("caro@x.test", "sendero-helado", 2);
  assert.equal((await pedir("/avatares", { quien: "caro" })).datos.velquora.find((a) => a.id === "vq-nebulosa").desbloqueado, true);
  for (const id of ["vq-estrella", "vq-cometa", "vq-nebulosa", "vq-estrella", "vq-cometa"]) {
    assert.equal((await pedir("/avatar", { metodo: "PUT", cuerpo: { avatarId: id }, quien: "caro" })).status, 200);
  }
  const me = (await pedir("/me", { quien: "caro" })).datos;
  assert.match(me.avatar.url, /vq-cometa/);
  const sexto = await pedir("/avatar", { metodo: "PUT", cuerpo: { avatarId: "vq-estrella" }, quien: "caro" });
  assert.equal(sexto.status, 429);
  assert.equal((await pedir("/avatares", { quien: "caro" })).datos.cambiosRestantes, 0);
  assert.equal((await pedir("/avatar", { metodo: "DELETE", quien: "caro" })).status, 204);
  assert.equal((await pedir("/me", { quien: "caro" })).datos.avatar, null);
});

test("an own picture: a signed address on the stand-in's storage, only a 512x512 WebP becomes the picture", async () => {
  assert.equal((await pedir("/avatar/personalizado/subida", { metodo: "POST", cuerpo: { bytes: 10, mime: "image/webp" }, quien: "dani" })).status, 403);
  assert.equal((await pedir("/avatar/personalizado/subida", { metodo: "POST", cuerpo: { bytes: 10, mime: "image/png" }, quien: "ana" })).status, 400);
  assert.equal((await pedir("/avatar/personalizado/subida", { metodo: "POST", cuerpo: { bytes: 6_000_000, mime: "image/webp" }, quien: "ana" })).status, 400);

  const subirCon = async (bytes) => {
    const s = (await pedir("/avatar/personalizado/subida", { metodo: "POST", cuerpo: { bytes: bytes.length, mime: "image/webp" }, quien: "ana" })).datos;
    assert.match(s.url, /^http:\/\/127\.0\.0\.1:\d+\//);
    const put = await fetch(s.url, { method: "PUT", headers: s.headers, body: bytes });
    assert.equal(put.status, 204);
    assert.equal((await fetch(s.url.replace(/firma=\w+/, "firma=mala"), { method: "PUT", body: bytes })).status, 403);
    return pedir("/avatar/personalizado", { metodo: "POST", cuerpo: { subidaId: s.subidaId }, quien: "ana" });
  };
  assert.equal((await subirCon(cabeceraWebp("VP8 ", 640, 640))).status, 400);
  const buena = cabeceraWebp("VP8L", 512, 512);
  assert.equal((await subirCon(buena)).status, 200);
  const g = (await pedir("/avatares", { quien: "ana" })).datos;
  assert.equal(g.actual.tipo, "personalizado");
  const me = (await pedir("/me", { quien: "ana" })).datos;
  assert.equal(me.avatar.propia, true);
  const guardada = await fetch(g.personalizado.url);
  assert.equal(guardada.headers.get("content-type"), "image/webp");
  assert.deepEqual(Buffer.from(await guardada.arrayBuffer()), buena);
  assert.equal((await perfil("ana", "beto")).datos.avatar.propia, true);
});

test("an end of play reports the avatars a control queued, once", async () => {
  plataforma.control.avataresAlFinDeSesion(["sh-buho", "vq-aurora"]);
  const fin = () => pedir("/games/sendero-helado/sesion/fin", { metodo: "POST", quien: "beto" });
  assert.deepEqual((await fin()).datos.nuevos, [
    { id: "sh-buho", nombre: "Búho nival" },
    { id: "vq-aurora", nombre: "Aurora" },
  ]);
  assert.deepEqual((await fin()).datos.nuevos, []);
  const g = (await pedir("/avatares", { quien: "beto" })).datos;
  assert.equal(g.velquora.find((a) => a.id === "vq-aurora").desbloqueado, true);
});
